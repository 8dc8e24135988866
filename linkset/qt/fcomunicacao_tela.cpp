// The widgets of the communication settings form as its designer placed them: the combo box,
// the five pages in a stacked widget and every control with its name, caption and length (see
// linkset_qt/fcomunicacao.h), and the radio-group widget.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_simples_qt.h"

// ---- Radio group ----------------------------------------------------------------------------

GrupoRadio::GrupoRadio(const QString& titulo, const QStringList& itens, QWidget* pai)
    : QGroupBox(titulo, pai), botoes_(new QButtonGroup(this)) {
    // Buttons start 18 px down, below the title, and sit 20 px apart. Each button's id is its item
    // index, which lets checkedId and button() map straight to indexes.
    int y = 18;
    for (int i = 0; i < itens.size(); ++i) {
        auto* botao = new QRadioButton(itens[i], this);
        botao->setGeometry(10, y, 150, 20);
        botoes_->addButton(botao, i);
        y += 20;
    }
}

// checkedId gives -1 when no button is checked.
int GrupoRadio::ItemIndex() const { return botoes_->checkedId(); }

void GrupoRadio::DefineItemIndex(int indice) {
    if (indice >= 0 && indice < Quantidade()) {
        // This works because the constructor gave each button its index as its id.
        botoes_->button(indice)->setChecked(true);
        return;
    }
    // No item: an exclusive group keeps one checked, so the group lets go for the moment.
    botoes_->setExclusive(false);
    for (QAbstractButton* botao : botoes_->buttons()) botao->setChecked(false);
    botoes_->setExclusive(true);
}

// The cast holds because the constructor adds only QRadioButtons. An index with no button gives
// nullptr.
QRadioButton* GrupoRadio::Botao(int indice) const {
    return static_cast<QRadioButton*>(botoes_->button(indice));
}

// Counts the buttons added by the constructor, one per item.
int GrupoRadio::Quantidade() const { return static_cast<int>(botoes_->buttons().size()); }

// ---- The form's widgets ---------------------------------------------------------------------

namespace {

// Sets the object name and returns the same pointer with its own type, so a widget is created and
// named in one expression.
template <typename T>
T* nomeado(T* widget, const char* nome) {
    widget->setObjectName(nome);
    return widget;
}

// Texts in this file are UTF-8 literals; texts from files and messages are Windows-1252 and go
// through ParaQt.

// An edit with its label on the left, the label the edit's buddy (translated with the edit).
QLineEdit* edit(QWidget* pai, const char* nome, const char* rotulo, int x, int y, int largura_rotulo,
                int largura, int tamanho) {
    // The edit's object name is set here; the label gets no name.
    auto* campo = nomeado(new QLineEdit(pai), nome);
    if (rotulo != nullptr) {
        auto* etiqueta = TextoSimples(new QLabel(QString::fromUtf8(rotulo), pai));
        // The label sits 2 px lower than the edit to line up with its text. The edit then starts
        // right after the label: EditEnderecoLocal at x 16 with a label width of 110 starts at x
        // 126.
        etiqueta->setGeometry(x, y + 2, largura_rotulo, 18);
        etiqueta->setBuddy(campo);
        x += largura_rotulo;
    }
    // With no label the edit sits at x itself; largura_rotulo is ignored.
    campo->setGeometry(x, y, largura, 22);
    // maxLength caps the number of characters the user can type or paste.
    campo->setMaxLength(tamanho);
    return campo;
}

QGroupBox* grupo(QWidget* pai, const char* nome, const char* titulo, int x, int y, int largura,
                 int altura) {
    // An empty title gives a plain frame.
    auto* caixa = nomeado(new QGroupBox(QString::fromUtf8(titulo), pai), nome);
    caixa->setGeometry(x, y, largura, altura);
    return caixa;
}

QPushButton* botao(QWidget* pai, const char* nome, const char* texto, int x, int y,
                   int largura = 90) {
    auto* b = nomeado(new QPushButton(QString::fromUtf8(texto), pai), nome);
    b->setGeometry(x, y, largura, 28);
    // With autoDefault off, a focused button does not become the dialog's default, so Enter in an
    // edit does not press it.
    b->setAutoDefault(false);
    return b;
}

QRadioButton* radio(QWidget* pai, const char* nome, const char* texto, int x, int y,
                    int largura = 130) {
    auto* r = nomeado(new QRadioButton(QString::fromUtf8(texto), pai), nome);
    // Radios are 20 px high; the default width is 130.
    r->setGeometry(x, y, largura, 20);
    return r;
}

QCheckBox* caixa(QWidget* pai, const char* nome, const char* texto, int x, int y,
                 int largura = 170) {
    // Check boxes are 20 px high; the default width is 170.
    auto* c = nomeado(new QCheckBox(QString::fromUtf8(texto), pai), nome);
    c->setGeometry(x, y, largura, 20);
    return c;
}

GrupoRadio* grupo_radio(QWidget* pai, const char* nome, const char* titulo,
                        std::initializer_list<const char*> itens, int x, int y, int largura) {
    QStringList textos;
    for (const char* item : itens) textos << QString::fromUtf8(item);
    // The item texts come from UTF-8 literals.
    auto* g = new GrupoRadio(QString::fromUtf8(titulo), textos, pai);
    g->setObjectName(nome);
    for (int i = 0; i < g->Quantidade(); ++i)
        g->Botao(i)->setObjectName(QString("%1_Item%2").arg(nome).arg(i));
    // The height is 20 plus 20 per item. A two-item group is 60 px high, holding buttons at y 18
    // and 38 that end at 58.
    g->setGeometry(x, y, largura, 20 + 20 * static_cast<int>(itens.size()));
    return g;
}

QLabel* rotulo(QWidget* pai, const char* nome, const char* texto, int x, int y) {
    // Plain labels are a fixed 100 by 18.
    auto* r = nomeado(TextoSimples(new QLabel(QString::fromUtf8(texto), pai)), nome);
    r->setGeometry(x, y, 100, 18);
    return r;
}

// The labels of a group's edits as wide as the widest text needs (at least the designed width),
// each edit moved to stay beside its label: a longer text or a larger font never runs under an
// edit.
void alinha_rotulos(QWidget* grupo) {
    // Only the group's own labels count, not those of nested widgets.
    const QList<QLabel*> rotulos = grupo->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    int largura = 0;
    // Both the label's current width and its text width plus 4 count. Labels 66 px wide whose text
    // needs 80 px become 84 px wide.
    for (const QLabel* r : rotulos) largura = std::max({largura, r->width(), r->sizeHint().width() + 4});
    for (QLabel* r : rotulos) {
        r->resize(largura, r->height());
        // A label without a buddy is only resized. An edit ends up at the label's x plus the
        // common width.
        if (QWidget* campo = r->buddy()) campo->move(r->x() + largura, campo->y());
    }
}

QWidget* pagina(QStackedWidget* pilha, const char* nome, const char* titulo) {
    // Each page is parented to the stacked widget and appended, so its index is its order of
    // creation.
    auto* p = nomeado(new QWidget(pilha), nome);
    p->setWindowTitle(QString::fromUtf8(titulo));
    pilha->addWidget(p);
    return p;
}

// A certificate list's group on the Web Services page: its grid over its "Incluir" and
// "Excluir" buttons, captioned texto_incluir and texto_excluir (each group's buttons have keys
// of their own, so that Alt+key presses the button and does not only move the focus between
// two buttons with the same key).
QGroupBox* grupo_certificados(QWidget* p, const char* nome_grupo, int x, const char* nome_grade,
                              const char* nome_incluir, const char* texto_incluir,
                              const char* nome_excluir, const char* texto_excluir,
                              QTableWidget*& grade, QPushButton*& incluir, QPushButton*& excluir) {
    // Every certificate group is at y 202 and 298 by 160 px. It has no title because a check box
    // placed over its edge gives the caption.
    QGroupBox* g = grupo(p, nome_grupo, "", x, 202, 298, 160);
    auto* disposicao = new QGridLayout(g);
    disposicao->setContentsMargins(8, 22, 8, 8);
    // The grid starts with one row and one column, and its only column stretches to the grid's
    // width.
    grade = nomeado(new QTableWidget(1, 1, g), nome_grade);
    grade->horizontalHeader()->setStretchLastSection(true);
    grade->horizontalHeader()->hide();
    grade->verticalHeader()->hide();
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid for the next control, whatever rows it holds; the arrows move between
    // its rows.
    grade->setTabKeyNavigation(false);
    // The layout places the buttons, so the geometry passed here is a placeholder.
    incluir = botao(g, nome_incluir, texto_incluir, 0, 0);
    excluir = botao(g, nome_excluir, texto_excluir, 0, 0);
    // The grid spans both columns above the two buttons.
    disposicao->addWidget(grade, 0, 0, 1, 2);
    disposicao->addWidget(incluir, 1, 0);
    disposicao->addWidget(excluir, 1, 1);
    return g;
}

// The y of the bottom button row on every page, which fits inside the 430 px stacked widget.
constexpr int kLinhaBotoes = 392;

}  // namespace

void Tf_Comunicacao::ConstroiTela() {
    // The object name of the form itself.
    setObjectName("f_Comunicacao");
    // No close button: the form is left through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The form has a fixed starting size and position.
    resize(620, 470);
    move(201, 153);

    ComboBoxInterfaceComunic = nomeado(new QComboBox(this), "ComboBoxInterfaceComunic");
    ComboBoxInterfaceComunic->setGeometry(6, 8, 320, 24);
    // These are the combo box's starting items.
    ComboBoxInterfaceComunic->addItems({"fim", "teste host 1", "teste host 2", "teste host 3",
                                        "teste host 4"});
    // The pages fill the form below the combo box, from y 40 down.
    PageControl = nomeado(new QStackedWidget(this), "PageControl");
    PageControl->setGeometry(0, 40, 620, 430);
    // The timer fires once, 100 ms after it is started.
    TimerSaidaForcada = nomeado(new QTimer(this), "TimerSaidaForcada");
    TimerSaidaForcada->setInterval(100);
    TimerSaidaForcada->setSingleShot(true);

    // The pages, in the stacked widget's order.
    ConstroiPaginaX25();
    ConstroiPaginaTcpIp();
    ConstroiPaginaSsl();
    ConstroiPaginaWebServices();
    ConstroiPaginaMensagem();

    // Each page starts with false in abas_.
    for (QWidget* aba : {TabSheetX25, TabSheetTcpIp, TabSheetSSL, TabSheet_WebServices, TabSheetMensagem})
        abas_[aba] = false;
    // The message page is shown first.
    PageControl->setCurrentWidget(TabSheetMensagem);
}

void Tf_Comunicacao::ConstroiPaginaX25() {
    QWidget* p = TabSheetX25 = pagina(PageControl, "TabSheetX25", "X25");
    // The X25 page starts with the local address and the ASCII/EBCDIC group side by side.
    EditEnderecoLocal = edit(p, "EditEnderecoLocal", "Endereço Local:", 16, 10, 110, 150, 15);
    RadioGroupX25AE = grupo_radio(p, "RadioGroupX25AE", "", {"ASCII", "EBCDIC"}, 440, 4, 160);
    GroupBox7 = grupo(p, "GroupBox7", "", 8, 44, 420, 84);
    EditEnderecoRemoto = edit(GroupBox7, "EditEnderecoRemoto", "Endereço Remoto:", 8, 20, 120, 150, 15);
    EditUserData = edit(GroupBox7, "EditUserData", "User Data:", 8, 50, 120, 270, 32);
    GroupBox8 = grupo(p, "GroupBox8", "Sub-Rede 02", 8, 134, 420, 84);
    EditEnderecoRemoto_SubRede2 =
        edit(GroupBox8, "EditEnderecoRemoto_SubRede2", "Endereço Remoto:", 8, 20, 120, 150, 15);
    EditUserData_SubRede2 = edit(GroupBox8, "EditUserData_SubRede2", "User Data:", 8, 50, 120, 270, 32);
    // The second sub-network group is built but starts hidden.
    GroupBox8->hide();
    GroupBox6 = grupo(p, "GroupBox6", "", 440, 70, 160, 90);
    // The local-address box and the two channel radios share one frame on the right.
    CheckBoxEnviaEndLocal = caixa(GroupBox6, "CheckBoxEnviaEndLocal", "Envia endereço local", 8, 18, 150);
    RadioButtonCanal_0 = radio(GroupBox6, "RadioButtonCanal_0", "Canal 0", 8, 42);
    RadioButtonCanal_1 = radio(GroupBox6, "RadioButtonCanal_1", "Canal 1", 8, 64);
    // The X25 Salvar has no '&', unlike the TCP/IP and SSL pages.
    BitBtnX25_Salvar = botao(p, "BitBtnX25_Salvar", "Salvar", 8, kLinhaBotoes);
    BitBtnX25_Cancelar = botao(p, "BitBtnX25_Cancelar", "Cancelar", 104, kLinhaBotoes);
    BitBtnX25_Excluir = botao(p, "BitBtnX25_Excluir", "Excluir", 200, kLinhaBotoes);
    // The Retornar button sits at the right end of the button row.
    BitBtn1 = botao(p, "BitBtn1", "Retornar", 516, kLinhaBotoes);
}

void Tf_Comunicacao::ConstroiPaginaTcpIp() {
    QWidget* p = TabSheetTcpIp = pagina(PageControl, "TabSheetTcpIp", "TCP/IP");
    // The primary and secondary router addresses, each with its port on the same row.
    GroupBox5 = grupo(p, "GroupBox5", "", 8, 4, 420, 76);
    EditEndereco1Roteador =
        edit(GroupBox5, "EditEndereco1Roteador", "Endereço IP primário:", 8, 18, 150, 130, 15);
    EditPorta1Roteador = edit(GroupBox5, "EditPorta1Roteador", "Porta Tcp:", 296, 18, 66, 50, 5);
    EditEndereco2Roteador =
        edit(GroupBox5, "EditEndereco2Roteador", "Endereço IP secundário:", 8, 46, 150, 130, 15);
    EditPorta2Roteador = edit(GroupBox5, "EditPorta2Roteador", "Porta Tcp:", 296, 46, 66, 50, 5);
    GroupBox4 = grupo(p, "GroupBox4", "Sub-Rede 02", 8, 84, 420, 76);
    EditEndereco1_SubRede2 =
        edit(GroupBox4, "EditEndereco1_SubRede2", "Endereço IP primário:", 8, 18, 150, 130, 15);
    EditPorta1_SubRede2 = edit(GroupBox4, "EditPorta1_SubRede2", "Porta Tcp:", 296, 18, 66, 50, 5);
    EditEndereco2_SubRede2 =
        edit(GroupBox4, "EditEndereco2_SubRede2", "Endereço IP secundário:", 8, 46, 150, 130, 15);
    EditPorta2_SubRede2 = edit(GroupBox4, "EditPorta2_SubRede2", "Porta Tcp:", 296, 46, 66, 50, 5);
    // This page's second sub-network group also starts hidden.
    GroupBox4->hide();
    // The '&' gives the group an Alt+F mnemonic.
    GroupBoxTcpIpDireto = grupo(p, "GroupBoxTcpIpDireto", "&Formato do tamanho", 440, 4, 170, 118);
    RadioButtonBinario_HL = radio(GroupBoxTcpIpDireto, "RadioButtonBinario_HL", "Binário (High Low)", 8, 18, 150);
    RadioButtonBinario_LH = radio(GroupBoxTcpIpDireto, "RadioButtonBinario_LH", "Binário (Low High)", 8, 40, 150);
    RadioButton_ASCII = radio(GroupBoxTcpIpDireto, "RadioButton_ASCII", "ASCII", 8, 64, 70);
    // The ASCII and BCD size edits sit beside their radios and take at most 2 digits.
    Edit_ASCII = edit(GroupBoxTcpIpDireto, "Edit_ASCII", nullptr, 90, 62, 0, 40, 2);
    RadioButton_BCD = radio(GroupBoxTcpIpDireto, "RadioButton_BCD", "BCD", 8, 90, 70);
    Edit_BCD = edit(GroupBoxTcpIpDireto, "Edit_BCD", nullptr, 90, 88, 0, 40, 2);
    // High-Low is the starting size format.
    RadioButtonBinario_HL->setChecked(true);
    GroupBoxSomaHeader = grupo(p, "GroupBoxSomaHeader", "", 8, 155, 420, 40);
    CheckBoxSomaHeader = caixa(GroupBoxSomaHeader, "CheckBoxSomaHeader", "Inclui Tam. no Tam.Total", 8, 14, 250);
    GroupBoxCriptoGateway = grupo(p, "GroupBoxCriptoGateway", "Configuração Geral", 8, 198, 420, 44);
    // Korvo-GW and Z.V. share the general configuration frame.
    CheckBoxHabKorvoGW = caixa(GroupBoxCriptoGateway, "CheckBoxHabKorvoGW", "Korvo-GW", 8, 18, 120);
    CheckBoxProtocolo2 = caixa(GroupBoxCriptoGateway, "CheckBoxProtocolo2", "Z.V.", 150, 18, 120);
    // The preamble label is created without text.
    LabelPreambulo = nomeado(TextoSimples(new QLabel(p)), "LabelPreambulo");
    LabelPreambulo->setGeometry(8, 250, 300, 18);
    RadioGroupTCPAE = grupo_radio(p, "RadioGroupTCPAE", "", {"ASCII", "EBCDIC"}, 440, 128, 170);
    // The port-configuration group offers two items, so ItemIndex is 0, 1 or -1.
    RadioGroupCnfPorta = grupo_radio(p, "RadioGroupCnfPorta", "Conf. Porta", {"Padrão", "Individual"}, 440, 200, 170);
    GroupBoxCodTefGw = grupo(p, "GroupBoxCodTefGw", "", 440, 270, 170, 52);
    LabelCodTefGw = nomeado(TextoSimples(new QLabel(QString::fromUtf8("Código TEF Gateway:"), GroupBoxCodTefGw)),
                            "LabelCodTefGw");
    LabelCodTefGw->setGeometry(6, 20, 128, 18);
    // The edit gets no label from edit(), so the label made above is tied to it by hand.
    EditCodTefGw = edit(GroupBoxCodTefGw, "EditCodTefGw", nullptr, 134, 18, 0, 30, 2);
    LabelCodTefGw->setBuddy(EditCodTefGw);
    // The label is widened for its text and the edit is moved to stay beside it.
    alinha_rotulos(GroupBoxCodTefGw);
    // The TCP/IP Salvar carries Alt+S.
    BitBtnTcpIp_Salvar = botao(p, "BitBtnTcpIp_Salvar", "&Salvar", 8, kLinhaBotoes);
    BitBtnTcpIp_Cancelar = botao(p, "BitBtnTcpIp_Cancelar", "Cancelar", 104, kLinhaBotoes);
    BitBtnTcpIp_Excluir = botao(p, "BitBtnTcpIp_Excluir", "Excluir", 200, kLinhaBotoes);
    BitBtnRetornar = botao(p, "BitBtnRetornar", "Retornar", 516, kLinhaBotoes);
}

void Tf_Comunicacao::ConstroiPaginaSsl() {
    QWidget* p = TabSheetSSL = pagina(PageControl, "TabSheetSSL", "SSL");
    GroupBox13 = grupo(p, "GroupBox13", "", 8, 4, 600, 118);
    EditEndereco1Roteador_SSL = edit(GroupBox13, "EditEndereco1Roteador_SSL",
                                     "Endereço Host (IP ou domínio) primário:", 8, 18, 250, 240, 40);
    // The port labels share the host labels' width, so the port edits line up under the host
    // edits.
    EditPorta1Roteador_SSL = edit(GroupBox13, "EditPorta1Roteador_SSL", "Porta Tcp:", 8, 44, 250, 50, 5);
    EditEndereco2Roteador_SSL = edit(GroupBox13, "EditEndereco2Roteador_SSL",
                                     "Endereço Host (IP ou domínio) secundário:", 8, 70, 250, 240, 40);
    EditPorta2Roteador_SSL = edit(GroupBox13, "EditPorta2Roteador_SSL", "Porta Tcp:", 8, 94, 250, 50, 5);
    // Widens all four labels to the longest text and moves each edit beside its label.
    alinha_rotulos(GroupBox13);
    GroupBox12 = grupo(p, "GroupBox12", "Sub-Rede 02", 8, 126, 420, 76);
    EditEndereco1_SubRede2_SSL =
        edit(GroupBox12, "EditEndereco1_SubRede2_SSL", "Endereço IP primário:", 8, 18, 150, 130, 15);
    EditPorta1_SubRede2_SSL = edit(GroupBox12, "EditPorta1_SubRede2_SSL", "Porta Tcp:", 296, 18, 66, 50, 5);
    EditEndereco2_SubRede2_SSL =
        edit(GroupBox12, "EditEndereco2_SubRede2_SSL", "Endereço IP secundário:", 8, 46, 150, 130, 15);
    EditPorta2_SubRede2_SSL = edit(GroupBox12, "EditPorta2_SubRede2_SSL", "Porta Tcp:", 296, 46, 66, 50, 5);
    // The SSL page's second sub-network group starts hidden too.
    GroupBox12->hide();
    GroupBox10 = grupo(p, "GroupBox10", "&Formato do tamanho", 440, 126, 170, 140);
    // The SSL page adds a no-size choice above the two binary formats.
    RadioButtonSemTamanho_SSL = radio(GroupBox10, "RadioButtonSemTamanho_SSL", "Sem Tamanho", 8, 18, 150);
    RadioButtonBinario_HL_SSL = radio(GroupBox10, "RadioButtonBinario_HL_SSL", "Binário (High Low)", 8, 40, 150);
    RadioButtonBinario_LH_SSL = radio(GroupBox10, "RadioButtonBinario_LH_SSL", "Binário (Low High)", 8, 62, 150);
    RadioButton_ASCII_SSL = radio(GroupBox10, "RadioButton_ASCII_SSL", "ASCII", 8, 86, 70);
    Edit_ASCII_SSL = edit(GroupBox10, "Edit_ASCII_SSL", nullptr, 90, 84, 0, 40, 2);
    RadioButton_BCD_SSL = radio(GroupBox10, "RadioButton_BCD_SSL", "BCD", 8, 112, 70);
    Edit_BCD_SSL = edit(GroupBox10, "Edit_BCD_SSL", nullptr, 90, 110, 0, 40, 2);
    // High-Low is also the SSL page's starting format.
    RadioButtonBinario_HL_SSL->setChecked(true);
    GroupBoxSomaHeaderSSL = grupo(p, "GroupBoxSomaHeaderSSL", "", 8, 206, 420, 40);
    CheckBoxSomaHeaderSSL = caixa(GroupBoxSomaHeaderSSL, "CheckBoxSomaHeaderSSL", "Inclui Tam. no Tam.Total", 8, 14, 250);
    GroupBox11 = grupo(p, "GroupBox11", "Arquivo de Certificação", 8, 250, 420, 52);
    // 32767 is QLineEdit's own default limit, so the file path is not capped below it.
    EditArquivoCertSSl = edit(GroupBox11, "EditArquivoCertSSl", nullptr, 8, 20, 0, 360, 32767);
    // A narrow "..." button sits beside the path.
    BitBtnArquivoCertSSL = botao(GroupBox11, "BitBtnArquivoCertSSL", "...", 374, 18, 36);
    LabelPreambuloSSL = nomeado(TextoSimples(new QLabel(p)), "LabelPreambuloSSL");
    LabelPreambuloSSL->setGeometry(8, 310, 300, 18);
    // The SSL page's ASCII/EBCDIC group shares the TCP/IP group's handlers.
    RadioGroupSSLAE = grupo_radio(p, "RadioGroupSSLAE", "", {"ASCII", "EBCDIC"}, 440, 272, 170);
    BitBtnSSL_Salvar = botao(p, "BitBtnSSL_Salvar", "&Salvar", 8, kLinhaBotoes);
    BitBtnSSL_Cancelar = botao(p, "BitBtnSSL_Cancelar", "Cancelar", 104, kLinhaBotoes);
    BitBtnSSL_Excluir = botao(p, "BitBtnSSL_Excluir", "Excluir", 200, kLinhaBotoes);
    BitBtn2 = botao(p, "BitBtn2", "Retornar", 516, kLinhaBotoes);
}

void Tf_Comunicacao::ConstroiPaginaWebServices() {
    // Web Services: the URL groups, the proxy group under its check box and the two certificate
    // groups under theirs; AjustaPosicaoTelaWebService shows, hides and places them.
    QWidget* p = TabSheet_WebServices = pagina(PageControl, "TabSheet_WebServices", "Web Services");
    // The primary URL group holds two labelled URL edits of up to 255 characters.
    GB_comunic_prim = grupo(p, "GB_comunic_prim", "", 8, 4, 604, 66);
    Label_URL = rotulo(GB_comunic_prim, "Label_URL", "URL:", 8, 16);
    Edit_URL = edit(GB_comunic_prim, "Edit_URL", nullptr, 110, 14, 0, 484, 255);
    Url_term_prim = rotulo(GB_comunic_prim, "Url_term_prim", "URL Logon:", 8, 40);
    Edit_URL_logon = edit(GB_comunic_prim, "Edit_URL_logon", nullptr, 110, 38, 0, 484, 255);
    GB_comunic_sec = grupo(p, "GB_comunic_sec", "Secundário", 8, 73, 604, 66);
    Label_URL_secundario = rotulo(GB_comunic_sec, "Label_URL_secundario", "URL:", 8, 16);
    Edit_URL_secundario = edit(GB_comunic_sec, "Edit_URL_secundario", nullptr, 110, 14, 0, 484, 255);
    Url_term_secundario = rotulo(GB_comunic_sec, "Url_term_secundario", "URL Logon:", 8, 40);
    Edit_URL_logon_secundario =
        edit(GB_comunic_sec, "Edit_URL_logon_secundario", nullptr, 110, 38, 0, 484, 255);
    // The labels are made with rotulo, so each one is tied to its edit here.
    for (auto [r, e] : {std::pair{Label_URL, Edit_URL}, std::pair{Url_term_prim, Edit_URL_logon},
                        std::pair{Label_URL_secundario, Edit_URL_secundario},
                        std::pair{Url_term_secundario, Edit_URL_logon_secundario}})
        r->setBuddy(e);
    GB_Proxy = grupo(p, "GB_Proxy", "", 8, 147, 604, 50);
    // The four octet edits sit 44 px apart, 40 wide, with 3 characters each.
    EditIP_1 = edit(GB_Proxy, "EditIP_1", nullptr, 96, 20, 0, 40, 3);
    EditIP_2 = edit(GB_Proxy, "EditIP_2", nullptr, 140, 20, 0, 40, 3);
    EditIP_3 = edit(GB_Proxy, "EditIP_3", nullptr, 184, 20, 0, 40, 3);
    EditIP_4 = edit(GB_Proxy, "EditIP_4", nullptr, 228, 20, 0, 40, 3);
    EditPorta = edit(GB_Proxy, "EditPorta", "Porta:", 290, 20, 44, 56, 5);
    auto* endereco_proxy = TextoSimples(new QLabel(QString::fromUtf8("Endereço:"), GB_Proxy));
    endereco_proxy->setGeometry(8, 22, 86, 18);
    // The "Endereço:" label is tied to the first octet.
    endereco_proxy->setBuddy(EditIP_1);
    // The check box at y 145 overlaps the top of the proxy group at y 147, so it sits on the
    // group's edge.
    CheckBox_Proxy = caixa(p, "CheckBox_Proxy", "Proxy", 16, 145, 80);
    // The main list keeps Alt+I and Alt+E; the logon list takes Alt+N and Alt+X, which no other
    // control of the page uses.
    Gb_certificado = grupo_certificados(p, "Gb_certificado", 8, "GridCertificado", "BtnCertificado",
                                        "&Incluir", "BtnExcCertificado", "&Excluir",
                                        GridCertificado, BtnCertificado, BtnExcCertificado);
    // The logon certificate group sits at x 314, beside the main group at x 8.
    Gb_certificadologon =
        grupo_certificados(p, "Gb_certificadologon", 314, "GridCertificadoLogon",
                           "BtnCertificadoLogon", "I&ncluir", "BtnExcCertificadoLogon", "E&xcluir",
                           GridCertificadoLogon, BtnCertificadoLogon, BtnExcCertificadoLogon);
    // The two certificate boxes sit on their groups' top edges at y 200.
    CheckBoxCertificado = caixa(p, "CheckBoxCertificado", "Certificado", 16, 200, 120);
    CheckBoxCertificadoLogon = caixa(p, "CheckBoxCertificadoLogon", "Certificado Logon", 322, 200, 150);
    BitBtnWeb_Salvar = botao(p, "BitBtnWeb_Salvar", "Salvar", 8, kLinhaBotoes);
    BitBtnWeb_Cancelar = botao(p, "BitBtnWeb_Cancelar", "Cancelar", 104, kLinhaBotoes);
    BitBtnWeb_Excluir = botao(p, "BitBtnWeb_Excluir", "Excluir", 200, kLinhaBotoes);
    BitBtnWebRetornar = botao(p, "BitBtnWebRetornar", "Retornar", 516, kLinhaBotoes);
    // Tab in reading order: each check box sits on its group's top edge, before the group's
    // controls (the groups are made first so that they lie under their check boxes).
    QWidget* const ordem[] = {Edit_URL_logon_secundario, CheckBox_Proxy, EditIP_1, EditIP_2,
                              EditIP_3, EditIP_4, EditPorta, CheckBoxCertificado, GridCertificado,
                              BtnCertificado, BtnExcCertificado, CheckBoxCertificadoLogon,
                              GridCertificadoLogon, BtnCertificadoLogon, BtnExcCertificadoLogon,
                              BitBtnWeb_Salvar};
    // Each widget is chained after the one before it, from the last URL down to Salvar.
    for (size_t i = 1; i < std::size(ordem); ++i) QWidget::setTabOrder(ordem[i - 1], ordem[i]);
}

void Tf_Comunicacao::ConstroiPaginaMensagem() {
    QWidget* p = TabSheetMensagem = pagina(PageControl, "TabSheetMensagem", "Mensagem Informativa");
    // This label's text is in UTF-8, red and centred.
    LabelMensagem = nomeado(TextoSimples(new QLabel(QString::fromUtf8("Selecione uma interface host disponível."), p)),
                            "LabelMensagem");
    LabelMensagem->setGeometry(8, 60, 600, 24);
    LabelMensagem->setAlignment(Qt::AlignCenter);
    LabelMensagem->setStyleSheet("color: red;");
    // The only button on this page is centred in the button row.
    ButtonMensagem_Cancelar = botao(p, "ButtonMensagem_Cancelar", "Cancelar", 265, kLinhaBotoes);
}
