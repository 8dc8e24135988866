// The description of the Vessa transaction module that its entry point hands to the framework.
#pragma once

#include <cstdint>

#include "framework/module_startup.h"

// The module's number.
inline constexpr int32_t NUMERO_MODULO = 265;

// Fills meta with the module's description: version "6.1.4.7", "Modulo Korvo - Vessa", build
// kind "producao", the build's source-revision id, build date "20180607", this build's
// architecture and system, its toolchain, the maker's texts, audit mode 1, reserved 30, the
// arguments, module number 265 and the trace switch (borrowed; may be NULL).
void PreencheMetaModulo(ZV_BASICO_META* meta, int32_t argc, char** argv, int32_t* trace);
