// The description of the Vessa transaction module that its entry point hands to the framework.
#include "module/descricao.h"

#ifndef KORVO_COMMIT_ID
// Used when the build defines no commit.
#define KORVO_COMMIT_ID "000000000000"
#endif

namespace {

// Two levels of macro make the argument expand before it is stringized: KORVO_TEXT(__GNUC__) gives
// "12" under GCC 12, not "__GNUC__".
#define KORVO_TEXT_(x) #x
#define KORVO_TEXT(x) KORVO_TEXT_(x)

#if defined(__x86_64__)
constexpr const char* kArchitecture = "x86-64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "arm64";
#elif defined(__i386__)
constexpr const char* kArchitecture = "x86-32";
#else
constexpr const char* kArchitecture = "unknown";
#endif

#if defined(__clang__)
constexpr const char* kToolchain = "clang-" KORVO_TEXT(__clang_major__);
#elif defined(__GNUC__)
constexpr const char* kToolchain = "gcc-" KORVO_TEXT(__GNUC__);
#else
constexpr const char* kToolchain = "c++";
#endif

constexpr const char* kMaker = "Korvo Sistemas";

}  // namespace

// meta is reset first, so every field not set here is zero; meta must not be null. argv and trace
// are stored as the pointers given.
void PreencheMetaModulo(ZV_BASICO_META* meta, int32_t argc, char** argv, int32_t* trace) {
    *meta = ZV_BASICO_META{};
    meta->versao = "6.1.4.7";
    meta->descricao = "Modulo Korvo - Vessa";
    meta->tipo_build = "producao";
    meta->commit = KORVO_COMMIT_ID;
    meta->data_build = "20180607";
    meta->arquitetura = kArchitecture;
    meta->sistema = "linux";
    meta->compilador = kToolchain;
    meta->empresa = kMaker;
    meta->copyright = "Copyright (C) Korvo Sistemas";
    meta->marca = kMaker;
    meta->modo_audit = 1;
    meta->reservado = 30;
    meta->argc = argc;
    meta->modulo = NUMERO_MODULO;
    meta->argv = argv;
    meta->trace = trace;
}
