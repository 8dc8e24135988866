// The description rules, one row per transaction code: the default first, then the
// refinements in the order they are tried.
#include <iterator>

#include "report/regras_transacao.h"
#include "report/registro.h"
#include "report/transacao.h"

namespace {

const RegraTransacao kDescricoes[] = {
    {1, {}, "Abertura PDV                     "},
};

}  // namespace

void DeterminaDescricaoTransacao() {
    Relatorio().campos[COL_TITCOMPLTRN] =
        ClassificaTransacao(kDescricoes, "Transacao Nova                   ");
}
