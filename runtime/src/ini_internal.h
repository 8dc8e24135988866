// Private to the INI components: what the lexer, the rewriter, the backends and the interface
// share.
#pragma once

#include <cstdint>

#include "runtime/file.h"
#include "runtime/ini_lexer.h"
#include "runtime/inifile.h"
#include "runtime/trace.h"

// Opens path the way every INI read does: an existing file, for reading, without a layer.
// Returns the open result (ZV_ENOENT for a missing file).
int32_t zv_ini_open_for_read(ZV_FILE* file, const char* path);

// Parses the open file object from its current position with ZV_IniParseFile.
int32_t zv_ini_parse_open_file(ZV_FILE* file, ZV_INI_CALLBACK* callback, const char* path,
                               uint32_t flags);

// The backends. The cache backend is referenced weakly: the interface serves every file
// through the direct backend while no cache backend is linked into the program.
extern const ZV_INIFILE_OPS zv_inifile_direct_backend;
extern const ZV_INIFILE_OPS zv_inifile_cache_backend __attribute__((weak));

// Pushes a trace context "zvpr/inifile" naming one operation for the life of the scope, so
// that failures traced by the file layer below carry it.
class IniTraceScope {
public:
    explicit IniTraceScope(const char* function, const char* file = __builtin_FILE(),
                           int32_t line = __builtin_LINE())
        : record_{ZV_TraceTagSrc(), nullptr, "zvpr/inifile", function, file, line},
          pushed_(ZV_TraceContextPush(&record_) == 0) {}
    ~IniTraceScope() {
        if (pushed_) ZV_TraceContextPop();
    }
    IniTraceScope(const IniTraceScope&) = delete;
    IniTraceScope& operator=(const IniTraceScope&) = delete;

private:
    ZV_TRACEMSG_SRC record_;
    bool pushed_;
};
