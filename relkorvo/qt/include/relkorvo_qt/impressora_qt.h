// The printer of "Para Impressora" over QPrinter (the system's default printer through CUPS)
// and the page-orientation dialog "Layout da Página " over a QDialog.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

#include <memory>

#include "relkorvo/impressora.h"

class QPainter;
class QPrinter;
class QRadioButton;

// Begins pintor on impressora; false when no job began. A failed begin of a PDF printer (the form
// QPrinter takes where the machine has no printer, with no file to write) leaves it active in
// Qt: it then refuses every setting, the file a print dialog chooses for the next job included,
// and no later job begins. Such a printer gets its engine made anew, with its settings, so it is
// ready for the next job.
bool IniciaPintura(QPainter& pintor, QPrinter& impressora);

class ImpressoraQt : public Impressora {
  public:
    // The system's default printer at its own resolution.
    ImpressoraQt();
    ~ImpressoraQt() override;
    ImpressoraQt(const ImpressoraQt&) = delete;
    ImpressoraQt& operator=(const ImpressoraQt&) = delete;

    // Writes each job to a PDF file instead, prefixo + "-<job>.pdf" (jobs from 1), at the given
    // resolution in dots per inch.
    void GravaPdf(const QString& prefixo, int resolucao);
    // Jobs begun so far.
    int Trabalhos() const { return trabalhos_; }
    QPrinter& Printer() { return *printer_; }

    bool BeginDoc() override;
    void EndDoc() override;
    void NewPage() override;
    OrientacaoPagina Orientacao() const override;
    void DefineOrientacao(OrientacaoPagina orientacao) override;
    void DefineFonte(const std::string& nome, int32_t tamanho) override;
    int32_t AlturaLinha() const override;
    int32_t AlturaPagina() const override;
    bool TextOut(int32_t x, int32_t y, const std::string& texto) override;

  private:
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QFont fonte_;
    QString prefixo_pdf_;
    int trabalhos_ = 0;
};

// The orientation dialog: shows the controller's two radio buttons and hands their clicks to
// it; the controller closes the dialog through Fecha.
class FormaImpressaoQt : public QDialog, public VisaoFormaImpressao {
  public:
    FormaImpressaoQt(TfrmFormaImpressao& controlador, QWidget* pai = nullptr);
    ~FormaImpressaoQt() override;

    void ShowModal() override;
    void Fecha() override;

  private:
    TfrmFormaImpressao& controlador_;
    QRadioButton* RB_Retrato_ = nullptr;
    QRadioButton* RB_Paisagem_ = nullptr;
};
