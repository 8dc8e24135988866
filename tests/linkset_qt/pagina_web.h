// What the suites of the settings form's Web Services page share, offscreen and on the screen
// (tests/linkset_xvfb): the product root of the Web Services suites with the switch of IF 100
// "Banco Cem", the page's form over a model of a web-services module, and what a case reads back
// from a certificate grid and the saved set.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "support/temp_dir.h"

#include "../linkset/codifica_url.h"
#include "../linkset/raiz_linkset.h"

// The Web Services root (RaizWeb) with the switch as the page meets it (PreparaRedeBancoCem),
// no host interface remembered once a case ends.
class RaizPaginaWeb : public RaizWeb {
  protected:
    void SetUp() override {
        RaizWeb::SetUp();
        if (HasFatalFailure()) return;
        PreparaRedeBancoCem();
    }
    void TearDown() override {
        EsqueceHost();
        RaizWeb::TearDown();
    }

    // The settings form (not shown yet) over a new model put in modelo (what modelo held goes):
    // a web-services module of network 10, IF 100 ("Banco Cem"), with the host's page settings
    // (logon and secondary URLs, how many certificate lists), loaded from this root.
    std::unique_ptr<Tf_Comunicacao> pagina_web(std::unique_ptr<TComunicacao>& modelo,
                                               int certificados = 1, int logon = 1,
                                               int secundario = 1) {
        modelo = std::make_unique<TComunicacao>(nullptr, "", "", logon, secundario, certificados, 0,
                                                100, 10, "", cnf(), "T");
        modelo->MascaraTipos = 0x100;
        EXPECT_TRUE(modelo->Carrega());
        return std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo.get());
    }

    // Certificates turned on for the page, over an empty saved main set made here.
    void habilita_conjunto_salvo() {
        ASSERT_EQ(mkdir(salvo("").c_str(), 0700), 0);
        ini().EscreveInteiro("webservice", "certificadohabilitado", 1);
    }
    // The file nome of the saved main set, written with bytes; its path.
    std::string no_conjunto_salvo(const std::string& nome, const std::string& bytes) const {
        const std::string caminho = salvo("") + "/" + nome;
        zvtest::put_file(caminho, bytes);
        return caminho;
    }

    // The operator turns the proxy on in form and types its address 10.0.0.1, port 3128.
    static void liga_proxy(Tf_Comunicacao& form) {
        form.CheckBox_Proxy->click();
        QLineEdit* partes[] = {form.EditIP_1, form.EditIP_2, form.EditIP_3, form.EditIP_4};
        const char* ip[] = {"10", "0", "0", "1"};
        for (int i = 0; i < 4; ++i) partes[i]->setText(ip[i]);
        form.EditPorta->setText("3128");
    }

    // The files a certificate grid lists, by name.
    static std::vector<std::string> listados(const QTableWidget* grade) {
        std::vector<std::string> nomes;
        for (int linha = 0; linha + 1 < grade->rowCount(); ++linha)
            nomes.push_back(DeQt(grade->item(linha, 0)->text()));
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
    // The saved main set: each file with its mark.
    std::vector<std::pair<std::string, std::string>> conjunto() const {
        std::vector<std::pair<std::string, std::string>> arquivos;
        for (const std::string& nome : zvtest::dir_entries(salvo("")))
            arquivos.emplace_back(nome, marca(salvo("") + "/" + nome));
        return arquivos;
    }
};
