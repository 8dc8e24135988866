// Pending reversals: the file "/korvo/config/vessa/vessa_pendencias.dat" lists transactions to
// be reversed at the host, one INI section "<company>_<NSU>" per entry with, in this order, the
// keys DATA_KORVO (journal date MMDD), NRO_ENVIOS (sends so far) and TM_ULT_TRANSM (time of the
// last send, seconds since 1970). The keys are read by position: the value of the section's
// first line behind as many characters as "DATA_KORVO=" has is the date, and so on; a missing
// line reads as empty (0 sends, time 0, so the entry is due at once).
//
// A thread (TrataPendencias, started by the module's entry) walks the file every 5 seconds and
// resends each due entry as a reversal. An entry keeps the schedule a retry file of the module
// would (module/arquivos_retry.h, the settings of rudozovu.ini): it is due when the wait that
// follows its last send is over (the cycle interval, or within a cycle of several attempts the
// company's operator time-out: IntervaloTentativa), and it is given up once it had as many sends
// as a retry file has attempts (cycles times attempts per cycle; 3 by default, an hour apart),
// so a host that stays out of reach does not end a reversal sooner here than in the folder. The
// entry goes when the host took it, when its record cannot be reversed, or at the pass after its
// last failed send, when its record is set to 86 and the message file names its company, NSU
// and amount (AbandonaEstorno, module/desfazimento.h). The file is filled from outside, and the
// module adds the reversals its retry folder could not take (AdicionaMecanismoRetry). A send
// time out of range (before 1970 or after now, as a damaged file may hold) makes the entry due;
// one that cannot be read as a decimal number counts as 0, never sent.
//
// A send counts as taken only when the exchange answered, the response code is "00" and the
// reply text begins neither "TECH" nor "DECL", as for the host-reply worker; anything else is a
// failed send. Entries whose company, NSU or date cannot name a journal record are left alone.
#pragma once

#include <cstdint>

inline constexpr uint32_t TAM_BUFFER_PENDENCIAS = 64001;

struct EntradaPendencia {
    char Empresa[9];
    char Nsu[7];
    char Data[5];
    uint16_t Envios;  // NRO_ENVIOS, read up to 65535
    int64_t UltimoEnvio;
};

// Thread routine: pauses 30 s, then a pass (VarreTabPend) every 5 s until the stop flag is set.
// 0.
int32_t TrataPendencias(void* argumento);
// One pass over the file with a work buffer of TAM_BUFFER_PENDENCIAS bytes.
void VarreTabPend(char* buffer);
// The entry of the section; 1 when its name is "<company 8>_<NSU 6>", else 0. Section names
// are case-blind (the INI writer makes a new header lower case): the company code is taken
// upper case, as the company table and the journal key it.
int32_t LeEntradaPendencia(const char* secao, EntradaPendencia* entrada);
// 1 when the entry's record still owes its reversal (DeveEstorno: 89, 90 or 91, read under the
// record's lock) and no retry file carries it, and a reversal was sent, whatever its outcome
// (taken: the section goes; else its sends are counted); 0 otherwise, nothing sent (the pass
// then removes the entry: a settled record's entry goes unsent).
int32_t ReenviaPendencia(const EntradaPendencia* entrada);
// NRO_ENVIOS = sends + 1, TM_ULT_TRANSM = now.
void IncrementaEnviosPendencia(const EntradaPendencia* entrada);
// Removes the section of the company and NSU.
void RemovePendencia(const char* empresa, const char* nsu);
// 1 when the section holds keys, else 0.
int32_t ExistePendencia(const char* empresa, const char* nsu);
// Unless the section exists: DATA_KORVO = data, NRO_ENVIOS "0", TM_ULT_TRANSM = ultimo_envio
// (seconds since 1970 the first wait counts from; 0 makes the entry due at once). 1 when the
// entry is in the file (written now or before), 0 when it could not be written.
int32_t AdicionaPendencia(const char* empresa, const char* nsu, const char* data,
                          int64_t ultimo_envio);

// Test seams: the thread's pause (NULL: ZV_Sleep) and a stop of the thread apart from the
// process's stop flag. Each returns the previous value.
typedef void (*PausaPendencias)(int32_t milissegundos);
PausaPendencias DefinePausaPendencias(PausaPendencias pausa);
bool DefineFimPendencias(bool fim);
