/*
 * Lists a folder's regular files whose names match any ';'-separated part of a mask. Both listing
 * functions split the mask with PartesMascara, open a listing by path or descriptor, and hand it
 * to one shared loop that filters and closes it.
 */
#include "ui/mascaras.h"

#include <set>

#include "runtime/errors.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// The regular files of an open listing that match any of partes, case-blind as the runtime's
// directory filter matches; the listing is closed.
std::vector<std::string> nomes_da_listagem(ZV_DIR* lista, const std::vector<std::string>& partes) {
    std::set<std::string> nomes;
    ZV_STAT estado{};
    while (ZV_DirReadNext(lista, &estado, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
        // Skips entries whose type the listing did not report, and every type other than a regular
        // file.
        if ((estado.valid & ZV_STAT_TYPE) == 0 || estado.type != ZV_STAT_TYPE_FILE) continue;
        for (const std::string& parte : partes) {
            if (ZV_StrMatch(parte.c_str(), estado.name, 0) != 0) {
                nomes.insert(estado.name);
                // One matching part is enough; the set keeps each name once and returns them in
                // byte order.
                break;
            }
        }
    }
    ZV_DirClose(&lista);
    return {nomes.begin(), nomes.end()};
}

}  // namespace

std::vector<std::string> PartesMascara(const std::string& mascara) {
    std::vector<std::string> partes;
    size_t inicio = 0;
    // The <= lets the part after the last ';' be read. For "a;;b;", fim takes 1, 2, 4, 5, giving
    // "a" and "b" with the empty runs dropped.
    while (inicio <= mascara.size()) {
        size_t fim = mascara.find(';', inicio);
        if (fim == std::string::npos) fim = mascara.size();
        if (fim > inicio) partes.push_back(mascara.substr(inicio, fim - inicio));
        inicio = fim + 1;
    }
    return partes;
}

std::vector<std::string> ListaArquivosMascara(const std::string& pasta,
                                              const std::string& mascara) {
    ZV_DIR* lista = nullptr;
    if (ZV_DirOpen(&lista, pasta.c_str()) != ZV_OK) return {};
    return nomes_da_listagem(lista, PartesMascara(mascara));
}

std::vector<std::string> ListaArquivosMascaraAt(int pasta, const std::string& mascara) {
    ZV_DIR* lista = nullptr;
    if (ZV_DirOpenAt(&lista, pasta) != ZV_OK) return {};
    return nomes_da_listagem(lista, PartesMascara(mascara));
}
