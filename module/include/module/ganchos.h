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
// holder): the confirmations and non-confirmations, which answer nothing
// (module/desfazimento.h). (The chip-card query is module/consulta_chip.h.)
void TrataConfirmacaoPdv(ContextoTrn* contexto);
void TrataNaoConfirmacaoPdv(ContextoTrn* contexto);
void TrataConfirmacaoPendencia(ContextoTrn* contexto);
void TrataNaoConfirmacaoPendencia(ContextoTrn* contexto);

struct DadosPedido;
struct RegistroTrn;
// The reversal side that the host-reply worker hands over to: the failed exchange of an
// authorisation, completion advice, cancellation, status query or table request (the record
// rewritten and the PDV answered), and a reversal for the retry mechanism (0 when stored);
// module/desfazimento.h.
void TrataComunicacaoHostErro(const uint8_t* mensagem, RegistroTrn* registro, uint8_t* complementar,
                              const char* texto_resposta, DadosPedido* dados);
int32_t AdicionaMecanismoRetry(uint8_t tipo, RegistroTrn* registro, EmpresaModulo* empresa);

struct EmpresaModulo;
// Writes the company's EMV table file from its loaded host tables (module/tabela_emv.h).
int32_t GeraParametrosEmv(EmpresaModulo* empresa);
