// Reading XML documents into records through their binding tables, over one expat parser per
// thread, reset between documents.
#include "transport/wsxml_reader.h"

#include <expat.h>

#include <cstdint>
#include <cstring>

#include <strings.h>

#include "runtime/criptorandom.h"
#include "runtime/memory.h"
#include "transport/wsbuffer.h"
#include "transport/wscodes.h"
#include "transport/wslog.h"
#include "wsfield_internal.h"
#include "wsheap_internal.h"
#include "wsvalue_internal.h"
#include "wsxml_internal.h"

namespace {

using namespace wsfield;

// Levels of records and elements the reader follows; one more stops the reading.
constexpr int32_t kLevels = 64;
constexpr uint32_t kCharacterStep = 128;
constexpr int32_t kTopRow = -1;

// The hash salt of a parser. expat draws one from getrandom for every parser it makes unless it
// is given one: each thread draws a secret once from the runtime's generator and hands out
// well-mixed salts from it (splitmix64), so the host still cannot know a parser's salt.
unsigned long hash_salt() {
    thread_local uint64_t state = [] {
        uint64_t secret = 0;
        ZV_CriptoRandom(&secret, static_cast<int32_t>(sizeof secret));
        return secret;
    }();
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<unsigned long>(z != 0 ? z : 1);  // 0 would make expat draw its own
}

// An element name without its prefix.
const char* local_name(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

bool same_name(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}


// One level of the reading: the row that opened it (kTopRow for the top of the table and for
// the response element of kind 1) and the record its rows address.
struct Level {
    int32_t row;
    void* record;
};

struct Reader {
    XML_Parser parser = nullptr;
    const WS_FIELD* table = nullptr;
    int32_t kind = 0;
    const char* serviceName = nullptr;
    bool faultRead = false;

    Level levels[kLevels]{};
    int32_t depth = 0;          // levels above the top one
    int32_t valueRow = -1;      // row of the value element being read
    bool inBody = false;
    int32_t skipped = 0;        // open elements being skipped
    bool complete = false;
    WS_BUFFER characters{};
    int32_t error = WS_OK;

    void fail(int32_t code) {
        if (error == WS_OK) error = code;
        XML_StopParser(parser, XML_FALSE);
    }
    Level& top() { return levels[depth]; }
};

// Looks for name among the rows of the current level: after the row that opened it, passing
// over deeper nested records and groups, up to the row that closes the level. -1 when not found;
// -2 when the closing row's name differs from the opening row's.
int32_t find_row(const Reader& reader, const char* name) {
    const WS_FIELD* table = reader.table;
    const int32_t open = reader.levels[reader.depth].row;
    for (int32_t i = open == kTopRow ? 0 : open + 1;;) {
        const WS_FIELD& row = table[i];
        switch (row.Tipo) {
            case WS_ROW_END: return -1;
            case WS_ROW_RECORD_END:
            case WS_ROW_GROUP_END:
                if (open != kTopRow && !same_name(row.Nome, table[open].Nome)) return -2;
                return -1;
            case WS_ROW_RECORD:
            case WS_ROW_GROUP:
                if (same_name(row.Nome, name)) return i;
                i = skip_level(table, i);
                continue;
            default:
                if (same_name(row.Nome, name)) return i;
                ++i;
        }
    }
}

bool is_response_name(const Reader& reader, const char* name) {
    const size_t length = std::strlen(reader.serviceName);
    return strncasecmp(name, reader.serviceName, length) == 0 &&
           strcasecmp(name + length, "Response") == 0;
}

bool push(Reader& reader, int32_t row, void* record) {
    if (reader.depth + 1 >= kLevels) {
        reader.fail(WS_ERR_DEPTH);
        return false;
    }
    reader.levels[++reader.depth] = Level{row, record};
    return true;
}

void XMLCALL on_start(void* data, const XML_Char* qualified, const XML_Char**) {
    Reader& reader = *static_cast<Reader*>(data);
    if (reader.complete || reader.error != WS_OK) return;
    const char* name = local_name(qualified);
    if (!reader.inBody) {
        if (reader.kind == WS_SERVICE_DOCUMENT || same_name(name, "Body")) reader.inBody = true;
        return;
    }
    if (reader.skipped > 0) {
        ++reader.skipped;
        return;
    }
    if (reader.valueRow >= 0) {  // an element inside a value element is not a value
        reader.skipped = 1;
        return;
    }
    if (reader.depth == 0 && !reader.faultRead && same_name(name, "Fault")) {
        reader.fail(WS_ERR_SOAP_FAULT);
        return;
    }
    if (reader.kind == WS_SERVICE_SOAP_OPERATION && reader.depth == 0) {
        if (!is_response_name(reader, name)) {
            reader.fail(WS_ERR_DOCUMENT);
            return;
        }
        push(reader, kTopRow, reader.top().record);
        return;
    }

    const int32_t found = find_row(reader, name);
    if (found == -2) {
        reader.fail(WS_ERR_TABLE_FORM);
        return;
    }
    if (found < 0) {
        reader.skipped = 1;
        return;
    }
    const WS_FIELD& row = reader.table[found];
    if (row.Tipo == WS_ROW_GROUP) {
        push(reader, found, reader.top().record);
    } else if (row.Tipo == WS_ROW_RECORD) {
        if (reader.depth + 1 >= kLevels) {
            reader.fail(WS_ERR_DEPTH);
            return;
        }
        if (is_pointer(row)) {
            reader.fail(WS_ERR_TABLE);
            return;
        }
        void* record = reader.top().record;
        const int32_t rc = WS_GrowArray(&row, record);
        if (rc != WS_OK) {
            reader.fail(rc);
            return;
        }
        const int32_t index = is_array(row) ? *count_member(row, record) - 1 : 0;
        push(reader, found, element(row, record, index));
    } else {
        reader.valueRow = found;
        WS_BufReset(&reader.characters);
    }
}

void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    Reader& reader = *static_cast<Reader*>(data);
    if (!reader.inBody || reader.complete || reader.error != WS_OK || reader.skipped > 0 ||
        reader.valueRow < 0) {
        return;
    }
    if (!WS_BufAppend(&reader.characters, text, static_cast<uint32_t>(length))) {
        reader.fail(WS_ERR_MEMORY);
    }
}

void XMLCALL on_end(void* data, const XML_Char* qualified) {
    Reader& reader = *static_cast<Reader*>(data);
    if (!reader.inBody || reader.complete || reader.error != WS_OK) return;
    const char* name = local_name(qualified);
    if (reader.skipped > 0) {
        --reader.skipped;
        return;
    }
    if (reader.valueRow >= 0) {
        const char* value = reader.characters.Dados != nullptr
                                ? reinterpret_cast<const char*>(reader.characters.Dados)
                                : "";
        const int32_t rc = wsvalue::copy_response(reader.table[reader.valueRow], reader.top().record, value,
                                     static_cast<int32_t>(reader.characters.Tamanho));
        WS_BufReset(&reader.characters);
        reader.valueRow = -1;
        if (rc != WS_OK) reader.fail(rc);
        return;
    }
    if (reader.depth > 0) {
        const int32_t open = reader.top().row;
        const bool matches = open == kTopRow ? is_response_name(reader, name)
                                             : same_name(name, reader.table[open].Nome);
        if (!matches) {
            reader.fail(WS_ERR_DOCUMENT);
            return;
        }
        --reader.depth;
        return;
    }
    if (reader.kind != WS_SERVICE_DOCUMENT && !same_name(name, "Body")) {
        reader.fail(WS_ERR_DOCUMENT);
        return;
    }
    reader.complete = true;
}

// The expat parser of a reading. Each thread keeps one and resets it for its next document (a
// reset parser keeps its buffers); the copy of the document that expat keeps in its input
// buffer is wiped when the reading ends. A reading nested in another on the same thread gets a
// parser of its own, freed after it.
class ParserDaLeitura {
  public:
    ParserDaLeitura() {
        Guardado& g = guardado();
        if (!g.em_uso && g.parser != nullptr && XML_ParserReset(g.parser, nullptr) == XML_TRUE) {
            g.em_uso = true;
            guardado_ = &g;
            parser = g.parser;
            return;
        }
        parser = cria();
        if (!g.em_uso && g.parser == nullptr && parser != nullptr) {
            g.parser = parser;
            g.em_uso = true;
            guardado_ = &g;
        }
    }
    // length: the bytes of the document the parser was given.
    void encerra(int32_t length) { lido_ = length; }
    ~ParserDaLeitura() {
        if (parser == nullptr) return;
        if (guardado_ == nullptr) {
            XML_ParserFree(parser);
            return;
        }
        // After a reset the input buffer is handed out from its start, where the document was.
        if (XML_ParserReset(parser, nullptr) == XML_TRUE && lido_ > 0) {
            if (void* buffer = XML_GetBuffer(parser, lido_); buffer != nullptr)
                ZV_MemZero(buffer, static_cast<size_t>(lido_));
        }
        guardado_->em_uso = false;
    }
    ParserDaLeitura(const ParserDaLeitura&) = delete;
    ParserDaLeitura& operator=(const ParserDaLeitura&) = delete;

    XML_Parser parser = nullptr;

  private:
    struct Guardado {
        XML_Parser parser = nullptr;
        bool em_uso = false;
        ~Guardado() {
            if (parser != nullptr) XML_ParserFree(parser);
        }
    };
    static Guardado& guardado() {
        thread_local Guardado g;
        return g;
    }
    static XML_Parser cria() {
        const XML_Memory_Handling_Suite memory{wsheap::malloc, wsheap::realloc, wsheap::free};
        return XML_ParserCreate_MM(nullptr, &memory, nullptr);
    }
    Guardado* guardado_ = nullptr;
    int32_t lido_ = 0;
};

// The reading itself (SoapParseXml).
int32_t parse(const WS_SERVICE* service, const WS_FIELD* table, void* record, const char* text,
              int32_t length, bool faultRead) {
    if (text == nullptr || length <= 0) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
               "Erro SoapParseXml - Dados recebidos invalidos - TamDados (%d)", length);
        return WS_ERR_DOCUMENT;
    }
    if (table == nullptr) return WS_OK;

    ParserDaLeitura parser;
    if (parser.parser == nullptr) return WS_ERR_PARSER;
    Reader reader;
    reader.parser = parser.parser;
    reader.table = table;
    reader.kind = service->Tipo == WS_SERVICE_SOAP || service->Tipo == WS_SERVICE_SOAP_OPERATION
                      ? service->Tipo
                      : WS_SERVICE_DOCUMENT;
    reader.serviceName = service->Nome != nullptr ? service->Nome : "";
    reader.faultRead = faultRead;
    reader.levels[0] = Level{kTopRow, record};
    reader.characters.TamIncremento = kCharacterStep;

    XML_SetHashSalt(reader.parser, hash_salt());
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, on_start, on_end);
    XML_SetCharacterDataHandler(reader.parser, on_characters);

    int32_t result;
    parser.encerra(length);
    if (XML_Parse(reader.parser, text, length, XML_TRUE) == XML_STATUS_ERROR &&
        reader.error == WS_OK) {
        const XML_Error code = XML_GetErrorCode(reader.parser);
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
               "Erro XML_Parse - %d (%s) - Linha: %d - Coluna: %d ", static_cast<int>(code),
               XML_ErrorString(code), static_cast<int>(XML_GetCurrentLineNumber(reader.parser)),
               static_cast<int>(XML_GetCurrentColumnNumber(reader.parser)));
        result = WS_XML_CODE_BASE + static_cast<int32_t>(code);
    } else if (reader.error != WS_OK) {
        result = reader.error;
    } else {
        result = reader.complete ? int32_t{WS_OK} : int32_t{WS_ERR_DOCUMENT};
    }
    WS_BufFree(&reader.characters);
    return result;
}

}  // namespace

namespace wsxml {

int32_t decode(const WS_SERVICE* service, const WS_FIELD* table, void* record, const char* text,
               int32_t length, bool faultRead) {
    const int32_t rc = parse(service, table, record, text, length, faultRead);
    if (rc != WS_OK) WS_FreeDecoded(table, record);
    return rc;
}

}  // namespace wsxml

int32_t WS_DecodeXml(const WS_FIELD* table, const char*, const char*, void* record,
                     const char* text, int32_t length) {
    WS_SERVICE document{};
    document.Tipo = WS_SERVICE_DOCUMENT;
    return wsxml::decode(&document, table, record, text, length, false);
}

int32_t WS_DecodeServiceXml(const WS_SERVICE* service, const WS_FIELD* table, void* record, void*,
                            const char* text, int32_t length) {
    return wsxml::decode(service, table, record, text, length, false);
}
