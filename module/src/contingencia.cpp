// Contingency address lists of the module's web services.
#include "module/contingencia.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/path.h"

namespace {

constexpr uint32_t kTamServico = 9000;  // Servico: 8999 characters
constexpr uint32_t kTamTexto = 65536;   // an entry's URLs or name, read before it is joined

// The file the list is read from: the company's when given and present, else the general one;
// empty when neither exists.
std::string arquivo_lista(const char* arquivo, const char* empresa) {
    // The company's folder is tried only for a non-empty name; %.8s keeps its first 8 characters,
    // so "EMPRESA123" names folder "EMPRESA1".
    if (empresa != nullptr && empresa[0] != '\0') {
        char caminho[600];
        std::snprintf(caminho, sizeof caminho, "/korvo/./config/%.8s/%s", empresa, arquivo);
        const char* resolvido = BK_KorvoPath(caminho);
        // The resolved path is copied into the returned std::string.
        if (ZV_PathExists(resolvido)) return resolvido;
    }
    char caminho[600];
    std::snprintf(caminho, sizeof caminho, "/korvo/./config/%s", arquivo);
    const char* resolvido = BK_KorvoPath(caminho);
    return ZV_PathExists(resolvido) ? resolvido : std::string();
}

}  // namespace

// Reads the section "Contingencia_<servico>" of the list file and joins the URLs of its numbered
// entries behind the optional primary URL. On success *out owns one block, to be released with
// LiberaContingencia. Errors: EINVAL for a null out, arquivo or servico; ENOENT when no file
// exists; ENODATA when Total is missing or not positive; ENOMEM.
int32_t LeContingencia(const char* arquivo, const char* empresa, const char* servico,
                       const char* url_primaria, Contingencia** out) {
    // *out is cleared first, so every later failure leaves it null.
    if (out == nullptr) return ZV_EINVAL;
    *out = nullptr;
    if (arquivo == nullptr || servico == nullptr) return ZV_EINVAL;
    const std::string caminho = arquivo_lista(arquivo, empresa);
    if (caminho.empty()) return ZV_ENOENT;

    const std::string secao = std::string("Contingencia_") + servico;
    const int32_t total = BK_IniGetInt(secao.c_str(), "Total", 0, caminho.c_str());
    if (total <= 0) return ZV_ENODATA;

    std::vector<char> texto(kTamTexto);
    std::string servico_texto(kTamServico, '\0');
    // The string is cut to the length BK_IniGetString returns.
    servico_texto.resize(BK_IniGetString(secao.c_str(), "Servico", "", servico_texto.data(),
                                         kTamServico, caminho.c_str()));
    std::string urls;
    int32_t num_urls = 0;
    if (url_primaria != nullptr) {
        // The primary URL goes first, followed by "|", and counts as one address; entries' URLs
        // are appended as read, with no separator added.
        urls = std::string(url_primaria) + "|";
        num_urls = 1;
    }
    for (int32_t i = 1; i <= total; ++i) {
        char entrada[400];
        // Entries are numbered from 1 with four digits: servico "X", i = 3 gives
        // "Contingencia_X_0003".
        std::snprintf(entrada, sizeof entrada, "%s_%04d", secao.c_str(), i);
        // NumUrls is the sum of each entry's Num_URLs, not a count of the joined text.
        num_urls += BK_IniGetInt(entrada, "Num_URLs", 0, caminho.c_str());
        BK_IniGetString(entrada, "URLs", "", texto.data(), kTamTexto, caminho.c_str());
        urls += texto.data();
    }

    // One allocation: the record, then the service text and the address list.
    const size_t tamanho = sizeof(Contingencia) + servico_texto.size() + 1 + urls.size() + 1;
    auto* lista = static_cast<Contingencia*>(ZV_MemMalloc(static_cast<uint32_t>(tamanho)));
    if (lista == nullptr) return ZV_ENOMEM;
    // The strings start right after the record: Servico, then Urls, each with its terminator,
    // matching the two +1s in tamanho.
    char* textos = reinterpret_cast<char*>(lista + 1);
    lista->NumTentativas = BK_IniGetInt(secao.c_str(), "Num_Tentativas", 0, caminho.c_str());
    lista->NumUrls = num_urls;
    lista->Servico = textos;
    std::memcpy(lista->Servico, servico_texto.c_str(), servico_texto.size() + 1);
    lista->Urls = lista->Servico + servico_texto.size() + 1;
    std::memcpy(lista->Urls, urls.c_str(), urls.size() + 1);
    *out = lista;
    return 0;
}

void LiberaContingencia(Contingencia** contingencia) {
    // A null pointer or an already released list is ignored; clearing *contingencia makes a second
    // call do nothing.
    if (contingencia == nullptr || *contingencia == nullptr) return;
    ZV_MemFree(*contingencia);
    *contingencia = nullptr;
}
