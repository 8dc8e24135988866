// The audit of the web-service traffic: the log callback and the masking of card data in the
// documents it audits.
#include "module/audit_websvc.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/tracesink.h"
#include "module/nivel_audit.h"

namespace {

constexpr size_t kFim = std::string_view::npos;
constexpr size_t kMaxTexto = 65535;  // an audit record's text and its 16-bit offsets
// The source line the records name in their location ("l:111"): a fixed part of every record
// of the web-service traffic, which does not move with the code of this file.
constexpr int32_t kLinhaRegistro = 111;

struct ElementoMascarado {
    const char* nome;
    size_t visiveis;  // leading characters left as they are
};
constexpr ElementoMascarado kElementos[] = {
    {"PAN", 6}, {"TrckVal", 6}, {"NcrptdData", 4}, {"CSCVal", 0}, {"ICCRltdData", 0},
};

// The name of the tag that starts at inicio (after '<' or "</"), without a prefix, and where
// the name ends.
std::string_view nome_tag(std::string_view t, size_t inicio, size_t* fim) {
    size_t p = inicio;
    while (p < t.size() && t[p] != '>' && t[p] != '/' &&
           !std::isspace(static_cast<unsigned char>(t[p])))
        ++p;
    *fim = p;
    std::string_view nome = t.substr(inicio, p - inicio);
    const size_t dois_pontos = nome.rfind(':');
    return dois_pontos == kFim ? nome : nome.substr(dois_pontos + 1);
}

// Where the first closing tag nome at or after pos starts; the end of the text without one.
size_t proximo_fechamento(std::string_view t, std::string_view nome, size_t pos) {
    while ((pos = t.find("</", pos)) != kFim) {
        size_t fim = 0;
        if (nome_tag(t, pos + 2, &fim) == nome) return pos;
        pos += 2;
    }
    return t.size();
}

constexpr size_t kQuantos = std::size(kElementos);

// The masking ranges of the element values of t, element by element (as kElementos lists them),
// each in the order of the text, found in one pass over its tags: each tag's name is read once
// for all the elements. For each element, an opening tag counts from where its previous value
// ended, and its search stops at an opening tag without '>' (the rest of the text is the
// piece's end).
std::array<std::vector<ParMascaraAudit>, kQuantos> acha_valores(std::string_view t) {
    std::array<std::vector<ParMascaraAudit>, kQuantos> mascaras;
    std::array<size_t, kQuantos> desde{};
    std::array<bool, kQuantos> parado{};
    size_t pos = 0;
    while ((pos = t.find('<', pos)) != kFim) {
        const size_t menor = pos;
        const size_t inicio = pos + 1;
        if (inicio >= t.size()) break;
        pos = inicio;
        if (t[inicio] == '/' || t[inicio] == '?' || t[inicio] == '!') continue;
        size_t fim_nome = 0;
        const std::string_view nome = nome_tag(t, inicio, &fim_nome);
        const ElementoMascarado* elemento =
            std::find_if(std::begin(kElementos), std::end(kElementos),
                         [nome](const ElementoMascarado& k) { return nome == k.nome; });
        if (elemento == std::end(kElementos)) continue;
        const auto e = static_cast<size_t>(elemento - std::begin(kElementos));
        if (parado[e] || menor < desde[e]) continue;
        const size_t maior = t.find('>', fim_nome);
        if (maior == kFim) {
            parado[e] = true;
            continue;
        }
        if (t[maior - 1] == '/') continue;  // an empty element
        const size_t valor = maior + 1;
        const size_t fim = proximo_fechamento(t, nome, valor);
        const size_t mascara = valor + elemento->visiveis;
        if (mascara < fim && mascara < kMaxTexto) {
            const size_t comprimento = std::min(fim, kMaxTexto) - mascara;
            mascaras[e].push_back(
                {static_cast<uint16_t>(mascara), static_cast<uint16_t>(comprimento)});
        }
        desde[e] = fim;
    }
    return mascaras;
}

}  // namespace

void AuditWebService(uint8_t nivel, const char* tag, uint16_t tamanho, const char* dados) {
    if (nivel > ObtemNivelAudit()) return;
    char prefixo[160];
    char marca[48];
    char nivel_texto[32];
    std::snprintf(marca, sizeof marca, ">>%s", tag != nullptr ? tag : "");
    std::snprintf(nivel_texto, sizeof nivel_texto, ">>Nivel: %d", nivel);
    const int n = std::snprintf(prefixo, sizeof prefixo, "[Lib - WebSvc]  Thread[%p]%-16s%-16s",
                                reinterpret_cast<void*>(pthread_self()), marca, nivel_texto);
    std::string texto(prefixo, n > 0 ? std::min<size_t>(size_t(n), sizeof prefixo - 1) : 0);
    if (dados != nullptr) texto.append(dados, tamanho);
    if (texto.size() > kMaxTexto) texto.resize(kMaxTexto);

    std::vector<ParMascaraAudit> mascaras;
    MarcaMascaraXml(texto.data(), static_cast<int32_t>(texto.size()), &mascaras);
    // Masked here as well, so no part of a value survives a record the writer has to cut.
    MascaraCamposAudit(reinterpret_cast<uint8_t*>(texto.data()), uint32_t(texto.size()),
                       mascaras.data(), uint32_t(mascaras.size()));
    GravaTraceAudit(0, texto.data(), static_cast<int32_t>(texto.size()),
                    mascaras.empty() ? nullptr : mascaras.data(),
                    static_cast<int32_t>(mascaras.size()), "", "AuditWebService", "audit_websvc",
                    kLinhaRegistro);
}

void MarcaMascaraXml(const char* texto, int32_t tamanho, std::vector<ParMascaraAudit>* mascaras) {
    if (texto == nullptr || tamanho <= 0) return;
    for (const std::vector<ParMascaraAudit>& do_elemento :
         acha_valores(std::string_view(texto, size_t(tamanho))))
        mascaras->insert(mascaras->end(), do_elemento.begin(), do_elemento.end());
}
