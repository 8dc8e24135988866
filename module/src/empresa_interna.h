// What the company table's files share: the company-code comparison, the request's length and
// the held-message table's test reset.
#pragma once

#include <cstdint>

#include "framework/cabecalho_pdv.h"
#include "module/contexto_trn.h"

// true when the two codes name the same company (8 characters, case-blind).
bool mesma_empresa(const char* a, const char* b);

// The length of the context's request: its header's, never more than the bytes that came, so a
// header that claims more cannot make a copy or a search read past the received message.
inline int32_t tamanho_pedido(const ContextoTrn* contexto) {
    return static_cast<int32_t>(
        CabecalhoPdvTamanhoMensagem(contexto->MensagemPdv, contexto->TamanhoMensagem));
}

// Empties the held-message table and the released list without answering their requests
// (TabelaEmpresasResetForTest).
void esvazia_msg_retidas();
