// The one way a window's controller talks to the user outside its own widgets: message boxes,
// questions, file choosers and beeps. The GUI implements it over its toolkit; tests use a
// scripted fake that records every call and gives the answers it was told.
//
// Captions and texts are Windows-1252 bytes; the implementation converts them for display (a
// box's text with TextoCaixaParaUtf16, so that a name NomeSistemaParaCaixa put in it shows as
// the file system has it).
// Paths (a chooser's starting folder and what it chose) are the file system's own bytes of the
// names, which open the very files chosen; a path shown in a text or stored in a Windows-1252
// setting goes through the conversions of runtime/cp1252.h. Everything runs on the one GUI
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class IconeDialogo : uint8_t {
    Nenhum,      // input errors: OK button, no icon
    Informacao,  // outcomes
    Aviso,       // warnings
    Erro,        // failures of files, settings and exchanges
    Pergunta,
};

// Buttons of a box, as a set of bits; the answer is the bit of the button pressed.
enum BotaoDialogo : uint32_t {
    BOTAO_OK = 0x01,
    BOTAO_CANCELAR = 0x02,
    BOTAO_SIM = 0x04,
    BOTAO_NAO = 0x08,
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows a modal box and returns the button pressed (a BOTAO_* bit of botoes; BOTAO_CANCELAR
    // or BOTAO_NAO when the box was closed without a button, whichever botoes holds, else
    // BOTAO_OK). padrao is the bit of the button that Enter presses; 0 leaves the choice to the
    // toolkit (the first affirmative button).
    virtual uint32_t Mensagem(const std::string& titulo, const std::string& texto,
                              IconeDialogo icone, uint32_t botoes, uint32_t padrao) = 0;

    // Asks for one or more existing files starting in pasta, with a filter such as
    // "Arquivos texto (*.txt)". True with the chosen paths in caminhos (at least one); false
    // when the user cancelled.
    virtual bool EscolheArquivos(const std::string& titulo, const std::string& pasta,
                                 const std::string& filtro, std::vector<std::string>* caminhos) = 0;

    // Asks for an existing file (salvar false) or a file name to write (salvar true) starting in
    // pasta, with a filter such as "Arquivos texto (*.txt)". True with the chosen path in
    // caminho; false when the user cancelled.
    virtual bool EscolheArquivo(const std::string& titulo, const std::string& pasta,
                                const std::string& filtro, bool salvar, std::string* caminho) = 0;

    // Asks for a folder starting in pasta (the working directory is left as it was). True with
    // the chosen folder in caminho; false when the user cancelled.
    virtual bool EscolhePasta(const std::string& titulo, const std::string& pasta,
                              std::string* caminho) = 0;

    // The system beep.
    virtual void Bipe() = 0;

    // Mensagem with the toolkit's default button.
    uint32_t Mensagem(const std::string& titulo, const std::string& texto, IconeDialogo icone,
                      uint32_t botoes) {
        return Mensagem(titulo, texto, icone, botoes, 0);
    }

    // Shorthands over Mensagem with the OK button.
    void Informa(const std::string& titulo, const std::string& texto) {
        Mensagem(titulo, texto, IconeDialogo::Informacao, BOTAO_OK);
    }
    void Avisa(const std::string& titulo, const std::string& texto) {
        Mensagem(titulo, texto, IconeDialogo::Aviso, BOTAO_OK);
    }
    void MostraErro(const std::string& titulo, const std::string& texto) {
        Mensagem(titulo, texto, IconeDialogo::Erro, BOTAO_OK);
    }
    // A Yes/No question; true for Yes. padrao (BOTAO_SIM or BOTAO_NAO) is the button that Enter
    // presses.
    bool Pergunta(const std::string& titulo, const std::string& texto,
                  uint32_t padrao = BOTAO_SIM) {
        return Mensagem(titulo, texto, IconeDialogo::Pergunta, BOTAO_SIM | BOTAO_NAO, padrao) ==
               BOTAO_SIM;
    }
};
