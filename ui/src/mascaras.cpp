#include "ui/mascaras.h"

#include <algorithm>
#include <set>

#include "runtime/errors.h"
#include "runtime/path.h"

std::vector<std::string> PartesMascara(const std::string& mascara) {
    std::vector<std::string> partes;
    size_t inicio = 0;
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
    std::set<std::string> nomes;
    for (const std::string& parte : PartesMascara(mascara)) {
        ZV_DIR* lista = nullptr;
        if (ZV_DirOpenPattern(&lista, pasta.c_str(), ZV_DIR_WILDCARD, parte.c_str()) != ZV_OK)
            continue;
        ZV_STAT estado{};
        while (ZV_DirReadNext(lista, &estado, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
            if ((estado.valid & ZV_STAT_TYPE) != 0 && estado.type == ZV_STAT_TYPE_FILE)
                nomes.insert(estado.name);
        }
        ZV_DirClose(&lista);
    }
    return {nomes.begin(), nomes.end()};
}
