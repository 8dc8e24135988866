/*
 * Implements the system clock: the runtime's local time, a polling wait and the DD/MM/YYYY date.
 */
#include "ui/relogio.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/thread.h"

ZV_DATETIME RelogioSistema::Agora() {
    ZV_DATETIME agora{};
    ZV_TimeNow(&agora, 0);
    return agora;
}

bool RelogioSistema::Espera(std::chrono::milliseconds limite,
                            const std::function<bool()>& terminou) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        // terminou is tested before the deadline, so a condition already true returns true even
        // with a zero limit.
        if (terminou && terminou()) return true;
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
            fim - std::chrono::steady_clock::now());
        if (falta.count() <= 0) return false;
        // Each sleep is at most 10 ms: with 25 ms left, it sleeps 10, 10, then 5.
        ZV_Sleep(static_cast<int32_t>(std::min<int64_t>(falta.count(), 10)));
    }
}

std::string DataDDMMAAAA(const ZV_DATETIME& data) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d", unsigned{data.day}, unsigned{data.month},
                  int{data.year});
    return texto;
}
