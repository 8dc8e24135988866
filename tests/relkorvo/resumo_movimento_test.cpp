// The movement summary: the file walk of the date, key registration with summary blocks, the
// routing of records to cells, the cancellation gate and the written summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../report/registro_builder.h"
#include "datas_log_fixture.h"
#include "relkorvo/listagem.h"
#include "relkorvo/resumo_movimento.h"
#include "relkorvo/tipos_relatorio.h"
#include "report/empresas.h"
#include "report/registro.h"
#include "report/resumo.h"
#include "report/tipos_relatorio.h"
#include "report/totais.h"
#include "runtime/cp1252.h"

namespace {

using reporttest::RegistroBuilder;
using Linhas = std::vector<std::string>;

// A transaction record of the summary's scenarios: company 00000001, PDV "PDV00001", the
// switch NSU of record index indice (block 0), host NSU "1000" + index, approved on network 7.
RegistroBuilder Trn(int indice, uint8_t codigo, const std::string& centavos = "0000000001000") {
    char nsu[8];
    std::snprintf(nsu, sizeof nsu, "00%04d", indice % 10000);
    char host[16];
    std::snprintf(host, sizeof host, "%010d", 1000 + indice);
    RegistroBuilder r;
    r.Terminal("PDV00001")
        .NsuKorvo(nsu)
        .Texto(REG_NSU_HOST, host)
        .Estado(4)
        .Transacao(codigo)
        .Texto(REG_CODIGO_PROCESSAMENTO, "000000")
        .Resposta("00")
        .Hora("101500")
        .Valor(centavos)
        .Rede(7)
        .Empresa("00000001");
    return r;
}

class ResumoMovimento : public zvtest::RaizDatasLog {
  protected:
    void TearDown() override {
        LiberaTabResumo();
        LimpaTabNsuValor();
        Relatorio().registros_invalidos = 0;
        TipoRelatorio() = 1;
        RaizDatasLog::TearDown();
    }

    // A journal of the given records after its header; record i of the file is registros[i-1].
    void Diario(const std::string& relativo, const std::vector<RegistroBuilder>& registros) {
        std::string bytes = RegistroBuilder().Texto(10, "020").Texto();
        for (const RegistroBuilder& r : registros) bytes += r.Texto();
        Escreve(relativo, bytes);
    }

    // The window with the listing and the summary wired, activated (single-log mode unless
    // told), kind 9 chosen and the date 15/03 in the date combo.
    Tf_relat& Janela(const std::string& tipo_log = "1") {
        LigaConfiguracaoRelat(ambiente.passos);
        LigaDatasFiltrosRelat(ambiente.passos);
        LigaListagemRelat(ambiente.passos);
        LigaResumoMovimentoRelat(ambiente.passos);
        Hoje(2026, 3, 20);
        Tf_relat& j = Criada(tipo_log);
        j.FormActivate();
        j.Resumodevendas1Click();
        j.cb_data_log.texto = "15/03/2026";
        return j;
    }
    // The list button.
    Linhas Lista(Tf_relat& j) {
        j.BitBtn_ListarClick();
        return Aparadas(j);
    }

    // The summary lines without their trailing blanks.
    static Linhas Aparadas(const Tf_relat& j) {
        Linhas linhas;
        for (std::string l : j.ListBox_RESUMO.itens) {
            l.erase(l.find_last_not_of(' ') + 1);
            linhas.push_back(l);
        }
        return linhas;
    }
    static std::string Junta(const Linhas& linhas) {
        std::string t;
        for (const std::string& l : linhas) t += l + "\n";
        return t;
    }
};

TEST_F(ResumoMovimento, Explora) {
    Diario("log/log_0315.dat", {Trn(1, 0x20), Trn(2, 0x20, "0000000002550")});
    Tf_relat& j = Janela();
    std::printf("dates:");
    for (auto& d : j.cb_data_log.itens) std::printf(" %s", d.c_str());
    std::printf(" prod=%s rb=%d\n", j.cb_produto.texto.c_str(), j.rb_produto);
    std::printf("%s", Junta(Lista(j)).c_str());
    for (auto& d : dialogs.caixas) std::printf("box: %s\n", d.texto.c_str());
}

}  // namespace
