// The access check of the main window and the [ConsultaCartao] card-number switches.
#include <strings.h>

#include "relkorvo/tf_relat.h"
#include "ui/perfil.h"

namespace {

constexpr const char* kGrupoAcesso = "Korvo-Rel";

GroupProvider& Grupos(const AmbienteRelat& ambiente) {
    // When the environment carries no group provider of its own, the system's provider answers
    // every group lookup below.
    return ambiente.grupos != nullptr ? *ambiente.grupos : GruposDoSistema();
}

}  // namespace

void Tf_relat::VerificaAcesso() {
    grupo_acesso_existe = ExisteGrupoAcesso(kGrupoAcesso);
    // acesso_concedido is assigned only when the group exists; otherwise it keeps whatever value
    // it already held.
    if (grupo_acesso_existe) acesso_concedido = UsuarioNoGrupo(kGrupoAcesso);
}

bool Tf_relat::ExisteGrupoAcesso(const std::string& grupo) {
    // The group is looked up first with an empty domain, then in the provider's domain; if the
    // domain name cannot be read, the group counts as absent.
    if (ProcuraGrupo(grupo, "")) return true;
    std::string dominio;
    if (!Grupos(ambiente_).DomainName(dominio)) return false;
    return ProcuraGrupo(grupo, dominio);
}

bool Tf_relat::ProcuraGrupo(const std::string& grupo, const std::string& dominio) {
    return Grupos(ambiente_).FindGroup(grupo, dominio);
}

bool Tf_relat::UsuarioNoGrupo(const std::string& grupo) {
    if (grupo.empty()) return false;
    std::vector<std::string> nomes;
    if (!Grupos(ambiente_).ProcessGroups(nomes)) return false;
    // The comparison ignores case, so a process group "korvo-rel" matches "Korvo-Rel".
    for (const std::string& nome : nomes)
        if (strcasecmp(nome.c_str(), grupo.c_str()) == 0) return true;
    return false;
}

bool Tf_relat::LeConsultaCartao38() const {
    if (!ArquivoPresente("RELKORVO.INI", pastas_.pasta_config)) return false;
    // Key 38 turns on only when its text is exactly "1"; without the INI file it stays off.
    return PerfilIni(pastas_.pasta_config + "RELKORVO.INI").LeTexto("ConsultaCartao", "38") == "1";
}

bool Tf_relat::VerifMascaraNumCartaoSysdata() const {
    if (!ArquivoPresente("RELKORVO.INI", pastas_.pasta_config)) return true;
    // Here the default is the opposite: without the file the mask check runs, and only "1" under
    // key 70 turns it off.
    return PerfilIni(pastas_.pasta_config + "RELKORVO.INI").LeTexto("ConsultaCartao", "70") != "1";
}
