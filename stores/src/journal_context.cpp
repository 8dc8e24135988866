// Transaction journal: the journal date of an operation's context.
#include "stores/journal_context.h"

#include "framework/modroutines.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"

int32_t DefineDataContextoLog(ContextoLog* contexto, int64_t tempo) {
    if (contexto == nullptr) return ZV_EINVAL;
    struct tm data {};
    if (BK_LocalTime64(tempo, &data) == nullptr) return ZV_EINVAL;
    contexto->tempo = tempo;
    contexto->data = data;
    if (ZV_TimeFormat(contexto->data_texto, sizeof(contexto->data_texto), "%Y%m%d", &data)[0] ==
        '\0')
        return ZV_EINVAL;
    return ZV_OK;
}
