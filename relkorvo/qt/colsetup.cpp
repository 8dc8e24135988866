/*
 * Lets the user choose and order the report's columns. The constructor builds a checkable list:
 * first the keys that CarregaColunasIni loads from pasta_config_, checked, then every remaining
 * column, unchecked. Subir and Descer move the current row one place. Gravar passes the checked
 * keys, in list order, to GravaColunasTela for the same folder. On a failed write it shows the
 * system's cause and stays open; on success the dialog is accepted.
 */
#include "relkorvo_qt/colsetup.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "report/colunas.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"

namespace {

// Item data role that holds the column's bare key, so ChavesMarcadas reads the key rather than the
// displayed text of key plus title.
constexpr int kPapelChave = Qt::UserRole;

}  // namespace

JanelaColsetup::JanelaColsetup(std::string pasta_config, QWidget* pai)
    : QDialog(pai), pasta_config_(std::move(pasta_config)) {
    setObjectName(QStringLiteral("colsetup"));
    setWindowTitle(QStringLiteral("Configurar campos"));
    auto* coluna = new QVBoxLayout(this);
    auto* linha = new QHBoxLayout;
    lista_ = new QListWidget(this);
    lista_->setObjectName(QStringLiteral("lista_colunas"));
    linha->addWidget(lista_, 1);
    auto* botoes = new QVBoxLayout;
    auto* sobe = new QPushButton(QStringLiteral("Subir"), this);
    sobe->setObjectName(QStringLiteral("bt_subir"));
    auto* desce = new QPushButton(QStringLiteral("Descer"), this);
    desce->setObjectName(QStringLiteral("bt_descer"));
    botoes->addWidget(sobe);
    botoes->addWidget(desce);
    botoes->addStretch(1);
    linha->addLayout(botoes);
    coluna->addLayout(linha);
    auto* fim = new QDialogButtonBox(this);
    QPushButton* grava = fim->addButton(QStringLiteral("Gravar"), QDialogButtonBox::AcceptRole);
    grava->setObjectName(QStringLiteral("bt_gravar"));
    fim->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    coluna->addWidget(fim);
    connect(sobe, &QPushButton::clicked, this, [this] { Sobe(); });
    connect(desce, &QPushButton::clicked, this, [this] { Desce(); });
    connect(fim, &QDialogButtonBox::accepted, this, [this] { Grava(); });
    connect(fim, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The [TELA] keys first, in order, then the others in the table's order.
    ListaTextos linhas;
    CarregaColunasIni(linhas, pasta_config_);
    // One flag per column, indexed by ColunaRelatorio, so a key that appears twice in the loaded
    // texts adds only one row.
    std::vector<bool> listada(QTD_COLUNAS, false);
    auto adiciona = [this](ColunaRelatorio c, bool marcada) {
        auto* item = new QListWidgetItem(
            QString::fromLatin1(ChaveColuna(c)) + QStringLiteral("  ") + ParaQt(TituloColuna(c)),
            lista_);
        item->setData(kPapelChave, QString::fromLatin1(ChaveColuna(c)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(marcada ? Qt::Checked : Qt::Unchecked);
    };
    for (const std::string& texto : linhas.itens) {
        // Each loaded text is cut at its first '=' to get the key; a text with no '=' is used
        // whole, because find gives npos and substr then takes everything. A key that
        // ColunaDaChave does not know maps to QTD_COLUNAS and is skipped.
        const ColunaRelatorio c = ColunaDaChave(texto.substr(0, texto.find('=')));
        if (c == QTD_COLUNAS || listada[c]) continue;
        listada[c] = true;
        adiciona(c, true);
    }
    // Columns not yet listed follow in table order, unchecked, so each column from 0 to
    // QTD_COLUNAS-1 appears in exactly one row.
    for (int c = 0; c < QTD_COLUNAS; ++c)
        if (!listada[static_cast<size_t>(c)]) adiciona(static_cast<ColunaRelatorio>(c), false);
    // A current row from the start gives Subir and Descer something to move before the user clicks
    // the list.
    lista_->setCurrentRow(0);
    resize(420, 560);
}

std::vector<std::string> JanelaColsetup::ChavesMarcadas() const {
    std::vector<std::string> chaves;
    for (int i = 0; i < lista_->count(); ++i) {
        const QListWidgetItem* item = lista_->item(i);
        if (item->checkState() == Qt::Checked)
            chaves.push_back(item->data(kPapelChave).toString().toStdString());
    }
    return chaves;
}

// Moves the current row passo places. It does nothing when there is no current row or the target
// falls outside the list, as for Subir on row 0 or Descer on the last row. The item is taken out
// and reinserted, so it keeps its check state, and it stays current so the next press moves it
// again.
void JanelaColsetup::move(int passo) {
    const int atual = lista_->currentRow();
    const int destino = atual + passo;
    if (atual < 0 || destino < 0 || destino >= lista_->count()) return;
    QListWidgetItem* item = lista_->takeItem(atual);
    lista_->insertItem(destino, item);
    lista_->setCurrentRow(destino);
}

void JanelaColsetup::Sobe() { move(-1); }
void JanelaColsetup::Desce() { move(1); }

// erro receives GravaColunasTela's error code, which ZV_ErrorSystemText turns into the cause shown
// in the box.
void JanelaColsetup::Grava() {
    int32_t erro = ZV_OK;
    if (!GravaColunasTela(pasta_config_, ChavesMarcadas(), &erro)) {
        // The file named as the file system has it, and the system's cause on a line of its own.
        char causa[256];
        ZV_ErrorSystemText(static_cast<uint32_t>(erro), causa, sizeof causa);
        const std::string arquivo = NomeSistemaParaCaixa(pasta_config_ + "VEVEZUZU.ini");
        DialogosQt(this).Mensagem(
            DeQt(windowTitle()),
            "N\xE3o foi poss\xEDvel gravar " + arquivo + "\n" + arquivo + ": " + causa,
            IconeDialogo::Erro, BOTAO_OK, BOTAO_OK);
        // After a failed write the dialog stays open, so the user can try again or cancel.
        return;
    }
    accept();
}
