/*
 * Answers every dialog without a window system: each box is printed to standard error and answered
 * as if closed without a button, and each chooser reports a cancel, so callers take their cancel
 * paths.
 */
#include "ui/dialogos_texto.h"

#include <cstdio>

// Cancel wins over No: a Yes/No/Cancel box answers BOTAO_CANCELAR, while a Yes/No box answers
// BOTAO_NAO, so Pergunta returns false.
uint32_t DialogosTexto::RespostaFechada(uint32_t botoes) {
    if ((botoes & BOTAO_CANCELAR) != 0) return BOTAO_CANCELAR;
    if ((botoes & BOTAO_NAO) != 0) return BOTAO_NAO;
    return BOTAO_OK;
}

uint32_t DialogosTexto::Mensagem(const std::string& titulo, const std::string& texto,
                                 IconeDialogo, uint32_t botoes, uint32_t) {
    std::fprintf(stderr, "%s: %s\n", titulo.c_str(), texto.c_str());
    return RespostaFechada(botoes);
}

bool DialogosTexto::EscolheArquivos(const std::string&, const std::string&, const std::string&,
                                    std::vector<std::string>*) {
    return false;
}

bool DialogosTexto::EscolheArquivo(const std::string&, const std::string&, const std::string&,
                                   bool, std::string*) {
    return false;
}

bool DialogosTexto::EscolhePasta(const std::string&, const std::string&, std::string*) {
    return false;
}

void DialogosTexto::Bipe() {}
