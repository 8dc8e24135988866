// trn-estado: prints the journal state of one transaction of korvessa's journal, for
// scripts/run.sh and by hand: KORVO_DIR names the product root.
#include <cstdio>
#include <cstdlib>

#include "framework/korvo_path.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "runtime/errors.h"
#include "stores/journal_config.h"
#include "stores/trn_record.h"

namespace {

const char* Nome(uint8_t estado) {
    switch (estado) {
        case TRN_ESTADO_EM_ANDAMENTO: return "in progress";
        case TRN_ESTADO_APROVADA: return "approved, awaiting the PDV's confirmation";
        case TRN_ESTADO_FINALIZADA: return "finished";
        case TRN_ESTADO_FALHA: return "failed";
        case TRN_ESTADO_DESFEITA: return "undone at the host";
        case TRN_ESTADO_COMPRA_ESTORNADA: return "not confirmed, being reversed";
        case TRN_ESTADO_ESTORNADA_NA_PARTIDA: return "found in progress, reversed";
        default: return "see the module's state list";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: trn-estado COMPANY MMDD NSU   (KORVO_DIR names the product root)\n",
                   stderr);
        return 2;
    }
    const char* raiz = std::getenv("KORVO_DIR");
    if (raiz == nullptr || BK_KorvoPathChdir(raiz) != ZV_OK) {
        std::fputs("trn-estado: KORVO_DIR does not name a product root\n", stderr);
        return 1;
    }
    DefinicaoLog definicao;
    PreencheDefinicaoLogTrn(&definicao);
    if (DefineLog(&definicao, sizeof definicao) != ZV_OK) return 1;
    RegistroTrn r{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    const int32_t rc = LeLog(argv[1], &r, complementar, argv[3], argv[2]);
    if (rc != 0) {
        std::fprintf(stderr, "trn-estado: no record %s of %s in %s's journal (%d)\n", argv[3],
                     argv[2], argv[1], rc);
        return 1;
    }
    std::printf("journal: %s NSU %s of %s (MMDD) %s: state %u, %s; response code %s\n", argv[1],
                r.Nsu, r.Data, r.Hora, r.Estado, Nome(r.Estado), r.CodigoResposta);
    return 0;
}
