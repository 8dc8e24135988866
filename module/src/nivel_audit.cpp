// The module's audit level and its log call.
#include "module/nivel_audit.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/provisioning.h"
#include "runtime/inifile.h"
#include "runtime/text.h"

namespace {

// The level used when the audit file's code is not accepted or its level lies outside 5 to 255. It
// is also the starting value of g_nivel, so ObtemNivelAudit returns it until DefineNivelAudit is
// called.
constexpr uint8_t kNivelPadrao = 5;
constexpr size_t kTextoAudit = 260;  // 259 characters and the NUL

std::atomic<uint8_t> g_nivel{kNivelPadrao};

// The fixed access code of the provisioning file, or -1 when it cannot be read.
int64_t codigo_fixo() {
    char texto[32];
    if (ZV_ProvisionGetText("audit-level", "access-code", texto, sizeof texto) != 0) return -1;
    long long valor = 0;
    int usados = 0;
    // The whole text must be one integer. %n records where parsing stopped, so "12x" or "12 " is
    // refused rather than read as 12.
    if (std::sscanf(texto, "%lld%n", &valor, &usados) != 1 || texto[usados] != '\0') return -1;
    return valor;
}

}  // namespace

// Reads five integer weights and refuses any trailing text. It weighs the local date's day, month
// (1 to 12), full year and weekday (0 is Sunday), then adds the last value. The sum is folded into
// 0..99999 even when it is negative: a sum of -7 gives ((-7 % 100000) + 100000) % 100000 = 99993.
// Returns -1 when the weights or the local time cannot be had.
int32_t CodigoAcessoDia(int64_t instante) {
    char texto[96];
    if (ZV_ProvisionGetText("audit-level", "day-code", texto, sizeof texto) != 0) return -1;
    long long peso_dia = 0, peso_mes = 0, peso_ano = 0, peso_semana = 0, soma = 0;
    int usados = 0;
    if (std::sscanf(texto, "%lld %lld %lld %lld %lld%n", &peso_dia, &peso_mes, &peso_ano,
                    &peso_semana, &soma, &usados) != 5 ||
        texto[usados] != '\0')
        return -1;
    struct tm data {};
    if (BK_LocalTime64(instante, &data) == nullptr) return -1;
    const long long codigo = data.tm_mday * peso_dia + (data.tm_mon + 1) * peso_mes +
                             (data.tm_year + 1900) * peso_ano + data.tm_wday * peso_semana + soma;
    return static_cast<int32_t>(((codigo % 100000) + 100000) % 100000);
}

// Module 7 reads audit_007.ini. The file's code must equal either the fixed code or today's day
// code. Both of those read -1 when unavailable, and the codigo >= 0 test stops that -1 from
// matching a missing code.
uint8_t LeNivelAudit(int32_t modulo) {
    char caminho[64];
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/audit/audit_%03d.ini", modulo);
    const char* arquivo = BK_KorvoPath(caminho);
    // A missing code reads as -1, which no valid code equals.
    const int32_t codigo = ZV_InifileGetInt("ControleAudit", "0", -1, arquivo);
    const int64_t fixo = codigo_fixo();
    const int32_t do_dia = CodigoAcessoDia(BK_Time64());
    const bool valido = codigo >= 0 && (codigo == fixo || codigo == do_dia);
    if (!valido) return kNivelPadrao;
    const int32_t nivel = ZV_InifileGetInt("ControleAudit", "nivel", kNivelPadrao, arquivo);
    // Values of 4 and below are refused as well as values too large for uint8_t, so an accepted
    // level is never below the default.
    if (nivel <= 4 || nivel > 255) return kNivelPadrao;
    return static_cast<uint8_t>(nivel);
}

uint8_t ObtemNivelAudit() {
    return g_nivel.load();
}

void DefineNivelAudit(uint8_t nivel) {
    g_nivel.store(nivel);
}

namespace {

// RegistraAudit's text and location; resumido sends it through the summary of repeated errors.
int32_t registra(bool resumido, const char* format, va_list argumentos) {
    // The formatted text is bounded by kTextoAudit. EscreveErroResumido takes the summarised path,
    // EscreveMensagemLocal the direct one, and each receives the same fixed origin.
    char texto[kTextoAudit];
    ZV_StrVPrintf(texto, sizeof texto, format, argumentos);
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, "", "RegistraAudit", "nivel_audit", 0);
    return resumido ? EscreveErroResumido(&origem, texto) : EscreveMensagemLocal(&origem, texto);
}

}  // namespace

int32_t RegistraAudit(const char* format, ...) {
    va_list argumentos;
    va_start(argumentos, format);
    const int32_t rc = registra(false, format, argumentos);
    va_end(argumentos);
    return rc;
}

int32_t RegistraAuditResumido(const char* format, ...) {
    va_list argumentos;
    va_start(argumentos, format);
    const int32_t rc = registra(true, format, argumentos);
    va_end(argumentos);
    return rc;
}
