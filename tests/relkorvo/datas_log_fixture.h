// A product root for the journal-date and report-kind tests: journal files with a chosen
// modification year, networks 7 and 125 named (and restored afterwards), the controller made.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "relkorvo/configuracao_relat.h"
#include "relkorvo_fixture.h"

namespace zvtest {

class RaizDatasLog : public RaizRelkorvo {
  protected:
    void SetUp() override {
        RaizRelkorvo::SetUp();
        nomes_antes = TabNomesRedes();
        TabNomesRedes().fill(std::string());
        TabNomesRedes()[7 - 1] = "REDE SETE";
        TabNomesRedes()[125 - 1] = "REDE CENTO E VINTE";
    }
    void TearDown() override {
        TabNomesRedes() = nomes_antes;
        RaizRelkorvo::TearDown();
    }
    // A journal file under the root whose modification time lies in mid-June of ano.
    void Journal(const std::string& relativo, int ano = 2026) {
        Escreve(relativo, "x");
        Modificado(relativo, ano);
    }
    // Sets the modification time of a file under the root to mid-June of ano.
    void Modificado(const std::string& relativo, int ano) {
        std::tm data{};
        data.tm_year = ano - 1900;
        data.tm_mon = 5;
        data.tm_mday = 15;
        data.tm_hour = 12;
        data.tm_isdst = -1;
        const struct timespec tempos[2] = {{std::mktime(&data), 0}, {std::mktime(&data), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (raiz + relativo).c_str(), tempos, 0), 0);
    }
    void Pasta(const std::string& relativo) {
        Escreve(relativo + "/.x", "");
        std::remove((raiz + relativo + "/.x").c_str());
    }
    Tf_relat& Criada(const std::string& tipo_log = "1") {
        EscreveLoja("00123");
        Tf_relat& j = Cria();
        EXPECT_TRUE(j.FormCreate());
        j.Pastas().tipo_log = tipo_log;
        return j;
    }
    void Hoje(int ano, int mes, int dia) {
        relogio.agora.year = static_cast<int16_t>(ano);
        relogio.agora.month = static_cast<uint8_t>(mes);
        relogio.agora.day = static_cast<uint8_t>(dia);
    }

    std::array<std::string, QTD_NOMES_REDES> nomes_antes;
};

}  // namespace zvtest
