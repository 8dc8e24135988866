/*
 * Drives a QPrinter through a QPainter that lives between BeginDoc and EndDoc. Each BeginDoc ends
 * any open job and counts it, and when GravaPdf has set a prefix it writes to prefix-N.pdf.
 * TextOut places text by its top-left point, measured with the current font at the printer's
 * resolution. The orientation dialog shows two radio buttons, forwards their clicks to its
 * controller and is the controller's view for as long as the dialog exists.
 */
#include "relkorvo_qt/impressora_qt.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "relkorvo_qt/dialogos_relat.h"
#include "runtime/cp1252.h"

// Starts painting on the printer; when that fails on an active PDF printer, switching the PDF
// version away and back rebuilds the paint engine so a later begin can succeed, but this call
// still returns false.
bool IniciaPintura(QPainter& pintor, QPrinter& impressora) {
    if (pintor.begin(&impressora)) return true;
    if (impressora.printerState() == QPrinter::Active &&
        impressora.outputFormat() == QPrinter::PdfFormat) {
        // Another PDF version makes the engine anew (the printer's settings carried over);
        // the version asked for makes it again.
        const QPrinter::PdfVersion versao = impressora.pdfVersion();
        impressora.setPdfVersion(versao == QPrinter::PdfVersion_1_4 ? QPrinter::PdfVersion_1_6
                                                                   : QPrinter::PdfVersion_1_4);
        impressora.setPdfVersion(versao);
    }
    return false;
}

// High resolution makes metrics and positions use the printer's device pixels; the TypeWriter hint
// prefers a fixed-width fallback when the named font is missing.
ImpressoraQt::ImpressoraQt() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    fonte_.setStyleHint(QFont::TypeWriter);
}

ImpressoraQt::~ImpressoraQt() {
    if (painter_ != nullptr && painter_->isActive()) painter_->end();
}

void ImpressoraQt::GravaPdf(const QString& prefixo, int resolucao) {
    prefixo_pdf_ = prefixo;
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setResolution(resolucao);
}

bool ImpressoraQt::BeginDoc() {
    if (painter_ != nullptr && painter_->isActive()) painter_->end();
    // Jobs are counted from 1, so with prefix "r" the first job writes r-1.pdf and the second
    // r-2.pdf.
    ++trabalhos_;
    if (!prefixo_pdf_.isEmpty())
        printer_->setOutputFileName(prefixo_pdf_ + QStringLiteral("-%1.pdf").arg(trabalhos_));
    painter_ = std::make_unique<QPainter>();
    if (!IniciaPintura(*painter_, *printer_)) {
        // With no painter left, TextOut and NewPage do nothing until a later BeginDoc succeeds.
        painter_.reset();
        return false;
    }
    painter_->setFont(fonte_);
    return true;
}

void ImpressoraQt::EndDoc() {
    if (painter_ != nullptr && painter_->isActive()) painter_->end();
    painter_.reset();
}

void ImpressoraQt::NewPage() {
    if (painter_ != nullptr && painter_->isActive()) printer_->newPage();
}

OrientacaoPagina ImpressoraQt::Orientacao() const {
    return printer_->pageLayout().orientation() == QPageLayout::Landscape
               ? OrientacaoPagina::Paisagem
               : OrientacaoPagina::Retrato;
}

void ImpressoraQt::DefineOrientacao(OrientacaoPagina orientacao) {
    printer_->setPageOrientation(orientacao == OrientacaoPagina::Paisagem ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
}

void ImpressoraQt::DefineFonte(const std::string& nome, int32_t tamanho) {
    fonte_ = QFont(ParaQt(nome));
    fonte_.setStyleHint(QFont::TypeWriter);
    fonte_.setPointSize(tamanho);
    // An open job takes the new font at once; otherwise BeginDoc applies it when the next job
    // starts.
    if (painter_ != nullptr && painter_->isActive()) painter_->setFont(fonte_);
}

int32_t ImpressoraQt::AlturaLinha() const {
    const int altura = QFontMetrics(fonte_, printer_.get()).lineSpacing();
    // Kept at 1 pixel or more.
    return altura > 0 ? altura : 1;
}

int32_t ImpressoraQt::AlturaPagina() const {
    // Height of the printable area in pixels at the printer's resolution.
    return printer_->pageLayout().paintRectPixels(printer_->resolution()).height();
}

bool ImpressoraQt::TextOut(int32_t x, int32_t y, const std::string& texto) {
    if (painter_ == nullptr || !painter_->isActive()) return false;
    const QFontMetrics metricas(painter_->font(), printer_.get());
    // drawText takes a baseline, so adding the ascent makes y the top of the line.
    painter_->drawText(x, y + metricas.ascent(), ParaQt(texto));
    return true;
}

// ---- Orientation dialog -----------------------------------------------------------------

FormaImpressaoQt::FormaImpressaoQt(TfrmFormaImpressao& controlador, QWidget* pai)
    : QDialog(pai), controlador_(controlador) {
    setObjectName(QStringLiteral("frmFormaImpressao"));
    setWindowTitle(ParaQt("Layout da Página "_w1252));
    auto* caixa = new QGroupBox(this);
    auto* botoes = new QHBoxLayout(caixa);
    QFont negrito(QStringLiteral("Arial"));
    negrito.setBold(true);
    RB_Retrato_ = new QRadioButton(QStringLiteral("Retrato"), caixa);
    RB_Retrato_->setObjectName(QStringLiteral("RB_Retrato"));
    RB_Paisagem_ = new QRadioButton(QStringLiteral("Paisagem"), caixa);
    RB_Paisagem_->setObjectName(QStringLiteral("RB_Paisagem"));
    for (QRadioButton* botao : {RB_Retrato_, RB_Paisagem_}) {
        botao->setFont(negrito);
        botoes->addWidget(botao);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caixa);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SemIconesDeBorda(this, layout);
    connect(RB_Retrato_, &QRadioButton::clicked, this, [this] { controlador_.RB_RetratoClick(); });
    connect(RB_Paisagem_, &QRadioButton::clicked, this,
            [this] { controlador_.RB_PaisagemClick(); });
    // Becomes the controller's view before FormCreate runs; the destructor clears it, so the
    // controller does not keep a pointer to a destroyed dialog.
    controlador_.DefineVisao(this);
    controlador_.FormCreate();
}

FormaImpressaoQt::~FormaImpressaoQt() { controlador_.DefineVisao(nullptr); }

void FormaImpressaoQt::ShowModal() {
    // Both buttons unchecked at every showing (the controller cleared its marks).
    for (QRadioButton* botao : {RB_Retrato_, RB_Paisagem_}) {
        // An auto-exclusive button cannot be unchecked while it is the checked one, so exclusivity
        // is lifted while clearing.
        botao->setAutoExclusive(false);
        botao->setChecked(false);
        botao->setAutoExclusive(true);
    }
    ExecutaModal(*this);
}

void FormaImpressaoQt::Fecha() { accept(); }
