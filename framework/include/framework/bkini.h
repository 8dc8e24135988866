// The product library's layer over the runtime's INI interface and the product-root calls.
//
// Every call forwards its arguments unchanged and returns the callee's result
// (runtime/inifile.h, runtime/path.h, framework/korvo_path.h); the one behaviour of its own is
// that a write with a NULL section does nothing and returns 0.
#pragma once

#include <cstdint>

int32_t BK_IniGetInt(const char* section, const char* key, int32_t fallback, const char* file);
uint32_t BK_IniGetString(const char* section, const char* key, const char* fallback,
                         char* buffer, uint32_t size, const char* file);
int32_t BK_IniGetAproxInt(const char* section, int32_t option, const char* key,
                          int32_t fallback, const char* file);
uint32_t BK_IniGetAproxString(const char* section, int32_t option, const char* key,
                              const char* fallback, char* buffer, uint32_t size,
                              const char* file);

// ZV_InifileWriteString: 1 on success, else 0; with a NULL section nothing is written and the
// result is 0.
int BK_IniWriteString(const char* section, const char* key, const char* value, const char* file);
// Writes value in decimal as BK_IniWriteString writes a text (nothing for a NULL section).
void BK_IniWriteInt(const char* section, const char* key, int32_t value, const char* file);
int BK_IniRemoveKey(const char* section, const char* key, const char* file);
int BK_IniWriteParamString(const char* key, const char* value, const char* file);
uint32_t BK_IniReadParamString(const char* key, const char* fallback, char* buffer,
                               uint32_t size, const char* file);

int32_t BK_WrapPathExists(const char* path);
int32_t BK_WrapKorvoPathChdir(const char* path);
const char* BK_WrapKorvoPath(const char* path);
