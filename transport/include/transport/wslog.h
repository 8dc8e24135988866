// Log output of the web-service library: formatted lines and raw data handed to the host
// program's log callback, subject to its level hook, and documents masked before they are
// logged.
//
// One callback and one level hook serve the whole process; they are set once at start (by
// WS_Initialize of the web-service core; WS_LogSetOutput here) and only read afterwards. The
// log functions may be called from any thread at once; the callback must allow that.
#pragma once

#include <cstdint>

#include "transport/wsmask.h"

// Log callback: level, tag, length of the text, text (not NUL-terminated for raw data).
typedef void (*WS_LOG_CALLBACK)(uint8_t level, const char* tag, uint16_t length,
                                const char* text);
// Level hook: the current log level; a message of level L is passed when L is at most that.
typedef uint8_t (*WS_LEVEL_HOOK)();

// Tags of the library's log lines.
inline constexpr const char* WS_TAG_WEBSVC = "WEBSVC";
inline constexpr const char* WS_TAG_WEBS_TX = "WEBS-TX";
inline constexpr const char* WS_TAG_WEBS_RX = "WEBS-RX";
inline constexpr const char* WS_TAG_HTTP_TX = "HTTP-TX";
inline constexpr const char* WS_TAG_HTTP_RX = "HTTP-RX";
inline constexpr const char* WS_TAG_HTTP_SRV = "HTTP-SRV";
inline constexpr const char* WS_TAG_HTTP_CLI = "HTTP-CLI";
inline constexpr const char* WS_TAG_MBEDSSL = "MBEDSSL";

// Levels the library logs at.
enum : uint8_t {
    WS_LEVEL_FAILURE = 0,
    WS_LEVEL_STARTUP = 1,    // start-up and TLS errors
    WS_LEVEL_DOCUMENT = 5,   // documents and bodies
    WS_LEVEL_PROGRESS = 7,
    WS_LEVEL_DEBUG = 8,      // pool closing and TLS debug
};

// Level assumed when no hook was given.
constexpr uint8_t WS_LEVEL_NO_HOOK = 99;

// Longest formatted line; longer lines are cut to it.
constexpr int32_t WS_LOG_LINE_MAX = 254;

// Largest piece of a masked document handed to the callback in one call.
constexpr int32_t WS_LOG_PIECE_MAX = 8192;

// Stores the process's callback and level hook (either may be NULL: no output, level 99).
// Called once at start, before any thread logs.
void WS_LogSetOutput(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook);

// 1 when a message of the level reaches the callback now (a callback is set and the level hook
// passes it), else 0.
int32_t WS_LogLevelPasses(uint8_t level);

// A formatted line of at most WS_LOG_LINE_MAX characters, when the level passes.
void WS_Log(uint8_t level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Raw data to the callback unchanged, whatever the level, whenever a callback is set. The
// callback's length is 16 bits: data beyond 65535 bytes is left out.
void WS_LogData(uint8_t level, const char* tag, int32_t length, const void* data);

// A document (XML or JSON), when the level passes and the text is not empty: without a masking
// list (or with an empty one) as WS_LogData; else masked and handed over in pieces of at most
// WS_LOG_PIECE_MAX bytes. When masking fails, the line "Erro mascarando o XML - [n]" (or
// "... o JSON ...") with the length is logged instead, so an unmasked document never is.
void WS_LogXml(uint8_t level, const char* tag, int32_t length, const char* text,
               const WS_MASK* list);
void WS_LogJson(uint8_t level, const char* tag, int32_t length, const char* text,
                const WS_MASK* list);

// A request line and head, when the level passes: without a masking list as WS_LogData; else
// its query values and then its header values masked, handed over in one call; when masking
// fails, "Erro mascarando a URL - [n]" instead.
void WS_LogUrl(uint8_t level, const char* tag, int32_t length, const char* text,
               const WS_MASK* list);
