// INI wrappers: the product library's layer over the runtime's INI and product-root calls.
#include "framework/bkini.h"

#include "framework/korvo_path.h"
#include "runtime/inifile.h"
#include "runtime/path.h"

// The runtime's result is passed back unchanged.
int32_t BK_IniGetInt(const char* section, const char* key, int32_t fallback, const char* file) {
    return ZV_InifileGetInt(section, key, fallback, file);
}

uint32_t BK_IniGetString(const char* section, const char* key, const char* fallback,
                         char* buffer, uint32_t size, const char* file) {
    return ZV_InifileGetString(section, key, fallback, buffer, size, file);
}

int32_t BK_IniGetAproxInt(const char* section, int32_t option, const char* key,
                          int32_t fallback, const char* file) {
    return ZV_InifileGetAproxInt(section, option, key, fallback, file);
}

uint32_t BK_IniGetAproxString(const char* section, int32_t option, const char* key,
                              const char* fallback, char* buffer, uint32_t size,
                              const char* file) {
    return ZV_InifileGetAproxString(section, option, key, fallback, buffer, size, file);
}

// With a null section, the runtime is not called and 0 is returned. Otherwise the runtime's
// boolean result is mapped to 1 or 0.
int BK_IniWriteString(const char* section, const char* key, const char* value, const char* file) {
    if (section == nullptr) return 0;
    return ZV_InifileWriteString(section, key, value, file) ? 1 : 0;
}

// A null section is ignored, and no result is reported either way.
void BK_IniWriteInt(const char* section, const char* key, int32_t value, const char* file) {
    if (section == nullptr) return;
    ZV_InifileWriteInt(section, key, value, file);
}

// Unlike the two write calls, this does not check for a null section before calling the runtime.
int BK_IniRemoveKey(const char* section, const char* key, const char* file) {
    return ZV_InifileRemoveKey(section, key, file) ? 1 : 0;
}

// The param variants take no section and pass the key straight to the runtime's param calls.
int BK_IniWriteParamString(const char* key, const char* value, const char* file) {
    return ZV_InifileWriteParamString(key, value, file) ? 1 : 0;
}

uint32_t BK_IniReadParamString(const char* key, const char* fallback, char* buffer,
                               uint32_t size, const char* file) {
    return ZV_InifileReadParamString(key, fallback, buffer, size, file);
}

// These three wrappers forward their path unchanged and return what the callee returns.
int32_t BK_WrapPathExists(const char* path) { return ZV_PathExists(path); }

int32_t BK_WrapKorvoPathChdir(const char* path) { return BK_KorvoPathChdir(path); }

const char* BK_WrapKorvoPath(const char* path) { return BK_KorvoPath(path); }
