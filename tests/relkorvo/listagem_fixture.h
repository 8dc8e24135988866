// A product root with journal files of 12/12/2026 built from 214-byte records, and the main
// window's controller ready to list.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "../report/falhas_arquivo.h"
#include "../report/registro_builder.h"
#include "relat_config_fixture.h"
#include "relkorvo/listagem.h"
#include "report/arquivo_log.h"
#include "report/colunas.h"
#include "report/registro.h"

namespace zvtest {

using reporttest::RegistroBuilder;

// A completed, approved credit purchase on network 7 whose key fields are all valid; its switch
// NSU gives record index indice, its host NSU is nsu_host.
inline RegistroBuilder Compra(int indice, const std::string& nsu_host = "1234") {
    char nsu[8];
    std::snprintf(nsu, sizeof nsu, "01%04d", indice % 10000);
    RegistroBuilder r;
    r.Empresa("00000001").NsuKorvo(nsu).Texto(REG_NSU_HOST, nsu_host).Resposta("00")
        .Hora("120000").Terminal("PDV001").Texto(REG_CODIGO_PROCESSAMENTO, "003000")
        .Cartao("4111111111111111").Estado(4).Transacao(0x30).Rede(7).Valor("0000000012345")
        .Texto(REG_MODO_ENTRADA, "051");
    return r;
}

// The cancellation (code 54, approved) at record indice of the purchase of host NSU documento.
inline RegistroBuilder Cancelamento(int indice, const std::string& documento,
                                    const std::string& valor = "0000000012345") {
    RegistroBuilder r = Compra(indice, "9" + std::to_string(indice));
    r.Transacao(54).Texto(REG_DOCUMENTO_CANCELADO, documento).Valor(valor);
    return r;
}

class RaizListagem : public RelatConfig {
  protected:
    void SetUp() override {
        RelatConfig::SetUp();
        salva_pausa_ = ArquivoLog::pausa;
        salva_abre_ = ArquivoLog::abre_arquivo;
        salva_le_ = ArquivoLog::le_arquivo;
        ArquivoLog::pausa = [](int32_t ms) { pausas().push_back(ms); };
        pausas().clear();
    }
    void TearDown() override {
        reporttest::TerminaFalhas();
        ArquivoLog::pausa = salva_pausa_;
        ArquivoLog::abre_arquivo = salva_abre_;
        ArquivoLog::le_arquivo = salva_le_;
        ArquivoLog::PublicaImagem(nullptr);
        RelatConfig::TearDown();
    }

    static std::vector<int32_t>& pausas() {
        static std::vector<int32_t> lista;
        return lista;
    }

    // The header record of a journal file.
    static std::string Cabecalho() {
        RegistroBuilder cabecalho;
        cabecalho.Texto(0, "12/12/26").Texto(9, "020");
        return cabecalho.Texto();
    }

    // A journal file of the listing's date: the header and the records.
    void Diario(const std::vector<RegistroBuilder>& registros,
                const std::string& relativo = "log/log_1212.dat") {
        std::string bytes = Cabecalho();
        for (const RegistroBuilder& r : registros) bytes += r.Texto();
        Escreve(relativo, bytes);
        std::tm data{};
        data.tm_year = 2026 - 1900;
        data.tm_mon = 11;
        data.tm_mday = 12;
        data.tm_hour = 12;
        data.tm_isdst = -1;
        const struct timespec tempos[2] = {{std::mktime(&data), 0}, {std::mktime(&data), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (raiz + relativo).c_str(), tempos, 0), 0);
    }

    // From now on every read of the day file log/log_1212.dat fails (EIO) at byte limite and
    // after (reporttest::FalhaLeituraEm); TearDown ends it.
    static void FalhaLeituraDoDiaEm(int64_t limite) {
        reporttest::FalhaLeituraEm("/log/log_1212.dat", limite);
    }

    // The window created and activated on the single log, 12/12/2026 chosen.
    Tf_relat& Pronta() {
        Tf_relat& j = Inicia();
        j.FormActivate();
        j.cb_data_log.texto = "12/12/2026";
        dialogs.caixas.clear();
        return j;
    }

    void Lista(Tf_relat& j) { j.ItemMenuClick(ComandoRelat::BitBtn_Listar); }

    // The cell of a column key in row linha.
    std::string Celula(Tf_relat& j, ColunaRelatorio chave, size_t linha) {
        const GradeAlinhada& grade = j.StringGrid_relatorio;
        if (chave == COL_INDICE) return grade.Celula(grade.Colunas() - 1, linha);
        for (size_t c = 0; c < grade.Colunas(); ++c) {
            std::string titulo = grade.Celula(c, 0) + grade.Celula(c, 1);
            if (titulo == std::string(TituloColuna(chave))) return grade.Celula(c, linha);
        }
        ADD_FAILURE() << "no column " << TituloColuna(chave);
        return {};
    }

    std::vector<std::string> Textos() const {
        std::vector<std::string> textos;
        for (const CaixaMostrada& c : dialogs.caixas) textos.push_back(c.texto);
        return textos;
    }

  private:
    void (*salva_pausa_)(int32_t) = nullptr;
    int32_t (*salva_abre_)(ZV_FILE**, const char*, uint32_t) = nullptr;
    int32_t (*salva_le_)(ZV_FILE**, size_t*, void*, size_t, int64_t) = nullptr;
};

}  // namespace zvtest
