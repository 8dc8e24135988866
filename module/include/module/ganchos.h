// The steps of the start-up that the module's other parts fill: each hook is a plain function
// with a default that does nothing (or succeeds) until its part is built.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

// Company table and held-message table; a failure ends the process (exit code 1) inside.
void InicializaTabelaEmpresas();
void InicializaMsgRetidas();
// The day check of the main loop.
void VerificaViradaDia();
// Contingency lists and web-service settings of LeConfiguracoesGerais: true when usable.
bool ConfiguraWebSvcGerais();
// Retry mechanism: true when started.
bool InicializaRetryModulo();

// Worker threads.
int32_t ConsomeFilaDesfaz(void* argumento);
int32_t ConsomeFilaHost(void* argumento);
int32_t Acerta_pendencia(void* argumento);
int32_t TrataPendencias(void* argumento);
struct ContextoTrn;
struct EmpresaModulo;

// The requests that the PDV workers hand on, each with its context (the worker keeps its
// holder): the chip-card query, and the confirmations and non-confirmations. Until built they
// answer nothing.
void TrataConsultaChip(ContextoTrn* contexto);
void TrataConfirmacaoPdv(ContextoTrn* contexto);
void TrataNaoConfirmacaoPdv(ContextoTrn* contexto);
void TrataConfirmacaoPendencia(ContextoTrn* contexto);
void TrataNaoConfirmacaoPendencia(ContextoTrn* contexto);

struct EmpresaModulo;
// Writes the company's EMV table file from its loaded host tables (module/tabela_emv.h).
int32_t GeraParametrosEmv(EmpresaModulo* empresa);
