// What the printing commands of the main window need without any toolkit: the printer they draw
// on, the page-orientation dialog (TfrmFormaImpressao) and the column-width rule of a listing
// line (ajusta_largura). The Qt side implements the printer over QPrinter and the dialog over a
// QDialog (relkorvo_qt/impressora_qt.h); tests use fakes or a PDF printer.
//
// Texts are Windows-1252 bytes; everything runs on the one GUI thread.
#pragma once

#include <cstdint>
#include <string>

class Dialogs;

enum class OrientacaoPagina : uint8_t { Retrato, Paisagem };

// A print job's target. Coordinates are device units of the printer (its resolution); the
// caller places lines from AlturaLinha, so a page holds the same lines at any resolution.
class Impressora {
  public:
    virtual ~Impressora() = default;

    // Starts a job on its first page; false when the printer cannot start one.
    virtual bool BeginDoc() = 0;
    // Ends the job (sends it to the printer).
    virtual void EndDoc() = 0;
    // Ends the current page and begins the next.
    virtual void NewPage() = 0;

    virtual OrientacaoPagina Orientacao() const = 0;
    virtual void DefineOrientacao(OrientacaoPagina orientacao) = 0;

    // The font of the text drawn from now on (name and size in points).
    virtual void DefineFonte(const std::string& nome, int32_t tamanho) = 0;
    // The distance between two lines of the current font, in device units (at least 1).
    virtual int32_t AlturaLinha() const = 0;
    // The height of a page's printable area in device units; 0 when unknown (then only NewPage
    // begins a page).
    virtual int32_t AlturaPagina() const { return 0; }

    // Draws text with the top of its line at y and its left edge at x; false when it could not
    // be drawn (no job running).
    virtual bool TextOut(int32_t x, int32_t y, const std::string& texto) = 0;
};

// Tells the user, in an error box, that a print job could not begin: "Não foi possível iniciar
// a impressão. Verifique se há uma impressora instalada e disponível.". Every print command
// whose job fails to begin says it so.
void AvisaImpressaoNaoIniciada(Dialogs& dialogs);

// How the orientation dialog is shown: modally, until one of its buttons closes it or the user
// closes it without a choice.
class VisaoFormaImpressao {
  public:
    virtual ~VisaoFormaImpressao() = default;
    // Shows the dialog modally and returns when it is closed.
    virtual void ShowModal() = 0;
    // Closes the dialog (from a button's click).
    virtual void Fecha() = 0;
};

// The page-orientation dialog "Layout da Página " (form frmFormaImpressao): two radio buttons,
// "Retrato" and "Paisagem". Its two flags keep the last choice between print commands; both are
// false at program start. A click on a button sets its flag, clears the other and closes the
// dialog; closing it without a click changes neither flag.
class TfrmFormaImpressao {
  public:
    void DefineVisao(VisaoFormaImpressao* visao) { visao_ = visao; }

    // Both buttons unchecked (at creation and at every activation).
    void FormCreate();
    void FormActivate();
    void RB_RetratoClick();
    void RB_PaisagemClick();
    // Shows the dialog modally (activation first); without a view nothing is shown.
    void ShowModal();

    bool retrato_escolhido = false;
    bool paisagem_escolhido = false;
    // Check marks of the two radio buttons, which the view shows.
    bool RB_Retrato = false;
    bool RB_Paisagem = false;

  private:
    VisaoFormaImpressao* visao_ = nullptr;
};

// The first |largura| characters of texto, padded with blanks to |largura| characters: on the
// right for a negative width (left-aligned), on the left for a positive one (right-aligned).
std::string ajusta_largura(const std::string& texto, int32_t largura);
