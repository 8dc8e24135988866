// The folders of the report window (see pastas_relat.h).
#include "relkorvo/pastas_relat.h"

#include "report/utilitarios.h"

namespace {

// Joins base and codigo only when NomeDePastaSimples accepts codigo; otherwise it returns an empty
// string, which callers take as no folder. For example, codigo "12" gives base + "/12".
std::string pasta_do_codigo(const std::string& base, const std::string& codigo) {
    return NomeDePastaSimples(codigo) ? base + "/" + codigo : std::string();
}

}  // namespace

// Paths are appended to raiz with no separator, so raiz must end with one. DefinePastasLog runs
// last because it reads pasta_raiz.
void PastasRelat::DefineRaiz(const std::string& raiz, const std::string& config) {
    pasta_raiz = raiz;
    pasta_config = config;
    caminho_colunas = pasta_raiz + "config/VEVEZUZU.ini";
    caminho_loja = pasta_raiz + "config/comunic.cnf";
    DefinePastasLog();
}

void PastasRelat::DefinePastasLog() {
    pasta_log_unico = pasta_raiz + "log";
    pasta_log_empresas = pasta_raiz + "log/Empresas";
    pasta_log_grupos = pasta_raiz + "log/Grupos";
}

std::string PastasRelat::PastaEmpresa(const std::string& codigo) const {
    return pasta_do_codigo(pasta_log_empresas, codigo);
}

std::string PastasRelat::PastaGrupo(const std::string& codigo) const {
    return pasta_do_codigo(pasta_log_grupos, codigo);
}
