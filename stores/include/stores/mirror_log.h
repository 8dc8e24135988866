// Mirror log: an append-only export of journal activity.
//
// When "korvo.ini" [EspelhoLog] GeraEspelhoLog is not 0 (read once per process), every record
// the journal inserts or rewrites is also appended, with a header saying what happened, when, to
// which company or group and under which NSU, to the daily file "<folder>/YYYYMMDD.<ext>" of
// the network, under the product folder "/korvo/./espelho.log". The extension is the network
// number ("%03d") for networks 112, 125 and 901, "log" for every other one; the card variant
// writes to "car". Other programs of the switch follow these files, so the record is binding
// byte for byte. Long form (RegistroEspelho):
//   0   2   u16 LE: bytes that follow (66 + payload)
//   2   2   u16 LE 4096
//   4   2   u16 LE operation: 0 insert, 1 rewrite
//   6   2   u16 LE second code of the caller (0 from the journal)
//   8   2   u16 LE network number
//   10  36  local time of writing: nine i32 LE (seconds, minutes, hours, day of month, month
//           0-11, years since 1900, weekday, day of year, daylight-saving flag)
//   46  8   journal date YYYYMMDD; "00000000" when none is given
//   54  8   company code, or group code and two NULs; "********" when none is given
//   62  6   NSU; "000000" when none is given
//   68  n   the main record as stored, then (pieces form) the exported pieces of the
//           complementary record
// Short form: u16 LE 46 + n, u16 second code, u16 first code, the nine i32 of the time, the NSU
// in 6 bytes, then n bytes of data. A payload is at most 2048 bytes; a longer one is refused.
//
// Every append opens the file through the shared file pool, takes its byte-0 lock (as the
// journal does: the service's own lock of the file, in the folder's lock file, which no reader
// of the group can hold off), writes at the end and unlocks. Failures are reported as audit records (the message as
// type 'A', the refused record under the step's type 'A', 'C', 'D', 'E' or 'F') and front-end
// messages under the context "ESPELHO", and returned; they never affect the journal operation.
#pragma once

#include <cstdint>
#include <ctime>

constexpr int32_t ESPELHO_MAX_DADOS = 2048;
constexpr int32_t ESPELHO_CABECALHO_LONGO = 68;
constexpr int32_t ESPELHO_CABECALHO_CURTO = 48;

// Appends the long-form record of registro (tamanho bytes). 0 without writing when the mirror
// is off; ZV_EMSGSIZE (reported) for a record above 2048 bytes; the append's failure.
int32_t GravaEspelhoTransacao(uint16_t operacao, uint16_t codigo, uint16_t rede,
                              const char* data, const char* empresa_grupo, const char* nsu,
                              const void* registro, uint16_t tamanho);

// The same record with the pieces {offsets[i], tamanhos[i]} of complementar appended in order
// (pedacos pieces). The payload, record and pieces, is at most 2048 bytes.
void GravaEspelhoTransacaoPartes(uint16_t operacao, uint16_t codigo, uint16_t rede,
                                 const char* data, const char* empresa_grupo, const char* nsu,
                                 const void* registro, uint16_t tamanho, const void* complementar,
                                 const int32_t* offsets, const int32_t* tamanhos, int32_t pedacos);

// The long form to the file with extension "car", written even when the mirror is off.
int32_t GravaEspelhoCartao(uint16_t operacao, uint16_t codigo, uint16_t rede, const char* data,
                           const char* empresa_grupo, const char* nsu, const void* registro,
                           uint16_t tamanho);

// The short form to the file with extension "log" (GravaEspelhoCurto) or of the network. 0
// without writing when the mirror is off; ZV_EMSGSIZE above 2048 bytes; the append's failure.
int32_t GravaEspelhoCurto(uint16_t codigo1, uint16_t codigo2, const char* nsu, const void* dados,
                          uint16_t tamanho);
int32_t GravaEspelhoCurtoRede(uint16_t codigo1, uint16_t codigo2, const char* nsu,
                              const void* dados, uint16_t tamanho, uint16_t rede);

// Appends tamanho bytes of registro to the file of the day of hora (local time) with the given
// extension. 0 or the failure of the open, lock, seek, write or unlock (each reported).
int32_t InsereLogTransferencia(const uint8_t* registro, int32_t tamanho, const struct tm* hora,
                               const char* extensao);

// A mirror file taken for one record ahead of writing it. The journal takes it while it still
// holds its own file's lock and writes the record after releasing that lock: the records of a
// journal file reach the mirror in the order of the journal's lock (so in NSU order, across
// threads and processes), and building and writing the record keeps no journal file waiting.
struct ZV_POOLFILE;
struct ReservaEspelho {
    int32_t ativa;          // the mirror is on and the record is still to be written
    int32_t result;         // 0: the file is open and locked; else the failure met, reported
    char tipo;              //    with the record under this type and message
    const char* formato;
    ZV_POOLFILE* arquivo;
    int64_t fim;            // the file's end, where the record goes
    struct tm hora;         // time of writing (the file's day and the record's time)
    char extensao[8];
};

// When the mirror is on: the time of writing is taken now, today's file of network rede is
// opened and its byte 0 locked (waiting as the journal's lock does). Always completed by one of
// the two writes below or by LiberaReservaEspelho.
void ReservaEspelhoRede(ReservaEspelho* reserva, uint16_t rede);

// GravaEspelhoTransacaoPartes and GravaEspelhoTransacao into the reserved file, which is then
// unlocked and given back; nothing when the reservation is not active (mirror off).
void GravaEspelhoTransacaoPartesReservado(ReservaEspelho* reserva, uint16_t operacao,
                                          uint16_t codigo, uint16_t rede, const char* data,
                                          const char* empresa_grupo, const char* nsu,
                                          const void* registro, uint16_t tamanho,
                                          const void* complementar, const int32_t* offsets,
                                          const int32_t* tamanhos, int32_t pedacos);
int32_t GravaEspelhoTransacaoReservado(ReservaEspelho* reserva, uint16_t operacao,
                                       uint16_t codigo, uint16_t rede, const char* data,
                                       const char* empresa_grupo, const char* nsu,
                                       const void* registro, uint16_t tamanho);

// Unlocks and gives back a reserved file without writing (nothing for an inactive one).
void LiberaReservaEspelho(ReservaEspelho* reserva);

// The day roll-over check: 1 when the mirror is off; 0 before the next roll-over time (04:00 of
// the day after the last check); else opens and closes today's file of the network (reported on
// failure), sets the next roll-over time and returns the open's result.
int32_t VerificaMudancaDiaLogTransferencia(uint16_t rede);

// Test seams, not for production code. The attempts and pauses of the mirror's opens (10, 50 ms)
// and writes (100, 50 ms); NULL restores them. Returns the previous ones.
struct RetentativasEspelho {
    int32_t abertura_tentativas;
    int32_t abertura_intervalo_ms;
    int32_t escrita_tentativas;
    int32_t escrita_intervalo_ms;
};
RetentativasEspelho DefineRetentativasEspelho(const RetentativasEspelho* novas);
// Forgets the configuration read and the roll-over time, so the next use reads korvo.ini again.
void ReiniciaEspelhoParaTeste();
