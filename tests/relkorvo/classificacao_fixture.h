// A main window with a small listing grid (time, authoriser, PDV, company, amount and the hidden
// index), a journal file of the day written from built records and the rows of the listing
// inserted as the list button inserts them, each also written to the classification's
// temporary file when a classification is chosen.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../report/registro_builder.h"
#include "relat_config_fixture.h"
#include "report/colunas.h"
#include "report/decodificacao.h"
#include "report/totais.h"

namespace zvtest {

using reporttest::RegistroBuilder;

// A completed credit purchase of network rede, PDV terminal, amount in cents.
inline RegistroBuilder Compra(uint8_t rede, const std::string& terminal, const std::string& nsu,
                              const std::string& valor) {
    RegistroBuilder r;
    r.Empresa("00000001").NsuKorvo(nsu).Texto(REG_NSU_HOST, "1234").Resposta("00")
        .Hora("120000").Terminal(terminal).Texto(REG_CODIGO_PROCESSAMENTO, "003000")
        .Cartao("4111111111111111").Estado(4).Transacao(0x30).Rede(rede).Valor(valor)
        .Texto(REG_MODO_ENTRADA, "051").U16(REG_INDICE_EXTENSAO, 1);
    return r;
}

class Classificacao : public RelatConfig {
  protected:
    void SetUp() override {
        RelatConfig::SetUp();
        Escreve("config/VEVEZUZU.ini",
                "[TELA]\r\nCOL_HORA=_\r\nCOL_AUTORIZ=_\r\nCOL_TERMINAL=_\r\nCOL_EMPRESA=_\r\n"
                "COL_VALOR=_\r\nCOL_NSUHOST=_\r\nCOL_TRANSACAO=_\r\nCOL_ESTADO=_\r\nCOL_TITCOMPLTRN=_\r\nCOL_INDICE=_\r\n[IMPRESSORA]\r\nIMPRESSAO=GRAFICA\r\n");
        tmp = dir.path() + "/tmp";
        mkdir(tmp.c_str(), 0755);
        ambiente.pasta_temporaria_sistema = tmp;
    }
    void TearDown() override {
        Relatorio().registros_invalidos = 0;
        RelatConfig::TearDown();
    }

    // The window with its grid titles built and the date chosen.
    Tf_relat& Janela() {
        Tf_relat& j = Inicia();
        j.cb_data_log.texto = "12/12/2026";
        j.monta_titulos_grade();
        return j;
    }
    void Marca(Tf_relat& j, std::initializer_list<const char*> entradas) {
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        for (const char* e : entradas)
            for (size_t i = 0; i < j.ListBox2.itens.size(); ++i)
                if (j.ListBox2.itens[i] == e) j.ListBox2_marcado[i] = true;
    }
    // Writes a journal file: a header record and then the records.
    std::string Journal(const std::string& relativo, const std::vector<RegistroBuilder>& registros) {
        std::string bytes(TAM_REGISTRO_LOG, '\0');
        for (const RegistroBuilder& r : registros) bytes += r.Texto();
        Escreve(relativo, bytes);
        return raiz + relativo;
    }
    // Reads every record of the file and inserts it as a grid row (and into the temporary file
    // when classificando), as the listing does.
    // ajusta may change the new row before it is written.
    void Lista(Tf_relat& j, const std::string& caminho, size_t registros, bool classificando,
               const std::function<void(GradeAlinhada&, size_t)>& ajusta = {}) {
        std::ifstream arquivo(caminho, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(arquivo)), {});
        j.caminho_arquivo_log = caminho;
        for (size_t i = 1; i <= registros; ++i) {
            std::copy_n(bytes.begin() + long(i * TAM_REGISTRO_LOG), TAM_REGISTRO_LOG,
                        Relatorio().registro.begin());
            LimpaCamposRegistro();
            if (!DecodificaRegistroLog()) continue;
            Relatorio().campos[COL_INDICE] = std::to_string(i);
            GradeAlinhada& g = j.StringGrid_relatorio;
            const size_t linha = linha_;
            g.Redimensiona(linha + 1, g.Colunas());
            for (int32_t c = 0; c < QTD_COLUNAS; ++c) {
                const int32_t posicao = Colunas().posicoes[c];
                if (posicao >= 0 && size_t(posicao) < g.Colunas())
                    g.DefineCelula(size_t(posicao), linha, Relatorio().campos[c]);
            }
            if (ajusta) ajusta(g, linha);
            ++linha_;
            if (classificando) j.grava_tmp();
        }
    }
    static std::string Le(const std::string& caminho) {
        std::ifstream arquivo(caminho, std::ios::binary);
        std::stringstream texto;
        texto << arquivo.rdbuf();
        return texto.str();
    }

    // A listing line of the classified file: the text blank-padded to W - 2, then CR LF.
    static std::string L(const std::string& texto, size_t largura) {
        std::string linha = texto;
        linha.resize(largura - 2, ' ');
        return linha + "\r\n";
    }

    std::string tmp;
    size_t linha_ = 2;
};

}  // namespace zvtest
