// A scripted Dialogs for window tests: records every box (caption, text, icon, buttons), file
// and folder choice and beep, and answers from a queue the test fills (default: the first button
// offered; a cancelled choice when no file or folder answer is queued).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace zvtest {

struct CaixaMostrada {
    std::string titulo;
    std::string texto;
    IconeDialogo icone;
    uint32_t botoes;
    uint32_t resposta;
    uint32_t padrao = 0;  // the button Enter presses (0: the toolkit's choice)
};

class DialogsFake : public Dialogs {
  public:
    std::vector<CaixaMostrada> caixas;
    std::vector<std::string> escolhas;  // titles of the file and folder choosers shown
    std::vector<std::string> filtros;   // the file choosers' filters, in the same order
    int bipes = 0;
    std::deque<uint32_t> respostas;            // answers of the next boxes
    std::deque<std::string> arquivos;          // answers of the next choosers ("" cancels)
    std::deque<std::string> pastas;            // answers of the next folder choosers ("" cancels)

    using Dialogs::Mensagem;
    uint32_t Mensagem(const std::string& titulo, const std::string& texto, IconeDialogo icone,
                      uint32_t botoes, uint32_t padrao) override {
        uint32_t resposta = 0;
        if (!respostas.empty()) {
            resposta = respostas.front();
            respostas.pop_front();
        } else {
            for (uint32_t bit = 1; bit != 0 && resposta == 0; bit <<= 1)
                if ((botoes & bit) != 0) resposta = bit;
            if (resposta == 0) resposta = BOTAO_OK;
        }
        caixas.push_back({titulo, texto, icone, botoes, resposta, padrao});
        return resposta;
    }

    // Several files: each answer of listas (an empty list cancels); the title is recorded in
    // escolhas like a single choice.
    std::deque<std::vector<std::string>> listas;
    bool EscolheArquivos(const std::string& titulo, const std::string&, const std::string& filtro,
                         std::vector<std::string>* caminhos) override {
        escolhas.push_back(titulo);
        filtros.push_back(filtro);
        if (listas.empty()) return false;
        *caminhos = listas.front();
        listas.pop_front();
        return !caminhos->empty();
    }

    bool EscolheArquivo(const std::string& titulo, const std::string&, const std::string& filtro,
                        bool, std::string* caminho) override {
        escolhas.push_back(titulo);
        filtros.push_back(filtro);
        if (arquivos.empty() || arquivos.front().empty()) {
            if (!arquivos.empty()) arquivos.pop_front();
            return false;
        }
        *caminho = arquivos.front();
        arquivos.pop_front();
        return true;
    }

    bool EscolhePasta(const std::string& titulo, const std::string&,
                      std::string* caminho) override {
        escolhas.push_back(titulo);
        if (pastas.empty() || pastas.front().empty()) {
            if (!pastas.empty()) pastas.pop_front();
            return false;
        }
        *caminho = pastas.front();
        pastas.pop_front();
        return true;
    }

    void Bipe() override { ++bipes; }
};

}  // namespace zvtest
