// Entry point of korvessa, the Vessa transaction module.
#include "framework/module_startup.h"
#include "module/descricao.h"

// The module's trace switch: the framework sets it when KORTRACE is "ON".
static int32_t g_trace = 0;

int main(int argc, char** argv) {
    ZV_BASICO_META meta;
    PreencheMetaModulo(&meta, argc, argv, &g_trace);
    ZV_BasicoInicializaInterno(&meta, sizeof meta);
    // The module's own initialisation, its worker threads and the day check follow here.
    return 0;
}
