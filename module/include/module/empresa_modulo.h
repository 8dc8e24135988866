// The module company table: one entry per company (shop) in the company cache, loaded from the
// company's configuration on first use, opened with the host before its first transaction and
// again after every day turn; the held-message table of the requests that arrive while their
// company's opening runs, and its released list, where the requests of an opening that
// succeeded wait for a PDV worker; the terminal opening and closing requests.
//
// Entries and copies. The live entry lives in the company cache; the cache gives it to one
// thread at a time (a second thread waits; one thread's holds nest), and that hold is the
// entry's lock: every read-and-set and every write of entry fields runs under it. A caller
// that does not hold the entry works on a copy (a context's company, ObtemEmpresa's output):
// its live-entry mark is 0, it borrows the entry's configuration record and holds a reference
// of its own to the host-table snapshot (tabelas_host.h), which LiberaCopiaEmpresa drops.
// Holds are short: never across a host exchange, a PDV send or a queue wait.
//
// Lock order: MutexMsgRetidas is taken only while an entry is held (or with no entry held),
// never an entry while MutexMsgRetidas is held.
#pragma once

#include <cstdint>

struct BK_InfoEmpresa;
struct ContextoTrn;
struct ItemFilaPdv;
struct TabelasHost;

// Company states.
enum : uint8_t {
    EMPRESA_NAO_CARREGADA = 0,  // cache entry created, configuration not read
    EMPRESA_ABERTA = 1,
    EMPRESA_EM_ABERTURA = 3,      // opening in progress: requests are held
    EMPRESA_ABRIR = 5,            // opening needed (new entry, day turned, opening failed)
};

// Opening states (phases of the opening and the table download).
enum : int32_t {
    ABERTURA_SEM_CARGA = 11,      // no table download (or a refused table)
    ABERTURA_CARGA_TABELA = 12,   // table download asked; also while a PDV table load runs
    ABERTURA_TABELAS_RECEBIDAS = 13,
};

inline constexpr int32_t TAM_CODIGO_EMPRESA = 9;       // 8 characters and a NUL
inline constexpr int32_t TAM_ESTABELECIMENTO = 33;     // 32 characters and a NUL
inline constexpr int32_t TAM_CODIGO_VESSA = 16;        // 15 characters and a NUL
inline constexpr int32_t TAM_VERSAO_TABELA_HOST = 9;   // 8 characters and a NUL
inline constexpr int32_t TAM_TEXTO_VERSAO_TABELA = 11; // DDMMYYYY + 2-digit sequence and a NUL

// The company's host-table area: the versions the company holds and its loaded tables.
// Cleared (LimpaTabelasEmpresa) when no valid table file is loaded, which asks for every table.
struct AreaTabelasHost {
    char VersaoBins[TAM_VERSAO_TABELA_HOST];
    char VersaoBandeiras[TAM_VERSAO_TABELA_HOST];
    char VersaoAid[TAM_VERSAO_TABELA_HOST];
    char VersaoChaves[TAM_VERSAO_TABELA_HOST];
    char VersaoTabela[TAM_TEXTO_VERSAO_TABELA];
    // The loaded tables, an immutable snapshot under shared ownership; NULL when none. The
    // live entry and every copy hold a reference of their own.
    TabelasHost* Carregadas;
};

// The entry of the module company table (also the form of its copies).
struct EmpresaModulo {
    char Codigo[TAM_CODIGO_EMPRESA];  // the key
    uint8_t Estado;                   // EMPRESA_*
    BK_InfoEmpresa* Configuracao;     // owned by the live entry; copies borrow it
    char CodigoEstabelecimento[TAM_ESTABELECIMENTO];  // right-aligned, '0'-filled
    char CodigoVessa[TAM_CODIGO_VESSA];
    int8_t HabilitaTicketReduzido;
    int32_t CreditoVista;
    int32_t ParceladoJurosEmissor;
    int32_t ParceladoJurosEstabelecimento;
    int32_t Cancelamento;
    int32_t NumeroParcelas;
    int32_t DebitoVista;
    int32_t DebitoCancelamento;
    AreaTabelasHost Tabelas;
    int32_t EstadoAbertura;  // ABERTURA_* (10 to 14)
    int32_t CargaTabela;     // 1 while a PDV table load runs
    int8_t BandeiraPadraoHabilitada;
    uint8_t Multibandeira;   // 1 when a multibandeira.ini exists for the company
    int32_t InfoCvmPDV;
    char AplicacaoEmv[3];    // "06", "08", "04" or ""
    int32_t EntradaViva;     // 1 in the table's own entry, 0 in every copy
};

// Business-day states.
enum : int32_t {
    DIA_DESCONHECIDO = 0,
    DIA_ANTES_DA_VIRADA = 1,  // before 02:00:00
    DIA_DEPOIS_DA_VIRADA = 2,
};

inline constexpr int32_t MSG_RETIDAS_INICIAL = 500;  // held-message slots at start and per growth

// ---- Set-up (start-up step 11) --------------------------------------------------------------

// The company cache with entries of sizeof(EmpresaModulo), network 265; a failure logs "ERRO:
// Inicializa tabela de empresas" and ends the process with exit code 1.
void InicializaTabelaEmpresas();
// The held-message table of 500 slots; a failure logs "Falha ao tentar alocar memoria [5]" and
// ends the process with exit code 1.
void InicializaMsgRetidas();

// ---- Entries and copies ---------------------------------------------------------------------

// 1 when the company's entry is usable (loaded from its configuration; loaded here when its
// state is 0, and removed from the cache when that fails), with a copy of it in copia when
// given; 0 otherwise. copia is a copy: zero-filled or one of an earlier call (its snapshot
// reference is dropped first).
int32_t ObtemEmpresa(const char* codigo, EmpresaModulo* copia);

// Loads the live entry (held) of the code from its configuration record file: state 5 when
// loaded. 1 when loaded, 0 otherwise ("Inexiste arquivo de configuracao de empresa: <file>"
// when the file is missing, in the audit each time and in the message file once an interval
// whatever the code, EscreveErroResumidoDetalhe; "Erro ao abrir empresa %s." when it cannot be
// read); a copy is refused ("Uso incorreto de funcao!").
int32_t AcrescentaEmpresaTabela(const char* codigo, EmpresaModulo* entrada);
// Copies the code into the live entry (held) and reads its settings. 1 when read, 0 otherwise
// ("Erro ao ler configuracao da empresa %s."); a copy is refused.
int32_t AbreEmpresa(const char* codigo, EmpresaModulo* entrada);

// Write the value into the live entry and, when a copy is given, into the copy too.
void AlteraEstadoEmpresa(uint8_t estado, EmpresaModulo* empresa);
void AlteraEstadoAbertura(int32_t estado_abertura, EmpresaModulo* empresa);
// Under the entry hold: 1 when the opening state equals valor; otherwise sets it to novo
// (entry and copy) and answers 0. 0 also when the entry cannot be reached.
int32_t TestaEstadoAbertura(int32_t valor, int32_t novo, EmpresaModulo* empresa);
// Under the entry hold: 1 when it changed the table-load flag to valor, 0 when the flag
// already held it (or the entry cannot be reached).
int32_t MarcaCargaTabela(int32_t valor, EmpresaModulo* empresa);
// One opening per company at a time. Under the entry hold: when the company's state is 5 (an
// opening is needed and none runs) it becomes 3 (entry and copy) and 1 is answered: the caller
// runs the opening, and every other request finds it running and waits for its outcome
// (RetemMsgAbertura). Otherwise the copy takes the entry's state and 0 is answered (0 also when
// the entry cannot be reached).
int32_t ReservaAbertura(EmpresaModulo* empresa);

// Entry access. PegaPonteiroEmpresa leaves a live entry in place (0); replaces a copy by the
// live entry of its code, held (1); -1 for a NULL pointer ("ERRO!! Ponteiro nulo sendo
// fornecido" located "PegaPonteiroEmpresa") or when the entry cannot be reached (then *empresa
// is unchanged). LiberaPonteiroEmpresa ends the access: when copia is given and is not the live
// entry, the whole live entry is copied into it (CopiaEmpresa); when referencia is 1, the hold
// is given back and *empresa becomes copia.
int32_t PegaPonteiroEmpresa(EmpresaModulo** empresa);
void LiberaPonteiroEmpresa(EmpresaModulo** empresa, EmpresaModulo* copia, int32_t referencia);

// Copies every field of origem into destino (a copy: live-entry mark 0): destino drops its
// own snapshot reference and takes one on origem's. origem is the live entry (held) or a copy.
void CopiaEmpresa(EmpresaModulo* destino, const EmpresaModulo* origem);
// Drops the copy's snapshot reference and zero-fills it. NULL and the live entry are ignored.
void LiberaCopiaEmpresa(EmpresaModulo* copia);

// ---- Openings ---------------------------------------------------------------------------------

// Opens the context's company with the host (record kind 1, company state 3, journal insert,
// message type 0, the opening exchange in the calling thread). 1 when the exchange succeeded;
// 0 when the insert ("Erro InsereLog - SolicitaAbertura") or the exchange failed (a reply the
// host queue could not take, TROCA_NAO_ENTREGUE, included), after
// RecusaMsgRetidas ended the opening. A failed exchange leaves the opening's record failed
// (state 5, response code "99"; "Erro GravaLog - TrataComunicacaoHostTimeoutAbertura" when it
// cannot be rewritten), not in progress.
int32_t SolicitaAbertura(ContextoTrn* contexto);
// For a context whose company copy is in state 5: unless another request already reserved the
// opening (ReservaAbertura; the context's company then takes the state it found), loads the
// host tables (or creates the table folder) and runs SolicitaAbertura on a copy of the context;
// the copy's company comes back into the context. "Falha na memoria ao tratar abertura." when
// no copy can be made, and the reservation ends as a failed opening (RecusaMsgRetidas).
void VerificaAberturaPendente(ContextoTrn* contexto);
// The terminal opening (sub-codes 1 and 3) and closing (2 and 4) requests.
void TrataAberturaTerminal(ContextoTrn* contexto);
void TrataFechamentoTerminal(ContextoTrn* contexto);

// Test seam: the opening's host exchange (NULL: EnviaRecebeMsgHost). It answers 0 when the
// exchange was made; the reply's handling ends the opening with LiberaMsgRetidas or
// RecusaMsgRetidas. Returns the previous one.
typedef int32_t (*TrocaAberturaFn)(ContextoTrn* contexto);
TrocaAberturaFn DefineTrocaAbertura(TrocaAberturaFn rotina);

// ---- Day turn ---------------------------------------------------------------------------------

// The day check of the main loop: compares the local time "%H%M%S" with "020000"; the first
// time after 02:00:00 of each day turns it (ViraDiaEmpresas); a start after 02:00 waits for the
// next 02:00.
void VerificaViradaDia();
// Every live entry -> state 5, then RecusaTodasMsgRetidas.
void ViraDiaEmpresas();
// The business-day state; DefineEstadoDia is a test seam (a start anew with 0).
int32_t EstadoDia();
void DefineEstadoDia(int32_t estado);

// ---- Held messages ----------------------------------------------------------------------------

// Holds a copy of the context's request until its company's opening ends; a request of the
// same company and terminal replaces the one held. 1 when held (or, when the opening already
// ended, released to be handled again, as LiberaMsgRetidas does); 0 when it could not be held
// ("Falha ao tentar alocar memoria [6]" when the table cannot grow).
int32_t RetemMsgAbertura(ContextoTrn* contexto);
// End of an opening with success: company state 1; each held request of the company (in
// arrival order) is copied into a buffer of its own (at least 2048 bytes, as the reader's)
// and put on the released list without waiting, and a PDV worker is woken for it
// (leitor_pdv.h): the workers take released requests before those on FilaPdv, in release
// order. The list holds at most CAPACIDADE_FILA requests; past that, "Estouro da fila de
// tratamentos limitada a %d itens" and the request is answered "Servico indisp.".
void LiberaMsgRetidas(EmpresaModulo* empresa);
// End of an opening with failure: company state 5; each held request of the company is
// answered "Servico indisp.".
void RecusaMsgRetidas(EmpresaModulo* empresa);
// Every held request is answered "Servico indisp." and the table emptied.
void RecusaTodasMsgRetidas();
// Each held request whose company's exchange time-out (TimeoutTrocaHost, module/troca_host.h)
// has passed since it was held is answered "Servico indisp." and leaves the table: no request
// waits for an opening longer than the PDV waits for its answer. Run by the main loop once a
// second.
void RecusaMsgRetidasVencidas();
// The end, before FilaPdv closes: from now on a request an opening releases (LiberaMsgRetidas)
// is answered "Servico indisp." instead of going on the released list, since the PDV workers
// that take it are about to end; those already on the list are still taken by the workers.
// The requests still held are answered by RecusaTodasMsgRetidas once the workers ended.
void FechaLiberacaoMsgRetidas();
// The number of held requests (all companies when codigo is NULL).
int32_t QuantidadeMsgRetidas(const char* codigo);
// The PDV worker's take from the released list: 1 with the oldest released request in *item
// (its buffer is the caller's then), 0 when none waits. Never waits.
int32_t TiraMsgLiberada(ItemFilaPdv* item);

// Test seam: the allocation of the buffer a released request is put on the released list in
// (NULL: ZV_MemAlloc). A failure pauses and is tried again a few times; then the request is
// answered "Servico indisp.". Returns the previous one.
typedef void* (*AlocaMsgLiberadaFn)(uint32_t tamanho);
AlocaMsgLiberadaFn DefineAlocacaoMsgLiberada(AlocaMsgLiberadaFn rotina);

// ---- Multi-brand and folders ------------------------------------------------------------------

// Sets the multi-brand flag ("/korvo/config/empresas/%.8s/multibandeira.ini" or else
// "/korvo/config/multibandeira.ini") and pushes the company's BIN list to the PDV (reply code
// 0, sub-code 254, company at offset 20, field 'y' "1;2;3;", the BIN entries or the empty list).
void CarregaMultibandeira(EmpresaModulo* empresa);
// Creates "/korvo/config/vessa/%.8s" when missing. The folder call's result.
int32_t CriaPastaEmpresa(const char* codigo);

// Test seam: frees what every entry owns, destroys the company cache, drops the held and the
// released requests unanswered, forgets the business-day state and puts the seams back. Not
// for production code.
void TabelaEmpresasResetForTest();
