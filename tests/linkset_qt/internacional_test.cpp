// The form translator of Linkset2 on a real Qt form (offscreen platform): the language file
// named in TabTraducao.ini, its ".esp" form file, the component kinds, the write-back and the
// "about" rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <string>

#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"
#include "support/temp_dir.h"
#include "support/texto_marcado.h"
#include "ui/perfil.h"

namespace {

// A form with one widget of each kind, named as the library's forms name them.
struct Form {
    QWidget janela;
    QLineEdit* ed_endereco;
    QLabel* lb_endereco;
    QLabel* lb_sobre;
    QPushButton* bt_salvar;
    QTableWidget* sg_hosts;
    QTabWidget* pc_paginas;
    QWidget* ts_geral;
    QTreeWidget* lv_lista;
    QListWidget* cl_opcoes;
    QGroupBox* rg_tipo;
    QRadioButton* itens[3];
    QGroupBox* gb_dados;
    QMenu* mn_arquivo;
    QAction* mi_sair;

    Form() {
        janela.setObjectName("Tf_Teste");
        janela.setWindowTitle("Configura\u00e7\u00e3o");
        ed_endereco = new QLineEdit(&janela);
        ed_endereco->setObjectName("ed_endereco");
        lb_endereco = new QLabel("Endere\u00e7o", &janela);
        lb_endereco->setObjectName("lb_endereco");
        lb_endereco->setBuddy(ed_endereco);
        lb_sobre = new QLabel("Sobre - Korvo Comunica\u00e7\u00e3o:2.0.1", &janela);
        lb_sobre->setObjectName("lb_sobre");
        bt_salvar = new QPushButton("Salvar", &janela);
        bt_salvar->setObjectName("bt_salvar");
        sg_hosts = new QTableWidget(1, 2, &janela);
        sg_hosts->setObjectName("sg_hosts");
        sg_hosts->setHorizontalHeaderLabels({"Nome", "Porta"});
        pc_paginas = new QTabWidget(&janela);
        pc_paginas->setObjectName("pc_paginas");
        ts_geral = new QWidget;
        ts_geral->setObjectName("ts_geral");
        pc_paginas->addTab(ts_geral, "Geral");
        pc_paginas->addTab(new QWidget, "Rede");
        lv_lista = new QTreeWidget(&janela);
        lv_lista->setObjectName("lv_lista");
        lv_lista->setHeaderLabels({"C\u00f3digo", "Descri\u00e7\u00e3o"});
        cl_opcoes = new QListWidget(&janela);
        cl_opcoes->setObjectName("cl_opcoes");
        for (const char* t : {"Um", "Dois"}) {
            auto* item = new QListWidgetItem(t, cl_opcoes);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        rg_tipo = new QGroupBox("Tipo", &janela);
        rg_tipo->setObjectName("rg_tipo");
        auto* grupo = new QButtonGroup(rg_tipo);
        const char* textos[] = {"Primeiro", "Segundo", "Terceiro"};
        for (int i = 0; i < 3; ++i) {
            itens[i] = new QRadioButton(textos[i], rg_tipo);
            grupo->addButton(itens[i], i);
        }
        gb_dados = new QGroupBox("Dados", &janela);
        gb_dados->setObjectName("gb_dados");
        mn_arquivo = new QMenu("Arquivo", &janela);
        mn_arquivo->setObjectName("mn_arquivo");
        mi_sair = mn_arquivo->addAction("Sair");
        mi_sair->setObjectName("mi_sair");
    }
};

std::string t(const QString& texto) { return DeQt(texto); }

class Traducao : public ::testing::Test {
  protected:
    void SetUp() override {
        UsaIniDireto();
        mkdir((raiz_ / "config").c_str(), 0700);
        DefineDiretorioRaiz(raiz_.path());
        RestauraMensagens();
    }
    void TearDown() override { RestauraMensagens(); }

    // Names the language file (in config) and writes it and its form file.
    void idioma(const std::string& nome, const std::string& texto, const std::string& esp) {
        idioma_ = raiz_ / ("config/" + nome);
        zvtest::put_file(raiz_ / "config/TabTraducao.ini",
                         "[CfKorvo]\nNomeArqTraducao=" + idioma_ + "\n");
        zvtest::put_file(idioma_, texto);
        esp_ = idioma_.substr(0, idioma_.rfind('.')) + ".esp";
        zvtest::put_file(esp_, esp);
    }

    zvtest::TempDir raiz_;
    std::string idioma_, esp_;
};

constexpr const char* kIdioma =
    "[TabTraducao]\nMsgAtencao=ATENCI\xD3N\n"
    "[Geral]\nSalvar=Guardar\nSobre - Korvo Comunica\xE7\xE3o:=Acerca de - Korvo Comunicaci\xF3n:\n";

constexpr const char* kEsp =
    "[Tf_Teste]\nTf_Teste=Configuraci\xF3n\ned_endereco=\"Direcci\xF3n\"\n"
    "sg_hosts_Col0=Nombre\nsg_hosts_Col1=Puerto\npc_paginas_Pag0=General\npc_paginas_Pag1=Red\n"
    "lv_lista_Col1=Descripci\xF3n\nrg_tipo_Rad0=Tipo ES\nrg_tipo_Rad1=Segundo ES\n"
    "rg_tipo_Rad2=Tercero ES\nrg_tipo_Rad=Nunca\ngb_dados=Datos\nmn_arquivo=Archivo\n"
    "mi_sair=Salir\n";

TEST_F(Traducao, SpanishLanguageFileTranslatesMessagesAndForms) {
    idioma("ESP_CfKorvo.ini", kIdioma, kEsp);
    CarregaMensagens();
    EXPECT_EQ(Msg(8), "ATENCI\xD3N");

    Form f;
    QWidget outro_pai;
    outro_pai.setObjectName("Tf_Outro");
    std::unique_ptr<TInternacional> tradutor;
    TraduzFormulario(&f.janela, tradutor);
    ASSERT_TRUE(tradutor);
    EXPECT_EQ(tradutor->ArquivoForm(), esp_);
    EXPECT_EQ(t(f.janela.windowTitle()), "Configuraci\xF3n");
    EXPECT_EQ(t(f.lb_endereco->text()), "Direcci\xF3n");  // quotes removed
    EXPECT_EQ(t(f.ed_endereco->text()), "");
    EXPECT_EQ(t(f.sg_hosts->horizontalHeaderItem(0)->text()), "Nombre");
    EXPECT_EQ(t(f.sg_hosts->horizontalHeaderItem(1)->text()), "Puerto");
    EXPECT_EQ(t(f.pc_paginas->tabText(0)), "General");
    EXPECT_EQ(t(f.pc_paginas->tabText(1)), "Red");
    EXPECT_EQ(t(f.lv_lista->headerItem()->text(0)), "C\xF3" "digo");
    EXPECT_EQ(t(f.lv_lista->headerItem()->text(1)), "Descripci\xF3n");
    EXPECT_EQ(t(f.gb_dados->title()), "Datos");
    EXPECT_EQ(t(f.mn_arquivo->title()), "Archivo");
    EXPECT_EQ(t(f.mi_sair->text()), "Salir");
    // The radio group: caption under _Rad0, the second and third items under _Rad1 and _Rad2;
    // the first item keeps its text.
    EXPECT_EQ(t(f.rg_tipo->title()), "Tipo ES");
    EXPECT_EQ(t(f.itens[0]->text()), "Primeiro");
    EXPECT_EQ(t(f.itens[1]->text()), "Segundo ES");
    EXPECT_EQ(t(f.itens[2]->text()), "Tercero ES");
    // From "Geral", written back to the form file in double quotes.
    EXPECT_EQ(t(f.bt_salvar->text()), "Guardar");
    // The about caption: the part up to the ":" looked up, the version appended.
    EXPECT_EQ(t(f.lb_sobre->text()), "Acerca de - Korvo Comunicaci\xF3n:2.0.1");

    const std::string esp = zvtest::file_bytes(esp_);
    const PerfilIni form_file(esp_);
    EXPECT_EQ(form_file.LeTexto("Tf_Teste", "bt_salvar"), "Guardar");
    // A text in neither file is written back unchanged.
    EXPECT_EQ(form_file.LeTexto("Tf_Teste", "ts_geral"), "General");
    EXPECT_EQ(form_file.LeTexto("Tf_Teste", "lv_lista_Col0"), "C\xF3" "digo");
    EXPECT_NE(esp.find("\nlv_lista_Col0=C\xF3" "digo\n"), std::string::npos) << esp;
    // A text with blanks at its ends goes back in double quotes and reads back whole.
    auto* lb_espacos = new QLabel(" com brancos ", &outro_pai);
    lb_espacos->setObjectName("lb_espacos");
    tradutor->TraduzForm(&outro_pai);
    EXPECT_NE(zvtest::file_bytes(esp_).find("lb_espacos=\" com brancos \""), std::string::npos);
    EXPECT_EQ(PerfilIni(esp_).LeTexto("Tf_Outro", "lb_espacos"), " com brancos ");
    EXPECT_EQ(t(lb_espacos->text()), " com brancos ");
    // The next translation reads the written-back texts.
    Form outro;
    tradutor->TraduzForm(&outro.janela);
    EXPECT_EQ(t(outro.bt_salvar->text()), "Guardar");
}

TEST_F(Traducao, OtherLanguageFilesTranslateMessagesButNotForms) {
    idioma("ING_CfKorvo.ini", kIdioma, kEsp);
    CarregaMensagens();
    EXPECT_EQ(Msg(8), "ATENCI\xD3N");
    Form f;
    std::unique_ptr<TInternacional> tradutor;
    TraduzFormulario(&f.janela, tradutor);
    EXPECT_FALSE(tradutor);
    EXPECT_EQ(t(f.janela.windowTitle()), "Configura\xE7\xE3o");
    EXPECT_EQ(t(f.bt_salvar->text()), "Salvar");
    EXPECT_EQ(zvtest::file_bytes(esp_), kEsp);
}

TEST_F(Traducao, TraduzTextoGeralAndTheAboutRule) {
    idioma("ESP_CfKorvo.ini", kIdioma, "");
    TInternacional tradutor(esp_, "Korvo");
    struct Caso {
        const char* texto;
        const char* esperado;
    } casos[] = {
        {"Salvar", "Guardar"},
        {"Sem tradu\xE7\xE3o", "Sem tradu\xE7\xE3o"},  // no entry: the text itself
        {"", ""},
        {"Sobre - Korvo Comunica\xE7\xE3o:9.9", "Acerca de - Korvo Comunicaci\xF3n:9.9"},
        {"SOBRE - Korvo Comunica\xE7\xE3o:1", "Acerca de - Korvo Comunicaci\xF3n:1"},  // any case
        {"Sobre - Outro:1", "1"},                          // the part is not a key: empty + rest
        {"Sobre - sem dois pontos", ""},                   // absent: empty
        {"Acerca de - Outro:1.0", "1.0"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(tradutor.TraduzTextoGeral("Geral", c.texto), c.esperado) << c.texto;
}

}  // namespace

// ---- Texts of the files as plain text --------------------------------------------------------

// A translation that looks like markup (from the form file, which the service may write) is shown
// by the label literally, as plain text, on a label made with Qt's automatic format too; and the
// image it names is never opened.
TEST_F(Traducao, ATranslationThatLooksLikeMarkupIsShownLiterally) {
    zvtest::FifoVigiada fifo(raiz_ / "fifo");
    ASSERT_TRUE(fifo.Criada());
    idioma("ESP_CfKorvo.ini", kIdioma,
           "[Tf_Teste]\ned_endereco=" + zvtest::kNegrito + "\nlb_sobre=" + fifo.Imagem() + "\n");
    Form f;
    std::unique_ptr<TInternacional> tradutor;
    TraduzFormulario(&f.janela, tradutor);
    ASSERT_NE(tradutor, nullptr);
    EXPECT_EQ(f.lb_endereco->textFormat(), Qt::PlainText);
    EXPECT_EQ(t(f.lb_endereco->text()), zvtest::kNegrito);
    EXPECT_EQ(f.lb_sobre->textFormat(), Qt::PlainText);
    EXPECT_EQ(t(f.lb_sobre->text()), fifo.Imagem());
    f.janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.janela));
    f.janela.grab();
    EXPECT_EQ(fifo.Aberturas(), 0);
}
