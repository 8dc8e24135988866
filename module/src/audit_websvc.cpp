// The audit of the web-service traffic: the log callback and the masking of card data in the
// documents it audits.
#include "module/audit_websvc.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <charconv>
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

// The bytes that end a tag's name: '>', '/' and the blanks of the C locale (the module never
// changes its locale), one table look-up a byte instead of three tests and a call.
constexpr std::array<bool, 256> kFimNome = [] {
    std::array<bool, 256> fim{};
    for (const char c : {'>', '/', ' ', '\t', '\n', '\v', '\f', '\r'})
        fim[static_cast<unsigned char>(c)] = true;
    return fim;
}();

// The name of the tag that starts at inicio (after '<' or "</"), without a prefix, and where
// the name ends.
std::string_view nome_tag(std::string_view t, size_t inicio, size_t* fim) {
    size_t p = inicio;
    while (p < t.size() && !kFimNome[static_cast<unsigned char>(t[p])]) ++p;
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

// Appends text cut to at most maximo bytes, then blanks up to largura bytes (printf's "%-*.*s").
void junta_alinhado(std::string* destino, std::string_view texto, size_t maximo, size_t largura) {
    texto = texto.substr(0, maximo);
    destino->append(texto);
    if (texto.size() < largura) destino->append(largura - texto.size(), ' ');
}

// The record's prefix: "[Lib - WebSvc]  Thread[<thread as %p>]", then ">>" and the tag (45
// bytes at most) and ">>Nivel: " and the level, each padded with blanks to 16 bytes, the whole
// cut to 159 bytes. Built by appends: it is written for every document on the serial path.
void prefixo_registro(std::string* texto, uint8_t nivel, const char* tag) {
    constexpr size_t kMaxPrefixo = 159;
    constexpr size_t kMaxTag = 45;
    constexpr size_t kLargura = 16;
    char digitos[24];
    texto->append("[Lib - WebSvc]  Thread[0x");
    const auto thread = static_cast<uintptr_t>(pthread_self());
    texto->append(digitos, std::to_chars(digitos, std::end(digitos), thread, 16).ptr);
    texto->append("]>>");
    junta_alinhado(texto, tag != nullptr ? tag : "", kMaxTag, kLargura - 2);
    constexpr std::string_view kNivel = ">>Nivel: ";
    texto->append(kNivel);
    const char* fim = std::to_chars(digitos, std::end(digitos), unsigned{nivel}).ptr;
    junta_alinhado(texto, std::string_view(digitos, size_t(fim - digitos)), kLargura,
                   kLargura - kNivel.size());
    if (texto->size() > kMaxPrefixo) texto->resize(kMaxPrefixo);
}

}  // namespace

void AuditWebService(uint8_t nivel, const char* tag, uint16_t tamanho, const char* dados) {
    if (nivel > ObtemNivelAudit()) return;
    std::string texto;
    texto.reserve(160 + size_t{tamanho});
    prefixo_registro(&texto, nivel, tag);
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
