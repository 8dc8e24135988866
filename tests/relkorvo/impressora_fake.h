// A printer that keeps what is drawn: jobs of pages of (y, text) lines, with the orientation and
// font it was given. Lines are 10 device units apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "relkorvo/impressora.h"

namespace zvtest {

class ImpressoraFake : public Impressora {
  public:
    using Pagina = std::vector<std::pair<int32_t, std::string>>;
    using Trabalho = std::vector<Pagina>;

    std::vector<Trabalho> trabalhos;
    OrientacaoPagina orientacao = OrientacaoPagina::Retrato;
    std::string fonte;
    int32_t tamanho = 0;
    bool aberto = false;
    bool falha_inicio = false;  // no job can be started (no printer)

    bool BeginDoc() override {
        if (falha_inicio) return false;
        trabalhos.emplace_back(1);
        aberto = true;
        return true;
    }
    void EndDoc() override { aberto = false; }
    void NewPage() override { trabalhos.back().emplace_back(); }
    OrientacaoPagina Orientacao() const override { return orientacao; }
    void DefineOrientacao(OrientacaoPagina o) override { orientacao = o; }
    void DefineFonte(const std::string& nome, int32_t t) override {
        fonte = nome;
        tamanho = t;
    }
    int32_t AlturaLinha() const override { return 10; }
    bool TextOut(int32_t, int32_t y, const std::string& texto) override {
        if (!aberto) return false;
        trabalhos.back().back().emplace_back(y, texto);
        return true;
    }
    // The texts of one page.
    std::vector<std::string> Textos(size_t trabalho, size_t pagina) const {
        std::vector<std::string> textos;
        for (const auto& [y, t] : trabalhos.at(trabalho).at(pagina)) textos.push_back(t);
        return textos;
    }
};

}  // namespace zvtest
