// Dialogs for a process without a window system: every box goes to standard error as one line
// "<caption>: <text>" (Windows-1252 bytes as they are) and is answered as a box closed without
// a button; choosers are cancelled; the beep does nothing. The library entry points that show
// no form use it when the calling program has no GUI application.
#pragma once

#include "ui/dialogs.h"

class DialogosTexto : public Dialogs {
  public:
    using Dialogs::Mensagem;
    uint32_t Mensagem(const std::string& titulo, const std::string& texto, IconeDialogo icone,
                      uint32_t botoes, uint32_t padrao) override;
    bool EscolheArquivos(const std::string& titulo, const std::string& pasta,
                         const std::string& filtro, std::vector<std::string>* caminhos) override;
    bool EscolheArquivo(const std::string& titulo, const std::string& pasta,
                        const std::string& filtro, bool salvar, std::string* caminho) override;
    bool EscolhePasta(const std::string& titulo, const std::string& pasta,
                      std::string* caminho) override;
    void Bipe() override;

    // The answer of a box with botoes closed without a button: BOTAO_CANCELAR or BOTAO_NAO,
    // whichever botoes holds, else BOTAO_OK.
    static uint32_t RespostaFechada(uint32_t botoes);
};
