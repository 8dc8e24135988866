// The store form's rules without widgets: TRegrasLoja over a real comunic.cnf in a root of its
// own, with scripted boxes and a sink that keeps each change-log entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_loja.h"

#include "raiz_linkset.h"
#include "textos_log.h"

namespace {

class RegrasLoja : public RaizComLog {
  protected:
    // The model of comunic.cnf holding store armazenada (none when empty).
    TComunicacao& modelo(const std::string& armazenada) {
        std::vector<std::string> extras;
        if (!armazenada.empty()) extras.push_back(zvtest::registro(5, armazenada));
        grava({}, extras);
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 0, 0, "", cnf(), "");
        EXPECT_TRUE(modelo_->Carrega());
        return *modelo_;
    }
    // The store code comunic.cnf holds now, read back by a new model.
    std::string no_arquivo() const {
        TComunicacao lido(nullptr, 0, 0, 0, "", cnf(), "");
        EXPECT_TRUE(lido.Carrega());
        return TRegrasLoja(lido, nullptr).Armazenada();
    }

    TEvtLogLinkset log_{"CfKorvo", "/opt/korvo/cfkorvo"};
    std::unique_ptr<TComunicacao> modelo_;
};

TEST_F(RegrasLoja, SaveChecksTheLengthThenWritesAndLogsTheChange) {
    const struct Caso {
        const char* armazenada;
        const char* digitada;
        TRegrasLoja::Gravacao resultado;
        const char* arquivo;  // the code in comunic.cnf afterwards
        const char* log;      // nullptr: no entry
    } casos[] = {
        {"0456", "0123", TRegrasLoja::Gravacao::Gravada, "0123",
         "Loja\r\n[ Anterior ]Ident: 0456\r\n[ Posterior ]Ident: 0123"},
        {"", "0001", TRegrasLoja::Gravacao::Gravada, "0001",
         "Loja\r\n[ Anterior ]Ident: \r\n[ Posterior ]Ident: 0001"},
        {"0456", "0456", TRegrasLoja::Gravacao::Gravada, "0456", nullptr},
        {"0456", "045", TRegrasLoja::Gravacao::Recusada, "0456", nullptr},
        {"0456", "04567", TRegrasLoja::Gravacao::Recusada, "0456", nullptr},
        {"0456", "", TRegrasLoja::Gravacao::Recusada, "0456", nullptr},
        // Four characters that are not all digits, however they reached the field.
        {"0456", "x/..", TRegrasLoja::Gravacao::Recusada, "0456", nullptr},
        {"0456", "12 4", TRegrasLoja::Gravacao::Recusada, "0456", nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.armazenada) + " -> " + c.digitada);
        textos_.textos.clear();
        dialogos_.caixas.clear();
        TRegrasLoja regras(modelo(c.armazenada), &log_);
        EXPECT_EQ(regras.Salva(c.digitada), c.resultado);
        EXPECT_EQ(no_arquivo(), c.arquivo);
        EXPECT_EQ(regras.Armazenada(), c.arquivo);
        EXPECT_TRUE(dialogos_.caixas.empty());
        if (c.log != nullptr) {
            EXPECT_EQ(textos_.textos, std::vector<std::string>{c.log});
        } else {
            EXPECT_TRUE(textos_.textos.empty());
        }
    }
}

TEST_F(RegrasLoja, DeleteEmptiesTheRecordAndLogsWhatWasStored) {
    TRegrasLoja regras(modelo("0456"), &log_);
    EXPECT_TRUE(regras.Exclui());
    EXPECT_EQ(no_arquivo(), "");
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(115));
    EXPECT_EQ(textos_.textos,
              std::vector<std::string>{"Loja - Op\347\343o Exclus\343o\r\n[ Anterior ]Ident: 0456\r\n"
                                       "[ Posterior ] "});

    // Nothing stored: the file is written, nothing is logged.
    textos_.textos.clear();
    TRegrasLoja vazia(modelo(""), &log_);
    EXPECT_TRUE(vazia.Exclui());
    EXPECT_TRUE(textos_.textos.empty());
}

// Salvar and Excluir with config/ read-only: the box names comunic.cnf and the cause, the file
// and the model keep the stored code, nothing is logged and Excluir says no "deleted".
TEST_F(RegrasLoja, AWriteRefusedByAReadOnlyFolderIsNamedAndChangesNothing) {
    for (const bool exclui : {true, false}) {
        SCOPED_TRACE(exclui ? "Excluir" : "Salvar");
        textos_.textos.clear();
        dialogos_.caixas.clear();
        TRegrasLoja regras(modelo("0456"), &log_);
        const std::string antes = zvtest::file_bytes(cnf());
        {
            zvtest::PastaSomenteLeitura somente_leitura(raiz_ / "config");
            if (exclui)
                EXPECT_FALSE(regras.Exclui());
            else
                EXPECT_EQ(regras.Salva("0123"), TRegrasLoja::Gravacao::Falhou);
        }
        EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
        EXPECT_EQ(regras.Armazenada(), "0456");
        EXPECT_TRUE(textos_.textos.empty());
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto,
                  Msg(552) + "\n" + cnf() + ": " + std::strerror(EROFS));
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
}

}  // namespace
