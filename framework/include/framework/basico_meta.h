// The module-description record: what a module tells the framework about itself at start-up.
// main fills it on its stack and hands it, with its size, to the module start-up and, last, to
// the PDV queues (framework/pdvqueue.h). An in-memory record (it never goes to a file or a wire):
// seventeen fields, four bytes each on the 32-bit build; the size a caller passes is the record's
// size in this build.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZV_BASICO_META {
    const char* versao;          // version text, e.g. "6.1.4.7"
    const char* descricao;       // description
    const char* tipo_build;      // build kind ("producao"; "legado" selects the legacy PDV queues)
    const char* commit;          // source-revision id of the build
    const char* data_build;      // build date, 8 digits YYYYMMDD
    const char* arquitetura;     // architecture
    const char* sistema;         // system
    const char* compilador;      // toolchain
    const char* empresa;         // company name
    const char* copyright;       // legal copyright
    const char* marca;           // legal trademark
    int32_t modo_audit;          // 3 or 5: the PDV reader audits whole requests
    int32_t reservado;           // reserved (30)
    int32_t argc;                // argument count
    int32_t modulo;              // module number (265 for the transaction module)
    char** argv;                 // argument vector
    int32_t* trace;              // the module's trace switch: set to 1 when KORTRACE is "ON"
};

// The size a caller passes: the record's size in this build.
inline constexpr size_t ZV_BASICO_META_TAMANHO = sizeof(ZV_BASICO_META);
