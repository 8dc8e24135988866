// The built-in message table (mensagens_padrao.cpp), shared by the message functions.
#pragma once

#include "linkset/mensagens.h"

struct MensagemPadrao {
    const char* chave;
    const char* texto;
};

extern const MensagemPadrao kMensagensPadrao[kNumeroMensagens];
