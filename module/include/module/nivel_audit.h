// The module's audit level and its log call.
//
// The level file "config/audit/audit_<module>.ini" ([ControleAudit] 0 = access code, nivel =
// level) may raise the web-service audit level above 5 only when it carries a valid access
// code: the installation's fixed code, or the code of the day. Both come from the
// provisioning file, section [audit-level]:
//   access-code  the fixed code (shipped: 57146)
//   day-code     five integers "wd wm wy ww add" (shipped: "37 101 7 13 9241"); the code of a
//                day is (day * wd + month * wm + year * wy + weekday * ww + add) mod 100000,
//                with day 1-31, month 1-12, the four-digit year and weekday 0 (Sunday) to 6,
//                all of the local date.
#pragma once

#include <cstdint>

// The code of the day for the local date of the calendar time (seconds), or -1 when the
// provisioning setting cannot be read.
int32_t CodigoAcessoDia(int64_t instante);

// The audit level of the module: 5 without a valid access code; else nivel, or 5 when that is
// 4 or less. A missing file, key or wrong code leave 5 without a message.
uint8_t LeNivelAudit(int32_t modulo);

// The level read at start-up (5 until then): the level hook of the web-service library.
uint8_t ObtemNivelAudit();
// Keeps the level ObtemNivelAudit answers.
void DefineNivelAudit(uint8_t nivel);

// Formats the text (cut at 259 characters) and posts it as an audit record and as a front-end
// message, located {"", "RegistraAudit", "nivel_audit", 0}. Returns the front-end post's result.
int32_t RegistraAudit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// RegistraAudit for an error that comes once per request or datagram, which a flood (a disk
// that refuses writes, a host that fails each exchange) repeats at its own pace: the audit has
// each; in the message file the same text is told once an interval with its count
// (EscreveErroResumido, framework/modroutines.h), so the operator's message slots keep room for
// the lines that say how it ends. Returns 0.
int32_t RegistraAuditResumido(const char* format, ...) __attribute__((format(printf, 1, 2)));
