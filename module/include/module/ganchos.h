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
// Web-service start: 0 or a failure.
int32_t InicializaComunicacaoWebSvc(int32_t max_threads, int32_t modo_simulador);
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

// The requests that the PDV workers hand on, each with its context (the worker keeps its
// holder): the chip-card query, and the confirmations and non-confirmations. Until built they
// answer nothing.
void TrataConsultaChip(ContextoTrn* contexto);
void TrataConfirmacaoPdv(ContextoTrn* contexto);
void TrataNaoConfirmacaoPdv(ContextoTrn* contexto);
void TrataConfirmacaoPendencia(ContextoTrn* contexto);
void TrataNaoConfirmacaoPendencia(ContextoTrn* contexto);

// The host exchange of one context in the calling thread: 0 when a reply was read, 1 no
// answer, 2 another failure. Until it is built it answers 2.
int32_t EnviaRecebeMsgHost(ContextoTrn* contexto);
// Writes the company's EMV table file from its loaded host tables: 0 when written or left as
// it was, else a negative code. Until it is built it answers 0.
struct EmpresaModulo;
int32_t GeraParametrosEmv(EmpresaModulo* empresa);

// The host exchange of one context (a ContextoTrn whose holder it takes over): until it is
// built, it only releases the context.
int32_t TrataMsgHost(void* argumento);
