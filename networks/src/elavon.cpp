/*
 * Reads and writes a card network's parameter table as fixed-width record texts kept in an INI
 * file, and links the records into one structure. Each record kind has a parser that fills a
 * zeroed, malloc'd struct and a writer that builds the text back. LeRegistro and
 * ElavonMontaRegistro pick the parser or writer by list number. A table holds one ElavonLista per
 * list: LeElavonIni fills them in kOrdemLeitura, then LigaElavonTabela links ranges, issuers,
 * function groups, transaction parameters and AIDs, dropping items whose link target is missing. A
 * download runs AbreElavonCarga, then GravaElavonRegistro for each record, then
 * FinalizaElavonCarga, which renames the staging file over the main one and rewrites it with the
 * control keys.
 */
#include "networks/elavon.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "networks/lista_ini.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/integrity.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// Section holding the item keys of every list.
constexpr const char* kSecaoItens = "dadosdoestabelecimento";
// Section holding the count keys and the control keys (VersaoTabela, the load date and time, HT).
constexpr const char* kSecaoGeral = "geral";
constexpr const char* kArquivo = "elavon.ini";
// Staging file that a download writes record by record and that FinalizaElavonCarga renames over
// kArquivo.
constexpr const char* kTemporario = "elavon.tmp";
// Width of the stored tid; LeElavonCodigoEstab's buffer must hold this plus the NUL, 22 bytes.
constexpr int32_t kTamanhoTid = 21;

// ---- Record texts ---------------------------------------------------------------------------

// The characters [pos, pos + len) of text, cut at its end (a position past the end is empty).
std::string_view Campo(std::string_view texto, size_t pos, size_t len) {
    // A length that runs past the end is cut by substr, so Campo("12345", 3, 10) gives "45".
    if (pos >= texto.size()) return {};
    return texto.substr(pos, len);
}

int64_t Numero(std::string_view campo) {
    // An empty field gives 0 without calling the converter.
    return campo.empty() ? 0 : ZV_StrToInt64N(campo.data(), campo.size());
}

uint16_t Numero16(std::string_view texto, size_t pos, size_t len) {
    // The value is cut to 16 bits, so a field holding 70000 gives 4464.
    return static_cast<uint16_t>(Numero(Campo(texto, pos, len)));
}

// Copies the field into a NUL-terminated buffer of capacity cap (cut to cap - 1).
void Copia(char* destino, size_t cap, std::string_view campo, bool sem_brancos = false) {
    if (sem_brancos) {
        // Both ends are trimmed of spaces; a field of spaces only becomes empty.
        const size_t ini = campo.find_first_not_of(' ');
        campo = ini == std::string_view::npos ? std::string_view{} : campo.substr(ini);
        const size_t fim = campo.find_last_not_of(' ');
        campo = campo.substr(0, fim == std::string_view::npos ? 0 : fim + 1);
    }
    // cap must be at least 1; with cap 11, a 20-character field keeps its first 10 characters.
    const size_t n = std::min(campo.size(), cap - 1);
    if (n > 0) std::memcpy(destino, campo.data(), n);
    destino[n] = '\0';
}

// 24 flags from 6 hexadecimal digits: flag 1 is bit 7 of the first byte, flag 24 bit 0 of the
// third. A digit that is missing or not hexadecimal counts as 0.
void LeFlags(int32_t* flags, std::string_view campo) {
    // Each hex digit gives four flags, high bit first: i / 4 picks the digit and 3 - i % 4 the
    // bit. So "A0" gives flags 0 to 3 as 1,0,1,0, and flags 4 to 7 as 0.
    for (int32_t i = 0; i < 24; ++i) {
        const size_t digito = static_cast<size_t>(i / 4);
        int32_t valor = 0;
        if (digito < campo.size()) {
            const char c = campo[digito];
            if (c >= '0' && c <= '9') valor = c - '0';
            else if (c >= 'a' && c <= 'f') valor = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') valor = c - 'A' + 10;
        }
        flags[i] = (valor >> (3 - i % 4)) & 1;
    }
}

// Inverse of LeFlags: each group of 8 flags makes one byte, written as two uppercase hex digits, 6
// digits in all. Any nonzero flag counts as set.
void MontaFlags(std::string& saida, const int32_t* flags) {
    for (int32_t byte = 0; byte < 3; ++byte) {
        unsigned valor = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            if (flags[byte * 8 + bit] != 0) valor |= 0x80u >> bit;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", valor);
        saida += hex;
    }
}

// A number in decimal, zero-filled to width.
void MontaNumero(std::string& saida, int64_t valor, int width) {
    const auto numero = static_cast<long long>(valor);
    // The first call only measures. Width is a minimum, so 7 at width 3 gives "007", while 1234 at
    // width 3 is written whole as "1234".
    const int tamanho = std::snprintf(nullptr, 0, "%0*lld", width, numero);
    if (tamanho <= 0) return;
    const size_t inicio = saida.size();
    // One more byte is made room for the NUL that snprintf writes; it is cut off again below.
    saida.resize(inicio + static_cast<size_t>(tamanho) + 1);
    std::snprintf(saida.data() + inicio, static_cast<size_t>(tamanho) + 1, "%0*lld", width, numero);
    saida.resize(inicio + static_cast<size_t>(tamanho));
}

// A text followed by fill up to width (a longer text is written whole).
void MontaTexto(std::string& saida, const char* texto, size_t width, char fill) {
    // For example, "45" at width 10 with fill '0' gives "4500000000".
    const size_t n = std::strlen(texto);
    saida += texto;
    if (n < width) saida.append(width - n, fill);
}

char* Duplica(const std::string& texto) {
    // Returns NULL when allocation fails. The text is malloc'd, so free releases it.
    char* copia = static_cast<char*>(std::malloc(texto.size() + 1));
    if (copia != nullptr) std::memcpy(copia, texto.c_str(), texto.size() + 1);
    return copia;
}

template <typename T>
T* Novo() {
    // The struct is zeroed, so every field a parser leaves unset reads as 0 or an empty text.
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// ---- The lists ------------------------------------------------------------------------------

struct InfoLista {
    const char* contador;  // count key in [geral], NULL for a single item
    const char* chave;     // item key in [dadosdoestabelecimento]
    bool necessaria;       // needed at load
};

// Looked up as kListas[lista], so the rows must follow the numbering of the ELAVON_ list
// constants. The %03d keys take the item number.
constexpr InfoLista kListas[ELAVON_NUM_LISTAS] = {
    {"NumeroRanges", "range_%03d", true},
    {"NumeroRangesEspeciais", "range_especial_%03d", false},
    {"NumeroIssuers", "issuer_%03d", true},
    {"NumeroIssuersEspeciais", "issuer_especial_%03d", false},
    {"NumeroParamTransacoes", "param_transacao_%03d", true},
    {nullptr, "parametros_estab", true},
    {"NumeroFuncHab", "func_hab_%03d", true},
    {"numero_tag_emv_obrigatoria", "tag_emv_obrigatoria_%03d", true},
    {"numero_tag_emv_opcional", "tag_emv_opcional_%03d", true},
    {"numero_tag_emv_obrigatoria2nd", "tag_emv_obrigatoria2nd_%03d", true},
    {"numero_tag_emv_opcional2nd", "tag_emv_opcional2nd_%03d", true},
    {"NumeroEmvAid", "emv_aid_%03d", true},
    {nullptr, "cripto_pin", true},
    {"NumeroChavesPublicas", "chave_publica_%03d", true},
};

// Order in which LeElavonIni reads the lists. It stops at the first needed list that comes back
// empty.
constexpr int32_t kOrdemLeitura[ELAVON_NUM_LISTAS] = {
    ELAVON_PARAM_TRANSACOES, ELAVON_FUNC_HAB,         ELAVON_ISSUERS,          ELAVON_ISSUERS_ESPECIAIS,
    ELAVON_RANGES,           ELAVON_RANGES_ESPECIAIS, ELAVON_PARAM_ESTAB,      ELAVON_TAG_OBRIGATORIA,
    ELAVON_TAG_OBRIGATORIA2, ELAVON_TAG_OPCIONAL,     ELAVON_TAG_OPCIONAL2,    ELAVON_AIDS,
    ELAVON_CRIPTO_PIN,       ELAVON_CHAVES_PUBLICAS,
};

// Order in which GravaElavonIni writes the lists into the main file.
constexpr int32_t kOrdemEscrita[ELAVON_NUM_LISTAS] = {
    ELAVON_PARAM_ESTAB,      ELAVON_RANGES,          ELAVON_RANGES_ESPECIAIS, ELAVON_ISSUERS,
    ELAVON_ISSUERS_ESPECIAIS, ELAVON_PARAM_TRANSACOES, ELAVON_FUNC_HAB,        ELAVON_AIDS,
    ELAVON_CHAVES_PUBLICAS,  ELAVON_TAG_OBRIGATORIA, ELAVON_TAG_OBRIGATORIA2, ELAVON_TAG_OPCIONAL,
    ELAVON_TAG_OPCIONAL2,    ELAVON_CRIPTO_PIN,
};

// List of each record type of a download.
constexpr int32_t kListaDoTipo[] = {
    ELAVON_RANGES,        ELAVON_RANGES_ESPECIAIS, ELAVON_ISSUERS,          ELAVON_ISSUERS_ESPECIAIS,
    ELAVON_PARAM_TRANSACOES, ELAVON_PARAM_ESTAB,   ELAVON_FUNC_HAB,         ELAVON_TAG_OBRIGATORIA,
    ELAVON_TAG_OBRIGATORIA2, ELAVON_TAG_OPCIONAL,  ELAVON_TAG_OPCIONAL2,    ELAVON_AIDS,
    ELAVON_CHAVES_PUBLICAS, ELAVON_CRIPTO_PIN,
};

// A counted list keeps its count key in [geral] and its items in [dadosdoestabelecimento]. A
// single-item list has no count section. indice is the number put into the key format, 0 for
// single keys.
DescritorListaIni Descritor(int32_t lista, int32_t indice) {
    const InfoLista& info = kListas[lista];
    return {indice, info.contador != nullptr ? kSecaoGeral : nullptr, info.contador, kSecaoItens, info.chave};
}

// Descriptor for one plain key in [geral], with no count.
DescritorListaIni DescritorGeral(const char* chave) { return {0, nullptr, nullptr, kSecaoGeral, chave}; }

// Ranges and special ranges share one parser, and so do the two issuer lists. The four tag lists
// fall to the default.
void* LeRegistro(int32_t lista, const char* texto) {
    switch (lista) {
        case ELAVON_RANGES:
        case ELAVON_RANGES_ESPECIAIS: return ElavonLeRange(texto);
        case ELAVON_ISSUERS:
        case ELAVON_ISSUERS_ESPECIAIS: return ElavonLeIssuer(texto);
        case ELAVON_PARAM_TRANSACOES: return ElavonLeParamTransacao(texto);
        case ELAVON_PARAM_ESTAB: return ElavonLeParamEstab(texto);
        case ELAVON_FUNC_HAB: return ElavonLeFuncHab(texto);
        case ELAVON_AIDS: return ElavonLeAid(texto);
        case ELAVON_CRIPTO_PIN: return ElavonLeCriptoPin(texto);
        case ELAVON_CHAVES_PUBLICAS: return ElavonLeChavePublica(texto);
        default: return ElavonLeListaTags(texto);
    }
}

// Callback for LeListaIni. The user pointer carries the list number as an integer, set by
// LeElavonIni.
void* MontaDaLista(const char* texto, void* usuario) {
    return LeRegistro(static_cast<int32_t>(reinterpret_cast<intptr_t>(usuario)), texto);
}

// Frees every record and the array, then resets the list to empty: quantidade 0, itens null.
void EsvaziaLista(ElavonLista& lista) {
    for (int32_t i = 0; i < lista.quantidade; ++i) std::free(lista.itens[i]);
    std::free(lista.itens);
    lista = {};
}

// Appends one record; false (the record not taken) when the list cannot grow.
bool Acrescenta(ElavonLista& lista, void* registro) {
    // Grows by one slot per call. When realloc fails, the old array is left as it was.
    void** maior = static_cast<void**>(
        std::realloc(lista.itens, sizeof(void*) * static_cast<size_t>(lista.quantidade + 1)));
    if (maior == nullptr) return false;
    lista.itens = maior;
    lista.itens[lista.quantidade++] = registro;
    return true;
}

// Releases item i and closes the gap.
void Remove(ElavonLista& lista, int32_t i) {
    std::free(lista.itens[i]);
    // Shifts the later pointers down one place, keeping their order.
    std::memmove(lista.itens + i, lista.itens + i + 1, sizeof(void*) * static_cast<size_t>(lista.quantidade - i - 1));
    --lista.quantidade;
}

template <typename T>
T* Item(const ElavonLista& lista, int32_t i) {
    // Not bounds-checked: i must be below quantidade.
    return static_cast<T*>(lista.itens[i]);
}

// Ranges of one list take their issuer; a range without one is removed. True when one was.
bool LigaRanges(ElavonLista& ranges, const ElavonLista& issuers) {
    // The first issuer with a matching code is taken. i advances only when the range is kept,
    // because Remove moves the next range into slot i.
    bool removeu = false;
    for (int32_t i = 0; i < ranges.quantidade;) {
        auto* r = Item<ElavonRange>(ranges, i);
        r->issuer = nullptr;
        for (int32_t k = 0; k < issuers.quantidade && r->issuer == nullptr; ++k)
            if (Item<ElavonIssuer>(issuers, k)->codigo == r->codigo_issuer) r->issuer = Item<ElavonIssuer>(issuers, k);
        if (r->issuer == nullptr) {
            Remove(ranges, i);
            removeu = true;
        } else {
            ++i;
        }
    }
    return removeu;
}

// Same scheme as LigaRanges, linking each issuer to the function group whose code equals
// codigo_func.
bool LigaIssuers(ElavonLista& issuers, const ElavonLista& grupos) {
    bool removeu = false;
    for (int32_t i = 0; i < issuers.quantidade;) {
        auto* r = Item<ElavonIssuer>(issuers, i);
        r->func = nullptr;
        for (int32_t k = 0; k < grupos.quantidade && r->func == nullptr; ++k)
            if (Item<ElavonFuncHab>(grupos, k)->codigo == r->codigo_func) r->func = Item<ElavonFuncHab>(grupos, k);
        if (r->func == nullptr) {
            Remove(issuers, i);
            removeu = true;
        } else {
            ++i;
        }
    }
    return removeu;
}

// Groups themselves are never removed. Codes with no matching transaction parameter are dropped,
// and codigos and parametros are compacted in place. For example, codes 1,5,9 with only 5 known
// leave quantidade 1, codigos[0] = 5.
bool LigaGrupos(ElavonLista& grupos, const ElavonLista& parametros) {
    bool removeu = false;
    for (int32_t g = 0; g < grupos.quantidade; ++g) {
        auto* grupo = Item<ElavonFuncHab>(grupos, g);
        uint16_t mantidos = 0;
        for (uint16_t c = 0; c < grupo->quantidade; ++c) {
            ElavonParamTransacao* achado = nullptr;
            for (int32_t k = 0; k < parametros.quantidade && achado == nullptr; ++k)
                if (Item<ElavonParamTransacao>(parametros, k)->codigo == grupo->codigos[c])
                    achado = Item<ElavonParamTransacao>(parametros, k);
            if (achado == nullptr) {
                removeu = true;
                continue;
            }
            grupo->codigos[mantidos] = grupo->codigos[c];
            grupo->parametros[mantidos++] = achado;
        }
        grupo->quantidade = mantidos;
    }
    return removeu;
}

// ---- Paths ----------------------------------------------------------------------------------

// folder/name; a built-in path ("/korvo/./...") is resolved under the product root.
std::string Caminho(const char* pasta, const char* nome) {
    // The prefix test ignores case, so "/KORVO/" is also resolved.
    std::string caminho = std::string(pasta) + "/" + nome;
    if (caminho.size() >= 7 && strncasecmp(caminho.c_str(), "/korvo/", 7) == 0) return BK_KorvoPath(caminho.c_str());
    return caminho;
}

// A company code names one folder: not empty, no separator, not "." or "..".
bool EmpresaValida(const char* empresa) {
    // Rejects null, empty, any '/' or '\\', and "." and "..", so the code names exactly one folder
    // below config/empresas.
    if (empresa == nullptr || empresa[0] == '\0') return false;
    const std::string_view e = empresa;
    return e.find_first_of("/\\") == std::string_view::npos && e != "." && e != "..";
}

std::string ArquivoEmpresa(const char* raiz, const char* empresa) {
    // Gives raiz/config/empresas/<empresa>/elavon.ini.
    const std::string pasta = std::string(raiz) + "/config/empresas/" + empresa;
    return Caminho(pasta.c_str(), kArquivo);
}

// Passed as const void* to GravaListaIni and read back in RemontaDaLista.
struct ListaParaEscrita {
    int32_t lista;
    const ElavonLista* itens;
};

// i must be an item index below quantidade. The text comes from ElavonMontaRegistro and is
// malloc'd.
char* RemontaDaLista(const void* tabela, int32_t i) {
    const auto* l = static_cast<const ListaParaEscrita*>(tabela);
    return ElavonMontaRegistro(l->lista, l->itens->itens[i]);
}

}  // namespace

// ---- Parsers and writers --------------------------------------------------------------------

ElavonRange* ElavonLeRange(const char* texto) {
    const std::string_view t = texto;
    // The first 23 characters must all be digits, else the record is rejected: a 10-digit start, a
    // 10-digit end and a 3-digit issuer code.
    if (t.size() < 23 || t.substr(0, 23).find_first_not_of("0123456789") != std::string_view::npos) return nullptr;
    auto* r = Novo<ElavonRange>();
    if (r == nullptr) return nullptr;
    Copia(r->inicio, sizeof r->inicio, Campo(t, 0, 10));
    Copia(r->fim, sizeof r->fim, Campo(t, 10, 10));
    r->codigo_issuer = Numero16(t, 20, 3);
    return r;
}

char* ElavonMontaRange(const ElavonRange* r) {
    std::string s;
    // Filling the start with '0' and the end with '9' widens a short prefix: "4" becomes
    // 4000000000 to 4999999999.
    MontaTexto(s, r->inicio, 10, '0');
    MontaTexto(s, r->fim, 10, '9');
    MontaNumero(s, r->codigo_issuer, 3);
    return Duplica(s);
}

ElavonIssuer* ElavonLeIssuer(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonIssuer>();
    if (r == nullptr) return nullptr;
    // No length check. Missing fields read as 0 or empty. Layout: code 3, name 20 (trimmed),
    // product 2, flags 6 hex digits, two masks of 2, function group 3, so 38 characters.
    r->codigo = Numero16(t, 0, 3);
    Copia(r->nome, sizeof r->nome, Campo(t, 3, 20), true);
    r->tipo_produto = Numero16(t, 23, 2);
    LeFlags(r->flags, Campo(t, 25, 6));
    r->mascara1 = Numero16(t, 31, 2);
    r->mascara2 = Numero16(t, 33, 2);
    r->codigo_func = Numero16(t, 35, 3);
    return r;
}

char* ElavonMontaIssuer(const ElavonIssuer* r) {
    std::string s;
    MontaNumero(s, r->codigo, 3);
    MontaTexto(s, r->nome, 20, ' ');
    MontaNumero(s, r->tipo_produto, 2);
    MontaFlags(s, r->flags);
    MontaNumero(s, r->mascara1, 2);
    MontaNumero(s, r->mascara2, 2);
    MontaNumero(s, r->codigo_func, 3);
    return Duplica(s);
}

ElavonParamTransacao* ElavonLeParamTransacao(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonParamTransacao>();
    if (r == nullptr) return nullptr;
    // Positions 25 to 28 are skipped; the writer fills them with "0000".
    r->codigo = static_cast<int32_t>(Numero(Campo(t, 0, 3)));
    r->tipo = Numero16(t, 3, 2);
    Copia(r->nome, sizeof r->nome, Campo(t, 5, 20), true);
    r->parcelas = Numero16(t, 29, 2);
    r->limite = Numero(Campo(t, 31, 12));
    r->percentual1 = Numero16(t, 43, 2);
    r->percentual2 = Numero16(t, 45, 2);
    return r;
}

char* ElavonMontaParamTransacao(const ElavonParamTransacao* r) {
    std::string s;
    MontaNumero(s, r->codigo, 3);
    // A type outside 1 to 8 and other than 50 is written as 1.
    const bool conhecido = (r->tipo >= 1 && r->tipo <= 8) || r->tipo == 50;
    MontaNumero(s, conhecido ? r->tipo : 1, 2);
    MontaTexto(s, r->nome, 20, ' ');
    s += "0000";
    MontaNumero(s, r->parcelas, 2);
    MontaNumero(s, static_cast<int32_t>(static_cast<uint32_t>(r->limite)), 12);
    MontaNumero(s, r->percentual1, 2);
    MontaNumero(s, r->percentual2, 2);
    return Duplica(s);
}

ElavonFuncHab* ElavonLeFuncHab(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonFuncHab>();
    if (r == nullptr) return nullptr;
    // Count at positions 3 to 4, then 3-digit codes from position 5.
    r->codigo = Numero16(t, 0, 3);
    // Only the codes the text holds whole are read.
    const size_t presentes = t.size() > 5 ? (t.size() - 5) / 3 : 0;
    // The number read is the smallest of the declared count, the codes present whole, and the
    // capacity. For example, a 14-character text declaring 5 codes reads (14 - 5) / 3 = 3 codes.
    const size_t n = std::min<size_t>({Numero16(t, 3, 2), presentes, ELAVON_MAX_CODIGOS_FUNC});
    r->quantidade = static_cast<uint16_t>(n);
    for (size_t i = 0; i < n; ++i) r->codigos[i] = Numero16(t, 5 + 3 * i, 3);
    return r;
}

char* ElavonMontaFuncHab(const ElavonFuncHab* r) {
    std::string s;
    MontaNumero(s, r->codigo, 3);
    // Writes the count left after linking, so codes dropped by LigaGrupos are not written.
    MontaNumero(s, r->quantidade, 2);
    for (uint16_t i = 0; i < r->quantidade; ++i) MontaNumero(s, r->codigos[i], 3);
    return Duplica(s);
}

ElavonListaTags* ElavonLeListaTags(const char* texto) {
    const std::string_view t = texto;
    // Everything after the 2-digit code is tag text. A text longer than ELAVON_MAX_TAGS rejects
    // the whole record.
    const std::string_view tags = Campo(t, 2, std::string_view::npos);
    if (tags.size() > ELAVON_MAX_TAGS) return nullptr;
    auto* r = Novo<ElavonListaTags>();
    if (r == nullptr) return nullptr;
    r->codigo = Numero16(t, 0, 2);
    Copia(r->tags, sizeof r->tags, tags);
    return r;
}

char* ElavonMontaListaTags(const ElavonListaTags* r) {
    std::string s;
    MontaNumero(s, r->codigo, 2);
    s += r->tags;
    return Duplica(s);
}

namespace {

// The AID layout: a number (kind 'n'), a text filled with '0' ('t') or the label ('l').
struct CampoAid {
    uint16_t pos;
    uint16_t len;
    char tipo;
    int8_t indice;  // numbers: -2 tag list code, -1 AID length, 0..5 A1..A6; texts: -1 AID, 0..14 T1..T15
};

// 25 contiguous fields, each starting where the previous one ends, 215 characters in all. Reader
// and writer both walk this table, so changing a row changes both at once.
constexpr CampoAid kCamposAid[] = {
    {0, 2, 'n', -2},    {2, 2, 'n', -1},    {4, 32, 't', -1},   {36, 16, 'l', 0},   {52, 2, 'n', 0},
    {54, 4, 'n', 1},    {58, 4, 't', 0},    {62, 4, 't', 1},    {66, 4, 't', 2},    {70, 40, 't', 3},
    {110, 40, 't', 4},  {150, 2, 't', 5},   {152, 2, 't', 6},   {154, 2, 't', 7},   {156, 2, 't', 8},
    {158, 2, 'n', 2},   {160, 6, 't', 9},   {166, 10, 't', 10}, {176, 10, 't', 11}, {186, 10, 't', 12},
    {196, 10, 't', 13}, {206, 2, 'n', 3},   {208, 4, 'n', 4},   {212, 2, 'n', 5},   {214, 1, 't', 14},
};

// -2 and -1 select the two header numbers; 0 to 5 index a[].
uint16_t* NumeroAid(ElavonAid* r, int8_t i) {
    return i == -2 ? &r->codigo_lista : i == -1 ? &r->tamanho_aid : &r->a[i];
}

// A text member needs room for its width plus the NUL, since ElavonLeAid copies with capacity len
// + 1.
char* TextoAid(ElavonAid* r, const CampoAid& c) {
    return c.tipo == 'l' ? r->label : c.indice < 0 ? r->aid : r->t[c.indice];
}

}  // namespace

ElavonAid* ElavonLeAid(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonAid>();
    if (r == nullptr) return nullptr;
    for (const CampoAid& c : kCamposAid) {
        if (c.tipo == 'n') *NumeroAid(r, c.indice) = Numero16(t, c.pos, c.len);
        else Copia(TextoAid(r, c), static_cast<size_t>(c.len) + 1, Campo(t, c.pos, c.len));
    }
    return r;
}

char* ElavonMontaAid(const ElavonAid* r) {
    // Only the accessors need a non-const pointer; nothing is written through m.
    auto* m = const_cast<ElavonAid*>(r);  // the accessors only read here
    std::string s;
    for (const CampoAid& c : kCamposAid) {
        if (c.tipo == 'n') MontaNumero(s, *NumeroAid(m, c.indice), c.len);
        else MontaTexto(s, TextoAid(m, c), c.len, c.tipo == 'l' ? ' ' : '0');
    }
    return Duplica(s);
}

ElavonChavePublica* ElavonLeChavePublica(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonChavePublica>();
    if (r == nullptr) return nullptr;
    Copia(r->rid, sizeof r->rid, Campo(t, 0, 10));
    Copia(r->indice, sizeof r->indice, Campo(t, 10, 2));
    // Layout: rid 10, index 2, 1-digit exponent length e, the exponent, 3-digit modulus length k,
    // the modulus, 1-digit algorithm, then a 48-character check. With e = 1 and k = 128, the
    // modulus sits at 17 to 144, the algorithm at 145 and the check from 146.
    const size_t e = static_cast<size_t>(Numero16(t, 12, 1));
    Copia(r->expoente, sizeof r->expoente, Campo(t, 13, e));
    // Lengths are taken from what was copied, which is shorter than declared when the text ends
    // early or the buffer is full.
    r->tamanho_expoente = static_cast<int32_t>(std::strlen(r->expoente));
    const size_t k = static_cast<size_t>(Numero16(t, 13 + e, 3));
    Copia(r->modulo, sizeof r->modulo, Campo(t, 16 + e, k));
    r->tamanho_modulo = static_cast<int32_t>(std::strlen(r->modulo));
    r->algoritmo = Numero16(t, 16 + e + k, 1);
    Copia(r->verificacao, sizeof r->verificacao, Campo(t, 17 + e + k, 48));
    return r;
}

char* ElavonMontaChavePublica(const ElavonChavePublica* r) {
    std::string s = r->rid;
    s += r->indice;
    // The writer recomputes both lengths from the stored texts, so the written lengths always
    // match the content.
    MontaNumero(s, static_cast<int64_t>(std::strlen(r->expoente)), 1);
    s += r->expoente;
    MontaNumero(s, static_cast<int64_t>(std::strlen(r->modulo)), 3);
    s += r->modulo;
    MontaNumero(s, r->algoritmo, 1);
    s += r->verificacao;
    return Duplica(s);
}

ElavonCriptoPin* ElavonLeCriptoPin(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonCriptoPin>();
    if (r == nullptr) return nullptr;
    r->tipo = static_cast<int32_t>(Numero(Campo(t, 0, 1)));
    // Type 0 carries nothing more. Types 1 and 2 add a 32-character second text; any other type
    // has only the 2-character first text.
    if (r->tipo == 0) return r;
    Copia(r->texto1, sizeof r->texto1, Campo(t, 1, 2));
    if (r->tipo == 1 || r->tipo == 2) Copia(r->texto2, sizeof r->texto2, Campo(t, 3, 32));
    return r;
}

char* ElavonMontaCriptoPin(const ElavonCriptoPin* r) {
    // Fields left unread are empty in the zeroed struct, so a type-0 record is written as "0".
    std::string s = std::to_string(r->tipo);
    s += r->texto1;
    s += r->texto2;
    return Duplica(s);
}

ElavonParamEstab* ElavonLeParamEstab(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<ElavonParamEstab>();
    if (r == nullptr) return nullptr;
    // Four trimmed texts at 0, 38, 76 and 114, numbers from 118, flags at 129, and two more
    // numbers, 141 characters in all.
    Copia(r->e1, sizeof r->e1, Campo(t, 0, 38), true);
    Copia(r->e2, sizeof r->e2, Campo(t, 38, 38), true);
    Copia(r->e3, sizeof r->e3, Campo(t, 76, 38), true);
    Copia(r->e4, sizeof r->e4, Campo(t, 114, 4), true);
    r->n1 = Numero16(t, 118, 3);
    r->n2 = Numero16(t, 121, 1);
    r->n3 = Numero16(t, 122, 3);
    r->n4 = Numero16(t, 125, 4);
    LeFlags(r->flags, Campo(t, 129, 6));
    r->n5 = Numero16(t, 135, 3);
    r->n6 = Numero16(t, 138, 3);
    return r;
}

char* ElavonMontaParamEstab(const ElavonParamEstab* r) {
    std::string s;
    MontaTexto(s, r->e1, 38, ' ');
    MontaTexto(s, r->e2, 38, ' ');
    MontaTexto(s, r->e3, 38, ' ');
    MontaTexto(s, r->e4, 4, ' ');
    MontaNumero(s, r->n1, 3);
    MontaNumero(s, r->n2, 1);
    MontaNumero(s, r->n3, 3);
    MontaNumero(s, r->n4, 4);
    MontaFlags(s, r->flags);
    MontaNumero(s, r->n5, 3);
    MontaNumero(s, r->n6, 3);
    return Duplica(s);
}

char* ElavonMontaRegistro(int32_t lista, const void* registro) {
    switch (lista) {
        case ELAVON_RANGES:
        case ELAVON_RANGES_ESPECIAIS: return ElavonMontaRange(static_cast<const ElavonRange*>(registro));
        case ELAVON_ISSUERS:
        case ELAVON_ISSUERS_ESPECIAIS: return ElavonMontaIssuer(static_cast<const ElavonIssuer*>(registro));
        case ELAVON_PARAM_TRANSACOES: return ElavonMontaParamTransacao(static_cast<const ElavonParamTransacao*>(registro));
        case ELAVON_PARAM_ESTAB: return ElavonMontaParamEstab(static_cast<const ElavonParamEstab*>(registro));
        case ELAVON_FUNC_HAB: return ElavonMontaFuncHab(static_cast<const ElavonFuncHab*>(registro));
        case ELAVON_AIDS: return ElavonMontaAid(static_cast<const ElavonAid*>(registro));
        case ELAVON_CRIPTO_PIN: return ElavonMontaCriptoPin(static_cast<const ElavonCriptoPin*>(registro));
        case ELAVON_CHAVES_PUBLICAS: return ElavonMontaChavePublica(static_cast<const ElavonChavePublica*>(registro));
        default: return ElavonMontaListaTags(static_cast<const ElavonListaTags*>(registro));
    }
}

// ---- Table ----------------------------------------------------------------------------------

int32_t CriaElavonTabela(ElavonTabela** tabela) {
    *tabela = Novo<ElavonTabela>();
    // The table comes zeroed, so every list starts empty.
    return *tabela == nullptr ? ZV_ENOMEM : 0;
}

void LiberaElavonTabela(ElavonTabela** tabela) {
    // Accepts a null pointer or a null table. The caller's pointer is set to null.
    if (tabela == nullptr || *tabela == nullptr) return;
    for (ElavonLista& lista : (*tabela)->listas) EsvaziaLista(lista);
    std::free(*tabela);
    *tabela = nullptr;
}

void LigaElavonTabela(ElavonTabela* t) {
    ElavonLista* l = t->listas;
    // Repeats until a whole pass removes nothing. Dropping an issuer leaves ranges pointing at it,
    // so the ranges must be relinked on the next pass. Both issuer lists link into the one
    // FUNC_HAB list.
    for (bool removeu = true; removeu;) {
        removeu = false;
        removeu |= LigaRanges(l[ELAVON_RANGES_ESPECIAIS], l[ELAVON_ISSUERS_ESPECIAIS]);
        removeu |= LigaRanges(l[ELAVON_RANGES], l[ELAVON_ISSUERS]);
        removeu |= LigaIssuers(l[ELAVON_ISSUERS_ESPECIAIS], l[ELAVON_FUNC_HAB]);
        removeu |= LigaIssuers(l[ELAVON_ISSUERS], l[ELAVON_FUNC_HAB]);
        removeu |= LigaGrupos(l[ELAVON_FUNC_HAB], l[ELAVON_PARAM_TRANSACOES]);
    }
    ElavonLista& aids = l[ELAVON_AIDS];
    // The four tag lists are taken as consecutive list numbers starting at ELAVON_TAG_OBRIGATORIA.
    for (int32_t tipo = 0; tipo < 4; ++tipo) {
        ElavonLista& listas = l[ELAVON_TAG_OBRIGATORIA + tipo];
        auto procura = [&](uint16_t codigo) -> ElavonListaTags* {
            for (int32_t k = 0; k < listas.quantidade; ++k)
                if (Item<ElavonListaTags>(listas, k)->codigo == codigo) return Item<ElavonListaTags>(listas, k);
            return nullptr;
        };
        bool falta = false;
        for (int32_t a = 0; a < aids.quantidade && !falta; ++a)
            falta = procura(Item<ElavonAid>(aids, a)->codigo_lista) == nullptr;
        // When any AID names a code this kind lacks, one zeroed tag list (code 0, no tags) is
        // appended. AIDs without a match then point at the last item, which is that empty list
        // when it was appended.
        if (falta) {
            auto* vazia = Novo<ElavonListaTags>();
            if (vazia != nullptr && !Acrescenta(listas, vazia)) std::free(vazia);
        }
        for (int32_t a = 0; a < aids.quantidade; ++a) {
            auto* aid = Item<ElavonAid>(aids, a);
            ElavonListaTags* lista = procura(aid->codigo_lista);
            // Stays null only when the list of this kind has no items at all.
            if (lista == nullptr && listas.quantidade > 0) lista = Item<ElavonListaTags>(listas, listas.quantidade - 1);
            aid->listas[tipo] = lista;
        }
    }
}

int32_t LeElavonIni(ElavonTabela* t, const char* pasta, int32_t temporario) {
    // temporario picks the staging file instead of the main file.
    const std::string arquivo = Caminho(pasta, temporario ? kTemporario : kArquivo);
    if (!ZV_InifileExists(arquivo.c_str())) return ZV_EEXIST;
    // The hash object is handed to every list read, then checked against the HT key at the end.
    HashIntegridadeIni ht{};
    if (CriaHashIntegridade(&ht) != 0) return ZV_ENOMEM;
    for (int32_t lista : kOrdemLeitura) {
        const DescritorListaIni d = Descritor(lista, 1);
        ElavonLista& l = t->listas[lista];
        // The list number travels in the user pointer to MontaDaLista. Items are numbered from 1.
        l.itens = LeListaIni(&ht, &d, reinterpret_cast<void*>(static_cast<intptr_t>(lista)), arquivo.c_str(),
                             MontaDaLista, &l.quantidade);
        // Only the special ranges and special issuers may be empty. The partly filled table is
        // left for the caller to free, as CarregaElavonTabela does.
        if (l.quantidade == 0 && kListas[lista].necessaria) {
            LiberaHashIntegridade(&ht);
            return ZV_ENODATA;
        }
    }
    // The result of reading the control keys is not checked.
    LeControleIni(&ht, arquivo.c_str(), kSecaoGeral, t->versao, t->data_carga, t->hora_carga);
    // Linking happens before the integrity result, so even a table that fails the check is linked
    // before CarregaElavonTabela frees it.
    LigaElavonTabela(t);
    const DescritorListaIni d_ht = DescritorGeral("HT");
    return VerificaHtIni(&ht, arquivo.c_str(), &d_ht);
}

int32_t GravaElavonIni(const char* pasta, const ElavonTabela* t, const char* versao) {
    const std::string arquivo = Caminho(pasta, kArquivo);
    HashIntegridadeIni ht{};
    if (CriaHashIntegridade(&ht) != 0) return ZV_ENOMEM;
    for (int32_t lista : kOrdemEscrita) {
        const ElavonLista& l = t->listas[lista];
        int32_t r = 0;
        // Counted lists are written whole through RemontaDaLista, so the count key holds
        // l.quantidade.
        if (kListas[lista].contador != nullptr) {
            const DescritorListaIni d = Descritor(lista, 1);
            const ListaParaEscrita fonte{lista, &l};
            r = GravaListaIni(&ht, &d, l.quantidade, &fonte, arquivo.c_str(), RemontaDaLista);
        } else if (l.quantidade > 0) {
            // A single key holds one record: the last one stored, as the download left it in the
            // staging file. Writing each in turn would sum values the file no longer holds.
            const DescritorListaIni d = Descritor(lista, 0);
            char* texto = ElavonMontaRegistro(lista, l.itens[l.quantidade - 1]);
            r = texto == nullptr ? ZV_ENOMEM : GravaValorIni(&ht, &d, texto, arquivo.c_str());
            std::free(texto);
        }
        if (r != 0) {
            LiberaHashIntegridade(&ht);
            return r;
        }
    }
    // Control keys go to [geral]. A null version is written as an empty text.
    const DescritorListaIni dv = DescritorGeral("VersaoTabela");
    const DescritorListaIni dd = DescritorGeral("DataUltimaInicializacao");
    const DescritorListaIni dh = DescritorGeral("HorarioUltimaInicializacao");
    const DescritorListaIni dht = DescritorGeral("HT");
    return GravaControleIni(&ht, arquivo.c_str(), &dv, versao != nullptr ? versao : "", &dd, &dh, &dht);
}

int32_t CarregaElavonTabela(const char* pasta, ElavonTabela** tabela, int32_t temporario) {
    *tabela = nullptr;
    ElavonTabela* t = nullptr;
    if (CriaElavonTabela(&t) != 0) return ZV_ENOMEM;
    const int32_t r = LeElavonIni(t, pasta, temporario);
    if (r != 0) {
        LiberaElavonTabela(&t);
        return r;
    }
    *tabela = t;
    return 0;
}

int32_t AbreElavonCarga(ElavonTabela** tabela, const char* pasta) {
    // The staging file is deleted so the download's keys start from an empty file.
    if (CriaElavonTabela(tabela) != 0) return ZV_ENOMEM;
    const std::string temporario = Caminho(pasta, kTemporario);
    ZV_InifileFlush(temporario.c_str(), 2);  // drop what a cache may still hold of the old file
    ZV_PathUnlink(temporario.c_str());
    return 0;
}

int32_t GravaElavonRegistro(ElavonTabela* t, const char* pasta, int32_t tipo, const char* texto) {
    // An unknown type, a null text, or a record its parser rejects returns 0 and stores nothing.
    if (tipo < 0 || tipo >= static_cast<int32_t>(std::size(kListaDoTipo)) || texto == nullptr) return 0;
    const int32_t lista = kListaDoTipo[tipo];
    void* registro = LeRegistro(lista, texto);
    if (registro == nullptr) return 0;
    ElavonLista& l = t->listas[lista];
    // When the list cannot grow, the whole list is emptied, not just the new record dropped.
    if (!Acrescenta(l, registro)) {
        std::free(registro);
        EsvaziaLista(l);
        return ZV_ENOMEM;
    }
    // A single-item list always writes key 0, so each later record overwrites it. A counted list
    // uses the running count, so the n-th record goes to item n.
    const bool unico = kListas[lista].contador == nullptr;
    const DescritorListaIni d = Descritor(lista, unico ? 0 : l.quantidade);
    // The staging file is written with no hash object.
    return GravaValorIni(nullptr, &d, texto, Caminho(pasta, kTemporario).c_str());
}

int32_t FinalizaElavonCarga(ElavonTabela* t, const char* pasta, const char* versao, int32_t confirma) {
    // Without confirmation the table is freed and the staging file left in place. The caller's
    // pointer must not be used afterwards.
    if (!confirma) {
        LiberaElavonTabela(&t);
        return 0;
    }
    const std::string temporario = Caminho(pasta, kTemporario);
    const std::string arquivo = Caminho(pasta, kArquivo);
    // The rename replaces the old file in one step, so no reader finds the folder without one.
    ZV_InifileFlush(temporario.c_str(), 0);
    // GravaElavonIni then writes every list again into the renamed file and adds the control keys
    // and HT.
    ZV_PathRenameReplace(temporario.c_str(), arquivo.c_str());
    const int32_t r = GravaElavonIni(pasta, t, versao);
    // The version is copied after writing and cut to the table's buffer.
    Copia(t->versao, sizeof t->versao, versao != nullptr ? versao : "");
    // Downloaded records were only appended, so the table is linked here.
    LigaElavonTabela(t);
    return r;
}

int32_t LeElavonCodigoEstab(const char* raiz, const char* empresa, char* buffer) {
    // Cleared first, so the buffer is empty on every error return.
    buffer[0] = '\0';
    if (!EmpresaValida(empresa)) return ZV_EINVAL;
    BK_IniGetString(kSecaoGeral, "tid", "", buffer, kTamanhoTid + 1, ArquivoEmpresa(raiz, empresa).c_str());
    if (buffer[0] == '\0') return ZV_ENOENT;
    // Handed to AlinhaTextoDireita with width kTamanhoTid and fill '0'.
    AlinhaTextoDireita(buffer, kTamanhoTid, '0');
    return 0;
}

int32_t GravaElavonCodigoEstab(const char* raiz, const char* empresa, const char* texto) {
    if (!EmpresaValida(empresa)) return ZV_EINVAL;
    // Returns ZV_EIO when the write reports failure.
    return BK_IniWriteString(kSecaoGeral, "tid", texto, ArquivoEmpresa(raiz, empresa).c_str()) ? 0 : ZV_EIO;
}

int32_t RemoveElavonCodigoEstab(const char* raiz, const char* empresa) {
    if (!EmpresaValida(empresa)) return ZV_EINVAL;
    // The result of the removal is ignored, so any valid company code returns 0.
    BK_IniRemoveKey(kSecaoGeral, "tid", ArquivoEmpresa(raiz, empresa).c_str());
    return 0;
}
