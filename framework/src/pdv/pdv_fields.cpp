// Field search in PDV messages.
#include "framework/pdv_fields.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/utilities.h"
#include "util/item_span.h"
#include "runtime/text.h"

namespace {

// The data of a message: [begin, end), end bounded by the bytes received.
struct Data {
    const char* begin = nullptr;
    const char* end = nullptr;
};

// Clamps recebido to 32 bits and asks the header for the whole message length; a zero length gives
// the empty Data, and begin skips the fixed header.
Data data_of(const char* mensagem, size_t recebido) {
    const uint32_t received = recebido > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(recebido);
    const uint32_t whole =
        CabecalhoPdvTamanhoMensagem(reinterpret_cast<const uint8_t*>(mensagem), received);
    if (whole == 0) return {};
    return Data{mensagem + CABECALHO_PDV_TAMANHO, mensagem + whole};
}

// Slow-message warning switch: armed at load.
std::atomic<int32_t> g_warning_armed{1};

}  // namespace

// Walks the data as NUL-terminated strings and returns a pointer just past the key of the first
// string starting with chave, ignoring case. Example: with strings "PERG:1,a;" and "TRAT:12" and
// chave "TRAT:", the result points at "12". The walk begins exactly at inicio, so a pointer into a
// string tests that remainder first; a null inicio means the first string.
const char* BuscaCampoMsg(const char* chave, const char* inicio, const char* mensagem,
                          size_t recebido) {
    const Data data = data_of(mensagem, recebido);
    if (data.begin == nullptr || chave == nullptr) return nullptr;
    if (inicio == nullptr) inicio = data.begin;
    if (inicio < data.begin || inicio >= data.end) return nullptr;
    const size_t key_length = std::strlen(chave);
    for (const char* cursor = inicio; cursor < data.end;) {
        const auto room = static_cast<size_t>(data.end - cursor);
        const size_t n = ZV_StrLenN(cursor, room);
        if (n == room) break;  // no NUL before the end: not a string
        if (n >= key_length && ZV_StrNCaseCompare(cursor, chave, key_length) == 0)
            return cursor + key_length;
        // Steps over the string and its NUL to the next one.
        cursor += n + 1;
    }
    return nullptr;
}

const char* BuscaCampo(const char* chave, const char* inicio, const char* mensagem,
                       size_t recebido) {
    return BuscaCampoMsg(chave, inicio, mensagem, recebido);
}

const char* BuscaCampoMsgInicio(const char* chave, const char* mensagem, size_t recebido) {
    return BuscaCampoMsg(chave, nullptr, mensagem, recebido);
}

// Returns 1 when some separador item of the chave value starts with procurado. Only
// strlen(procurado) characters are compared, so item "1234" matches "12" and an empty procurado
// matches the first item. The loop runs at least once and stops at the value's NUL.
int32_t CampoListaContem(const char* chave, const char* procurado, const char* inicio,
                         const char* mensagem, const char* separador, size_t recebido) {
    const char* valor = BuscaCampoMsg(chave, inicio, mensagem, recebido);
    if (valor == nullptr) return 0;
    const size_t wanted = std::strlen(procurado);
    do {
        char item[11];
        valor += ExtraiItem(valor, item, sizeof item, separador);
        if (std::strncmp(item, procurado, wanted) == 0) return 1;
    } while (*valor != '\0');
    return 0;
}

int32_t CampoListaContemMsg(const char* chave, const char* procurado, const char* mensagem,
                            const char* separador, size_t recebido) {
    return CampoListaContem(chave, procurado, nullptr, mensagem, separador, recebido);
}

// Accepts a codigo of at most 6 characters, found either in the ';' list of a "TRAT:" value or as
// a string starting with "TRAT:" plus codigo, e.g. "TRAT:12". The 12-byte key fits the 5 key
// characters, 6 of code and the NUL.
int32_t VerificaTratamento(const char* mensagem, const char* codigo, size_t recebido) {
    if (ZV_StrLenN(codigo, 7) > 6) return 0;
    if (CampoListaContemMsg("TRAT:", codigo, mensagem, ";", recebido) != 0) return 1;
    char chave[12];
    std::snprintf(chave, sizeof chave, "TRAT:%s", codigo);
    return BuscaCampoMsgInicio(chave, mensagem, recebido) != nullptr ? 1 : 0;
}

// Reads up to maximo "PERG:" records of the form code,text,complement with lengths 1-4, 1-40 and
// 1-5. Several records may share one string, each ending in ';'. The first record that breaks a
// limit ends the parse, keeping those already stored.
int32_t LePerguntas(const char* mensagem, PerguntaPdv* registros, int32_t maximo,
                    size_t recebido) {
    const char* first = BuscaCampoMsgInicio("PERG:", mensagem, recebido);
    if (first == nullptr || maximo <= 0) return 0;
    // Backs up over the 5 characters of "PERG:" so the loop's first search finds this same field.
    const char* scan = first - 5;
    int32_t count = 0;
    while (count < maximo) {
        // After a ';' the next "PERG:" in the same string matches at once; otherwise later strings
        // are searched.
        const char* value = BuscaCampoMsg("PERG:", scan, mensagem, recebido);
        if (value == nullptr) break;
        scan = value;
        const zv::ItemSpan code = zv::item_span(scan, ",");
        if (!code.separated || code.length < 1 || code.length > 4) break;
        const char* code_text = scan;
        scan += code.advance;
        const zv::ItemSpan text = zv::item_span(scan, ",");
        if (!text.separated || text.length < 1 || text.length > 40) break;
        const char* text_text = scan;
        scan += text.advance;
        const zv::ItemSpan complement = zv::item_span(scan, ";");
        if (complement.length < 1 || complement.length > 5) break;
        PerguntaPdv& record = registros[count];
        ZV_StrCopyLen(record.codigo, code_text, code.length);
        ZV_StrCopyLen(record.texto, text_text, text.length);
        ZV_StrCopyLen(record.complemento, scan, complement.length);
        // Without a ';' only the characters are skipped, leaving scan on the string's NUL.
        scan += complement.separated ? complement.advance : complement.length;
        ++count;
    }
    return count;
}

// Reads up to maximo "PRODC:" records of the form code,name,value1,value2 ending in ';'. It stops
// at the value's NUL or at the first record whose code is not 1 to 6 characters or whose value
// exceeds 12 characters; that record is not stored.
int32_t LeProdutos(const char* mensagem, ProdutoPdv* registros, int32_t maximo, size_t recebido) {
    const char* scan = BuscaCampoMsgInicio("PRODC:", mensagem, recebido);
    if (scan == nullptr) return 0;
    int32_t count = 0;
    while (*scan != '\0' && count < maximo) {
        ProdutoPdv record{};
        const zv::ItemSpan code = zv::item_span(scan, ",");
        if (code.length < 1 || code.length > 6) break;
        char digits[7];
        ZV_StrCopyLen(digits, scan, code.length);
        // Normalises the code through atoi: "000123" becomes "123", and text without leading
        // digits becomes "0".
        std::snprintf(record.codigo, sizeof record.codigo, "%d", std::atoi(digits));
        scan += code.advance;
        const zv::ItemSpan name = zv::item_span(scan, ",");
        ZV_StrCopyLen(record.nome, scan, name.length < 20 ? name.length : 20);
        scan += name.advance;
        const zv::ItemSpan value1 = zv::item_span(scan, ",");
        if (value1.length > 12) break;
        ZV_StrCopyLen(record.valor1, scan, value1.length);
        scan += value1.advance;
        const zv::ItemSpan value2 = zv::item_span(scan, ";");
        if (value2.length > 12) break;
        ZV_StrCopyLen(record.valor2, scan, value2.length);
        scan += value2.advance;
        registros[count++] = record;
    }
    return count;
}

// Parses "Adm:" (any case) plus six ';'-separated fields within tamanho characters, needing at
// least 11. Field 1 must have exactly 8 characters and field 2 exactly 6; fields 3, 5 and 6 take
// at most 20; field 4 is read and dropped; the last may lack its ';'. The first field that breaks
// its rule stops the parse, keeping earlier copies.
int32_t LeCampoAdm(const char* texto, int32_t tamanho, char* out1, char* out2, char* out3,
                   char* out4, char* out5) {
    if (texto == nullptr || tamanho < 11) return 0;
    const size_t length = ZV_StrLenN(texto, static_cast<size_t>(tamanho));
    if (length < 11 || ZV_StrNCaseCompare(texto, "Adm:", 4) != 0) return 0;
    const char* cursor = texto + 4;
    size_t rest = length - 4;
    int32_t written = 0;

    // The next field up to ';' (required unless last): its length, or -1 when the separator
    // is missing.
    auto field = [&](bool last) -> ptrdiff_t {
        const void* found = std::memchr(cursor, ';', rest);
        if (found == nullptr) return last ? static_cast<ptrdiff_t>(rest) : -1;
        return static_cast<const char*>(found) - cursor;
    };
    // Moves past the field and its separator; false when nothing remains.
    auto skip = [&](ptrdiff_t n) {
        const size_t step = static_cast<size_t>(n) + 1;
        // Ends when the separator is the last character: "Adm:12345678;" leaves rest 9, field 1
        // has n 8, so step 9 stops the parse after field 1.
        if (step >= rest) return false;
        cursor += step;
        rest -= step;
        return true;
    };
    auto copy = [&](char* out, ptrdiff_t n) {
        // Null outputs and empty fields leave written unchanged; only the n field bytes are
        // copied, with no terminator added.
        if (out == nullptr || n == 0) return;
        std::memcpy(out, cursor, static_cast<size_t>(n));
        written = 1;
    };

    // The six fields in order: exact length (-1: any), longest length, output, last field.
    struct Field {
        ptrdiff_t exact;
        ptrdiff_t longest;
        char* out;
        bool last;
    };
    const Field fields[] = {
        {8, 8, out1, false},   {6, 6, out2, false},    {-1, 20, out3, false},
        {-1, PTRDIFF_MAX, nullptr, false},   // field 4 is skipped
        {-1, 20, out4, false}, {-1, 20, out5, true},
    };
    for (const Field& f : fields) {
        const ptrdiff_t n = field(f.last);
        if (n < 0 || (f.exact >= 0 && n != f.exact) || n > f.longest) break;
        copy(f.out, n);
        if (f.last || !skip(n)) break;
    }
    return written;
}

namespace {

// Removes blanks on both sides of a working text.
void trim(std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // Trailing blanks go first so that index first still names the same character when the leading
    // ones are erased.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// Drops a leading double quote and the last character of out (a lone quote becomes empty).
void unquote(char* out) {
    // The last character is dropped even when it is not a quote: a quote followed by ab becomes a.
    if (out[0] != '"') return;
    const size_t length = std::strlen(out);
    if (length <= 1) {
        out[0] = '\0';
        return;
    }
    std::memmove(out, out + 1, length - 2);
    out[length - 2] = '\0';
}

// Looks nome up in the wanted section of a PRODX value; see LeParametroProdx.
int32_t find_prodx(const char* value, int32_t secao, const std::string& nome, char* out,
                   int32_t tamanho) {
    // Sections split at "<#>" and count from 1, and a secao below 1 means the first. Example:
    // secao 2 of a=1<#>b=2 stops on b=2.
    if (secao < 1) secao = 1;
    zv::ItemSpan section{};
    for (int32_t k = 1;; ++k) {
        section = zv::item_span(value, "<#>");
        if (section.length == 0) return 0;
        if (k == secao) break;
        if (!section.separated) return 0;  // the next section is empty
        value += section.advance;
    }
    std::string text(value, section.length);
    trim(text);
    size_t position = 0;
    while (position <= text.size()) {
        size_t comma = text.find(',', position);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(position, comma - position);
        if (item.size() > 255) item.resize(255);
        position = comma + 1;
        for (char& c : item)
            if (c == '\r' || c == '\n' || c == '\t' || c == 26 || c == ';') c = ' ';
        trim(item);
        const size_t equals = item.find('=');
        std::string key = item.substr(0, equals);
        if (key.size() > 127) key.resize(127);
        trim(key);
        if (ZV_StrCaseCompare(key.c_str(), nome.c_str()) != 0) continue;
        // The first matching key ends the search; without an '=' it gives 0 and out keeps its
        // content.
        if (equals == std::string::npos) return 0;
        std::string found = item.substr(equals + 1);
        trim(found);
        const auto size = static_cast<size_t>(tamanho);
        // A value that is too long is still copied, cut to tamanho - 1 characters, but reported as
        // 0.
        if (found.size() >= size) {
            ZV_StrCopyLen(out, found.data(), size - 1);
            return 0;
        }
        ZV_StrCopyLen(out, found.data(), found.size());
        return 1;
    }
    return 0;
}

}  // namespace

// Zeroes out, copies the default padrao into it, then looks the trimmed nome up in section secao
// after the first "PRODX:" of the NUL-terminated texto. Returns 1 only when the key is found and
// its value fits. Whatever out then holds, the default included, goes through unquote.
int32_t LeParametroProdx(const char* texto, int32_t secao, const char* nome, const char* padrao,
                         char* out, int32_t tamanho) {
    if (tamanho <= 1) return 0;
    std::memset(out, 0, static_cast<size_t>(tamanho));
    if (padrao != nullptr) ZV_StrCopy(out, static_cast<size_t>(tamanho), padrao);
    std::string name = nome != nullptr ? nome : "";
    trim(name);
    int32_t result = 0;
    const char* block = texto != nullptr ? std::strstr(texto, "PRODX:") : nullptr;
    if (block != nullptr && block[6] != '\0') result = find_prodx(block + 6, secao, name, out, tamanho);
    unquote(out);
    return result;
}

// Sets *flag to 1 for a recent enough "VRSCLI:" value. 'C' values are compared whole with "c088",
// ignoring case. 'M' values pass the version up to ';' to VersaoMinimaCliente. Other values are
// compared byte by byte with "Q01.00". A missing field, or an 'M' version over 19 characters,
// gives 0.
void VerificaVersaoCliente(const char* inicio, uint8_t* flag, const char* mensagem,
                           size_t recebido) {
    const char* value = BuscaCampoMsg("VRSCLI:", inicio, mensagem, recebido);
    uint8_t result = 0;
    if (value == nullptr) {
        result = 0;
    } else if (value[0] == 'C') {
        result = ZV_StrCaseCompare(value, "c088") >= 0 ? 1 : 0;
    } else if (value[0] == 'M') {
        const zv::ItemSpan version = zv::item_span(value + 1, ";");
        if (version.length <= 19) {
            char text[20];
            ZV_StrCopyLen(text, value + 1, version.length);
            result = static_cast<uint8_t>(VersaoMinimaCliente(text));
        }
    } else {
        result = std::strcmp(value, "Q01.00") >= 0 ? 1 : 0;
    }
    *flag = result;
}

int32_t VersaoMinimaCliente(char* texto) {
    if (std::strlen(texto) <= 7) return 0;
    char* dot = std::strchr(texto, '.');
    if (dot == nullptr) return 0;
    *dot = '\0';
    const int major = std::atoi(texto);
    if (major > 1) return 1;
    if (major <= 0) return 0;
    char* part = dot + 1;
    dot = std::strchr(part, '.');
    if (dot == nullptr) return 0;
    *dot = '\0';
    if (std::atoi(part) > 0) return 1;
    part = dot + 1;
    dot = std::strchr(part, '.');
    if (dot == nullptr) return 0;
    *dot = '\0';
    const int third = std::atoi(part);
    if (third > 37) return 1;
    if (third != 37) return 0;
    return std::atoi(dot + 1) > 3 ? 1 : 0;
}

// A nonzero rearmar only re-arms the warning. Otherwise, when the warning is armed and the
// "TimeStamp:" value is at least 10 below BK_Time64(), it writes the warning once, disarms it and
// returns 0 (stamp 100 warns from now 110 on). Every other case returns 1.
int32_t VerificaTempoMsg(int32_t rearmar, const char* mensagem, size_t recebido) {
    if (rearmar != 0) {
        g_warning_armed.store(1);
        return 1;
    }
    const char* value = BuscaCampoMsgInicio("TimeStamp:", mensagem, recebido);
    if (value == nullptr) return 1;
    const int64_t stamp = ZV_StrToInt64(value);
    const int64_t now = BK_Time64();
    if (g_warning_armed.load() == 0) return 1;
    if (now < stamp + 10) return 1;
    static const char kText[] = "ALERTA: Processamento lento.";
    EscreveMensagem("", "VerificaTempoMsg", "basico\\busca", __LINE__, kText);
    PrintDebug("%s", kText);
    g_warning_armed.store(0);
    return 0;
}
