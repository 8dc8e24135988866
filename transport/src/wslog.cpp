// Log output of the web-service library over the host program's callback and level hook.
#include "transport/wslog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/memory.h"
#include "transport/wsmask.h"

namespace {

// While this is null, every log call drops its message and level_passes is false whatever the hook
// says.
std::atomic<WS_LOG_CALLBACK> g_callback{nullptr};
std::atomic<WS_LEVEL_HOOK> g_hook{nullptr};

// A message of this level reaches the callback now.
bool level_passes(uint8_t level) {
    if (g_callback.load(std::memory_order_acquire) == nullptr) return false;
    const WS_LEVEL_HOOK hook = g_hook.load(std::memory_order_acquire);
    // Without a hook, WS_LEVEL_NO_HOOK is the threshold. A message passes when its level number is
    // at most the current one.
    const uint8_t current = hook != nullptr ? hook() : WS_LEVEL_NO_HOOK;
    return level <= current;
}

bool empty_list(const WS_MASK* list) {
    // A mask list ends at the first entry whose Nome is null, so a list whose first entry has none
    // masks nothing.
    return list == nullptr || list->Nome == nullptr;
}

// Hands a masked copy to the callback in pieces of at most WS_LOG_PIECE_MAX bytes.
void log_pieces(uint8_t level, const char* tag, int32_t length, const char* text) {
    const WS_LOG_CALLBACK callback = g_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    // Example: with a piece size of 1000, a length of 2500 goes out as 1000, 1000 and 500 bytes.
    // This keeps each piece within the callback's 16-bit length.
    for (int32_t offset = 0; offset < length; offset += WS_LOG_PIECE_MAX) {
        const int32_t piece = length - offset < WS_LOG_PIECE_MAX ? length - offset
                                                                 : WS_LOG_PIECE_MAX;
        callback(level, tag, static_cast<uint16_t>(piece), text + offset);
    }
}

using Masker = char* (*)(int32_t, const char*, const WS_MASK*);

void log_document(uint8_t level, const char* tag, int32_t length, const char* text,
                  const WS_MASK* list, Masker mask, const char* failure) {
    // The level is checked before masking, so a silenced level costs no masked copy.
    if (!level_passes(level) || text == nullptr || length <= 0) return;
    if (empty_list(list)) {
        WS_LogData(level, tag, length, text);
        return;
    }
    // The masked copy has the same length as text, because masking only overwrites bytes with '*'.
    // That is why length is still valid for it.
    char* masked = mask(length, text, list);
    if (masked == nullptr) {
        // The failure message takes the document length as its only %d argument.
        WS_Log(level, tag, failure, length);
        return;
    }
    log_pieces(level, tag, length, masked);
    ZV_MemFree(masked);
}

}  // namespace

void WS_LogSetOutput(WS_LOG_CALLBACK callback, WS_LEVEL_HOOK hook) {
    // The hook is stored before the callback. level_passes loads the callback first, so a thread
    // that sees the new callback also sees its hook.
    g_hook.store(hook, std::memory_order_release);
    g_callback.store(callback, std::memory_order_release);
}

int32_t WS_LogLevelPasses(uint8_t level) { return level_passes(level) ? 1 : 0; }

void WS_Log(uint8_t level, const char* tag, const char* format, ...) {
    if (!level_passes(level)) return;
    char line[WS_LOG_LINE_MAX + 1];
    line[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // A failed format or a cut line counts what actually stands in the area.
    const size_t length = written >= 0 && written <= WS_LOG_LINE_MAX
                              ? static_cast<size_t>(written)
                              : std::strlen(line);
    const WS_LOG_CALLBACK callback = g_callback.load(std::memory_order_acquire);
    // The callback is loaded again because it may have been cleared since level_passes ran.
    if (callback != nullptr) callback(level, tag, static_cast<uint16_t>(length), line);
}

void WS_LogData(uint8_t level, const char* tag, int32_t length, const void* data) {
    const WS_LOG_CALLBACK callback = g_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    // The callback takes a 16-bit length, so data is clamped rather than split. For example, 70000
    // bytes are sent as 65535 and a negative length as 0.
    const int32_t count = length < 0 ? 0 : length > 0xFFFF ? 0xFFFF : length;
    callback(level, tag, static_cast<uint16_t>(count), static_cast<const char*>(data));
}

void WS_LogXml(uint8_t level, const char* tag, int32_t length, const char* text,
               const WS_MASK* list) {
    log_document(level, tag, length, text, list, WS_MaskXml, "Erro mascarando o XML - [%d]");
}

void WS_LogJson(uint8_t level, const char* tag, int32_t length, const char* text,
                const WS_MASK* list) {
    log_document(level, tag, length, text, list, WS_MaskJson, "Erro mascarando o JSON - [%d]");
}

void WS_LogUrl(uint8_t level, const char* tag, int32_t length, const char* text,
               const WS_MASK* list) {
    if (!level_passes(level)) return;
    if (empty_list(list)) {
        WS_LogData(level, tag, length, text);
        return;
    }
    // URLs are masked in two passes: query parameters first, then header-style "name:" values. The
    // second pass runs over the first pass's output, so it catches names of both kinds.
    char* query = WS_MaskQuery(length, text, list);
    char* masked = query != nullptr ? WS_MaskHeaders(length, query, list) : nullptr;
    ZV_MemFree(query);
    if (masked == nullptr) {
        WS_Log(level, tag, "Erro mascarando a URL - [%d]", length);
        return;
    }
    // Both passes keep the text length, so the original length still describes the masked text.
    WS_LogData(level, tag, length, masked);
    ZV_MemFree(masked);
}
