/*
 * Answers three questions about groups through the system's name-service calls: whether a named
 * group exists, the host's domain, and the names of the groups the running process holds.
 * GruposNss implements GroupProvider on these calls and keeps no state between them.
 * GruposDoSistema hands every caller one static instance. A group lookup first tries the exact
 * name and only then scans all groups ignoring case.
 */
#include "relkorvo/grupos.h"

#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Equal only when b is non-null and matches a under strcasecmp, so "Caixas" and "CAIXAS" compare
// equal.
bool IguaisSemCaixa(const std::string& a, const char* b) {
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

class GruposNss : public GroupProvider {
  public:
    bool FindGroup(const std::string& nome, const std::string& dominio) override {
        if (nome.empty()) return false;
        const std::string procurado = dominio.empty() ? nome : nome + "@" + dominio;
        std::vector<char> area(16384);
        group grupo{};
        group* achado = nullptr;
        // An entry larger than the 16384-byte area makes getgrnam_r fail (ERANGE), and the lookup
        // then falls to the scan below.
        if (getgrnam_r(procurado.c_str(), &grupo, area.data(), area.size(), &achado) == 0 &&
            achado != nullptr)
            return true;
        // A name that differs in case: walk the whole list (local files and, where the
        // directory service enumerates, the domain's groups).
        bool encontrado = false;
        // getgrent walks one enumeration shared by the whole process; setgrent rewinds it and
        // endgrent closes it.
        setgrent();
        while (!encontrado) {
            const group* g = getgrent();
            if (g == nullptr) break;
            encontrado = IguaisSemCaixa(procurado, g->gr_name);
        }
        endgrent();
        return encontrado;
    }

    bool DomainName(std::string& dominio) override {
        char nome[256] = {};
        // The array is zeroed and one byte is held back, so the name stays null-terminated even
        // when gethostname truncates it.
        if (gethostname(nome, sizeof nome - 1) != 0) return false;
        const char* ponto = std::strchr(nome, '.');
        // Everything after the first dot: "pdv01.loja.local" gives "loja.local". A host name with
        // no dot gives an empty domain and still returns true.
        dominio = ponto != nullptr ? std::string(ponto + 1) : std::string();
        return true;
    }

    bool ProcessGroups(std::vector<std::string>& nomes) override {
        nomes.clear();
        std::vector<gid_t> ids;
        const int n = getgroups(0, nullptr);
        if (n < 0) return false;
        ids.resize(static_cast<size_t>(n));
        const int lidos = n > 0 ? getgroups(n, ids.data()) : 0;
        if (lidos < 0) return false;
        ids.resize(static_cast<size_t>(lidos));
        // The effective group is added because getgroups need not report it.
        ids.push_back(getegid());

        std::vector<char> area(16384);
        passwd conta{};
        passwd* usuario = nullptr;
        if (getpwuid_r(geteuid(), &conta, area.data(), area.size(), &usuario) == 0 &&
            usuario != nullptr) {
            int quantos = 64;
            std::vector<gid_t> do_usuario(static_cast<size_t>(quantos));
            // When 64 slots are too few, getgrouplist returns -1 and sets quantos to the count it
            // needs. The retry uses that size, and a second failure adds none of the user's
            // groups.
            if (getgrouplist(usuario->pw_name, usuario->pw_gid, do_usuario.data(), &quantos) < 0) {
                do_usuario.resize(static_cast<size_t>(quantos));
                if (getgrouplist(usuario->pw_name, usuario->pw_gid, do_usuario.data(),
                                 &quantos) < 0)
                    quantos = 0;
            }
            ids.insert(ids.end(), do_usuario.begin(), do_usuario.begin() + quantos);
        }
        // Sorting then unique drops a gid reported by more than one source, so each name appears
        // once.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (gid_t id : ids) {
            group grupo{};
            group* achado = nullptr;
            // A gid with no group entry adds no name.
            if (getgrgid_r(id, &grupo, area.data(), area.size(), &achado) == 0 && achado != nullptr)
                nomes.emplace_back(achado->gr_name);
        }
        return true;
    }
};

}  // namespace

// The instance is built on the first call and shared by all callers after it.
GroupProvider& GruposDoSistema() {
    static GruposNss grupos;
    return grupos;
}
