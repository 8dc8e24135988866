// What the main window keeps to re-read its files when it becomes active again (after one of
// its own dialogs, or after another program): whether its first activation ran, a return that
// came while a command ran, and the boxes a re-read already said.
//
// Tf_relat owns one and runs the re-read itself (Tf_relat::JanelaAtivada); this type only holds
// the state and the dialogs the re-read speaks through.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ui/dialogs.h"

class ReativacaoRelat {
  public:
    // The first activation ran: from then on a return to the window re-reads.
    void MarcaAtivada() { ativada_ = true; }
    bool Ativada() const { return ativada_; }

    // A return while a command ran is remembered and taken once the command ends.
    void Adia() { adiada_ = true; }
    // True once after Adia.
    bool TomaAdiada() {
        const bool adiada = adiada_;
        adiada_ = false;
        return adiada;
    }

    // The dialogs a re-read speaks through: those of the window, except that a box (caption
    // and text) said by an earlier re-read is not said again. Closing a box makes the window
    // active again, which re-reads: a fault on disk is told once, not in a loop. The returned
    // object lives as long as this one and speaks through janela.
    Dialogs& Dialogos(Dialogs& janela);

  private:
    class SemRepeticao : public Dialogs {
      public:
        Dialogs* janela = nullptr;
        std::set<std::string> ditas;  // caption, NUL, text

        uint32_t Mensagem(const std::string& titulo, const std::string& texto, IconeDialogo icone,
                          uint32_t botoes, uint32_t padrao) override;
        bool EscolheArquivos(const std::string& titulo, const std::string& pasta,
                             const std::string& filtro,
                             std::vector<std::string>* caminhos) override {
            return janela->EscolheArquivos(titulo, pasta, filtro, caminhos);
        }
        bool EscolheArquivo(const std::string& titulo, const std::string& pasta,
                            const std::string& filtro, bool salvar,
                            std::string* caminho) override {
            return janela->EscolheArquivo(titulo, pasta, filtro, salvar, caminho);
        }
        bool EscolhePasta(const std::string& titulo, const std::string& pasta,
                          std::string* caminho) override {
            return janela->EscolhePasta(titulo, pasta, caminho);
        }
        void Bipe() override { janela->Bipe(); }
    };

    bool ativada_ = false;
    bool adiada_ = false;
    SemRepeticao dialogos_;
};
