// Transaction journal: the journal date of an operation's context, and the local time of the
// journal's and the mirror log's records.
#include "stores/journal_context.h"

#include <cstdlib>
#include <cstring>

#include "framework/modroutines.h"
#include "journal_internal.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

// Each thread remembers its last two conversions (one is usually the journal date of the
// operation, the other now): the operations of one second ask for the same ones again and
// again, and a conversion re-reads the time zone under the C library's lock every time.
// A conversion is remembered with the TZ setting it was made under, so a change of the setting
// is seen at once; a change of the system's zone file is seen at the next second.
constexpr size_t kTamFuso = 64;

struct HoraLembrada {
    bool valida = false;
    bool com_fuso = false;       // TZ was set
    int64_t tempo = 0;
    char fuso[kTamFuso] = {};    // the value of TZ
    struct tm hora {};
};

struct MemoriaHoras {
    HoraLembrada horas[2];
    uint32_t proxima = 0;
};

thread_local MemoriaHoras t_horas;

}  // namespace

struct tm* zv_log_hora_local(int64_t tempo, struct tm* hora) {
    const char* tz = std::getenv("TZ");
    const size_t n = tz != nullptr ? strnlen(tz, kTamFuso) : 0;
    const bool lembravel = n < kTamFuso;
    if (lembravel) {
        for (const HoraLembrada& h : t_horas.horas) {
            if (h.valida && h.tempo == tempo && h.com_fuso == (tz != nullptr) &&
                (tz == nullptr || std::memcmp(h.fuso, tz, n + 1) == 0)) {
                *hora = h.hora;
                return hora;
            }
        }
    }
    if (BK_LocalTime64(tempo, hora) == nullptr) return nullptr;
    if (lembravel) {
        HoraLembrada& h = t_horas.horas[t_horas.proxima];
        t_horas.proxima ^= 1U;
        h.valida = true;
        h.com_fuso = tz != nullptr;
        h.tempo = tempo;
        if (tz != nullptr) std::memcpy(h.fuso, tz, n + 1);
        h.hora = *hora;
    }
    return hora;
}

int32_t DefineDataContextoLog(ContextoLog* contexto, int64_t tempo) {
    if (contexto == nullptr) return ZV_EINVAL;
    struct tm data {};
    if (zv_log_hora_local(tempo, &data) == nullptr) return ZV_EINVAL;
    contexto->tempo = tempo;
    contexto->data = data;
    const int ano = data.tm_year + 1900;
    if (ano >= 1000 && ano <= 9999) {
        // "%Y%m%d" of every four-digit year, written without the formatter.
        char* fim = ZV_StrPutDecimal(contexto->data_texto, static_cast<uint32_t>(ano), 4);
        fim = ZV_StrPutDecimal(fim, static_cast<uint32_t>(data.tm_mon + 1), 2);
        *ZV_StrPutDecimal(fim, static_cast<uint32_t>(data.tm_mday), 2) = '\0';
        return ZV_OK;
    }
    if (ZV_TimeFormat(contexto->data_texto, sizeof(contexto->data_texto), "%Y%m%d", &data)[0] ==
        '\0')
        return ZV_EINVAL;
    return ZV_OK;
}
