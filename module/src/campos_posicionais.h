// The positional fields of a PDV request, shared by the request checks and the chip-card query.
#pragma once

#include <cstring>

#include "framework/cabecalho_pdv.h"
#include "module/contexto_trn.h"

// The positional fields of a request: the strings of its data from the third on, each read
// only when it ends inside the received bytes. A field that is not there reads as empty.
class CamposPosicionais {
  public:
    // From the start of the data: the first two strings are skipped.
    explicit CamposPosicionais(const ContextoTrn* contexto) : fim_(fim_da_mensagem(contexto)) {
        atual_ = reinterpret_cast<const char*>(contexto->MensagemPdv) + CABECALHO_PDV_TAMANHO;
        proximo();
        proximo();
    }
    // From positional field 1 (campo) on; NULL campo: no field at all.
    CamposPosicionais(const char* campo, const ContextoTrn* contexto)
        : atual_(campo), fim_(fim_da_mensagem(contexto)) {}
    // The current field (or "" when none), and a step to the next.
    const char* proximo() {
        if (atual_ == nullptr || atual_ >= fim_) return "";
        const void* nul = std::memchr(atual_, '\0', size_t(fim_ - atual_));
        if (nul == nullptr) {
            atual_ = nullptr;
            return "";
        }
        const char* campo = atual_;
        atual_ = static_cast<const char*>(nul) + 1;
        return campo;
    }
    // The current field without stepping, or NULL when none.
    const char* atual() const {
        if (atual_ == nullptr || atual_ >= fim_) return nullptr;
        return std::memchr(atual_, '\0', size_t(fim_ - atual_)) != nullptr ? atual_ : nullptr;
    }

  private:
    static const char* fim_da_mensagem(const ContextoTrn* contexto) {
        return reinterpret_cast<const char*>(contexto->MensagemPdv) +
               CabecalhoPdvTamanhoMensagem(contexto->MensagemPdv, contexto->TamanhoMensagem);
    }

    const char* atual_ = nullptr;
    const char* fim_ = nullptr;
};
