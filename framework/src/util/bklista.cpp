// List readers: the INI list and the text list behind one handle.
#include "framework/bklista.h"

#include <cstring>

#include "framework/handle.h"
#include "util/item_span.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/text.h"

// The common part of every list, followed in the same tagged block by the kind's own state.
struct BK_LISTA {
    // Counts the items BK_ListaProximo got back with ZV_CONTINUE since the last successful reset.
    // ini_reset steps the index back by this count, and BK_ListaReinicia does not call the kind's
    // reset while it is 0.
    int32_t returned;  // items returned since the last reset
    BK_ListaProximoFn next;
    BK_ListaAdicionaFn add;
    BK_ListaReiniciaFn reset;
    BK_ListaFechaFn close;
};

namespace {

constexpr size_t kPathSize = 260;
constexpr size_t kNameSize = 65;
constexpr uint32_t kFirstValueSize = 1024;
constexpr uint32_t kSecondValueSize = 2048;

// Items live in one file and section, under keys that key_format makes from an index. Their count
// lives under a separate key, possibly in another file. current is the next index to read, and end
// is one past the last, fixed when the list opens.
struct IniState {
    char items_file[kPathSize];
    char items_section[kNameSize];
    char key_format[kNameSize];
    char count_file[kPathSize];
    char count_section[kNameSize];
    char count_key[kNameSize];
    int32_t current;
    int32_t end;
};

struct TextState {
    char* text;             // own copy, followed by a second NUL
    const char* cursor;
    const char* separator;  // the caller's
};

template <typename State>
State* state_of(BK_LISTA* list) {
    // The state sits right after the common part, in the same allocation.
    static_assert(sizeof(BK_LISTA) % alignof(State) == 0, "the state would be misaligned");
    return reinterpret_cast<State*>(list + 1);
}

int32_t close_nothing(BK_LISTA*) { return ZV_OK; }

// A list with room for state_size bytes of the kind's state after the common part.
BK_LISTA* create(BK_ListaProximoFn next, BK_ListaAdicionaFn add, BK_ListaReiniciaFn reset,
                 BK_ListaFechaFn close, uint32_t state_size) {
    // Both parts share one allocation, so the single HANDLEUTIL_Desaloca in BK_ListaFecha also
    // releases the kind's state. Any memory the state points to must be freed by the kind's close.
    auto* list = static_cast<BK_LISTA*>(HANDLEUTIL_Aloca(sizeof(BK_LISTA) + state_size));
    if (list == nullptr) return nullptr;
    list->next = next;
    list->add = add;
    list->reset = reset;
    list->close = close;
    return list;
}

// The list the caller's variable holds, or NULL when it is not a valid list handle.
BK_LISTA* checked(BK_LISTA** holder) {
    if (holder == nullptr || HANDLEUTIL_Checa(*holder) == 0) return nullptr;
    return *holder;
}

// ---- INI list ---------------------------------------------------------------------------------

void key_of(const IniState& s, int32_t index, char* key) {
    // With a key_format of "Item%d", index 3 gives the key "Item3". The format is the caller's and
    // receives the index as an int.
    ZV_StrPrintf(key, kNameSize, s.key_format, static_cast<int>(index));
}

int32_t count_of(const IniState& s) {
    return ZV_InifileGetInt(s.count_section, s.count_key, 0, s.count_file);
}

// The value of key, whole however long it is; NULL when out of memory.
char* read_whole(const IniState& s, const char* key) {
    char first[kFirstValueSize];
    uint32_t length =
        ZV_InifileGetString(s.items_section, key, "", first, sizeof first, s.items_file);
    // The code treats a length of kFirstValueSize - 1 or more as a possibly cut value. For
    // example, if a 1500-character value comes back cut at 1023, the loop rereads it into 2048
    // bytes, and since 1500 < 2047 that buffer is returned.
    if (length < kFirstValueSize - 1) return ZV_StrDup(first);
    // size is a uint32_t, so doubling past 2^31 wraps to 0, which ends the loop and yields NULL.
    for (uint32_t size = kSecondValueSize; size != 0; size *= 2) {
        auto* buffer = static_cast<char*>(ZV_MemMalloc(size));
        if (buffer == nullptr) return nullptr;
        length = ZV_InifileGetString(s.items_section, key, "", buffer, size, s.items_file);
        if (length < size - 1) return buffer;
        ZV_MemFree(buffer);
    }
    return nullptr;
}

int32_t ini_next(BK_LISTA* list, char** item) {
    IniState& s = *state_of<IniState>(list);
    if (s.current >= s.end) return ZV_FINISHED;
    char key[kNameSize];
    key_of(s, s.current, key);
    *item = read_whole(s, key);
    // current is not advanced on failure, so the next call tries the same index again.
    if (*item == nullptr) return ZV_ENOMEM;
    ++s.current;
    return ZV_CONTINUE;
}

int32_t ini_add(BK_LISTA* list, const char* item) {
    IniState& s = *state_of<IniState>(list);
    // The count is read from the file, not cached. The new index is that count plus one, whatever
    // first_index was: a count of 3 is rewritten as 4, and the item goes under key_of(4).
    const int32_t count = count_of(s) + 1;
    ZV_InifileWriteInt(s.count_section, s.count_key, count, s.count_file);
    char key[kNameSize];
    key_of(s, count, key);
    if (!ZV_InifileWriteString(s.items_section, key, item, s.items_file))
        return ZV_ERROR_GENERIC;
    s.current = count;
    return ZV_OK;
}

int32_t ini_reset(BK_LISTA* list) {
    // Moving back by the number returned, rather than to first_index, restores the position of the
    // last successful reset. For example, current 5 after 3 returned items gives 2.
    state_of<IniState>(list)->current -= list->returned;
    return ZV_OK;
}

// ---- Text list --------------------------------------------------------------------------------

int32_t text_next(BK_LISTA* list, char** item) {
    TextState& s = *state_of<TextState>(list);
    if (s.cursor == nullptr || *s.cursor == '\0') return ZV_FINISHED;
    // A NULL separator becomes the empty one, which item_span never finds, so the item runs to the
    // NUL.
    const zv::ItemSpan span = zv::item_span(s.cursor, s.separator != nullptr ? s.separator : "");
    // The caller receives a fresh copy. With "a,b" and separator ",", the first call copies "a"
    // and moves 2 bytes to "b". The second copies "b" and steps onto the second NUL. A trailing
    // separator therefore yields no empty last item.
    auto* copy = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(span.length + 1)));
    if (copy == nullptr) return ZV_ENOMEM;
    ZV_StrCopyLen(copy, s.cursor, span.length);
    *item = copy;
    // Past the separator, or past the NUL onto the second one, which ends the list.
    s.cursor += span.separated ? span.advance : span.length + 1;
    return ZV_CONTINUE;
}

int32_t text_reset(BK_LISTA* list) {
    TextState& s = *state_of<TextState>(list);
    s.cursor = s.text;
    return ZV_OK;
}

int32_t text_close(BK_LISTA* list) {
    TextState& s = *state_of<TextState>(list);
    ZV_MemFree(s.text);
    s.text = nullptr;
    s.cursor = nullptr;
    return ZV_OK;
}

}  // namespace

int32_t BK_ListaProximo(BK_LISTA** holder, char** item) {
    BK_LISTA* list = checked(holder);
    if (list == nullptr || item == nullptr) return ZV_EINVAL;
    const int32_t rc = list->next(list, item);
    // Only successful returns are counted, so failed or finished calls do not move the position
    // that a reset goes back to.
    if (rc == ZV_CONTINUE) ++list->returned;
    return rc;
}

int32_t BK_ListaAdiciona(BK_LISTA** holder, const char* item) {
    BK_LISTA* list = checked(holder);
    if (list == nullptr) return ZV_EINVAL;
    return list->add != nullptr ? list->add(list, item) : ZV_ENOSYS;
}

int32_t BK_ListaReinicia(BK_LISTA** holder) {
    BK_LISTA* list = checked(holder);
    if (list == nullptr) return ZV_EINVAL;
    if (list->returned == 0) return ZV_OK;
    const int32_t rc = list->reset(list);
    // The counter is cleared only on success, so a failed reset can be retried with the same
    // count.
    if (rc == ZV_OK) list->returned = 0;
    return rc;
}

int32_t BK_ListaFecha(BK_LISTA** holder) {
    BK_LISTA* list = checked(holder);
    if (list == nullptr) return ZV_EINVAL;
    const int32_t rc = list->close(list);
    HANDLEUTIL_Desaloca(list);
    return rc;
}

BK_LISTA* BK_ListaCria(BK_ListaProximoFn next, BK_ListaAdicionaFn add, BK_ListaReiniciaFn reset,
                       BK_ListaFechaFn close) {
    return create(next, add, reset, close, 0);
}

BK_LISTA* BK_ListaCriaIni(BK_ListaProximoFn next, BK_ListaAdicionaFn add,
                          BK_ListaReiniciaFn reset) {
    return create(next, add, reset, close_nothing, 0);
}

int32_t BK_ListaIniAbre(BK_LISTA** holder, const char* items_file, const char* items_section,
                        const char* key_format, const char* count_file,
                        const char* count_section, const char* count_key, int32_t first_index) {
    if (holder == nullptr) return ZV_EINVAL;
    *holder = create(ini_next, ini_add, ini_reset, close_nothing, sizeof(IniState));
    if (*holder == nullptr) return ZV_ENOMEM;
    IniState& s = *state_of<IniState>(*holder);
    ZV_StrCopy(s.items_file, sizeof s.items_file, items_file);
    ZV_StrCopy(s.items_section, sizeof s.items_section, items_section);
    ZV_StrCopy(s.key_format, sizeof s.key_format, key_format);
    ZV_StrCopy(s.count_file, sizeof s.count_file, count_file);
    ZV_StrCopy(s.count_section, sizeof s.count_section, count_section);
    ZV_StrCopy(s.count_key, sizeof s.count_key, count_key);
    // The range is from first_index up to first_index plus the count read now. For example,
    // first_index 1 with a count of 3 reads indices 1, 2 and 3, and end is 4.
    s.current = first_index;
    s.end = first_index + count_of(s);
    return ZV_OK;
}

int32_t BK_ListaTextoAbre(BK_LISTA** holder, const char* text, const char* separator) {
    if (holder == nullptr) return ZV_EINVAL;
    *holder = create(text_next, nullptr, text_reset, text_close, sizeof(TextState));
    if (*holder == nullptr) return ZV_ENOMEM;
    TextState& s = *state_of<TextState>(*holder);
    // Only the pointer is kept, so the separator must stay valid while the list is used.
    s.separator = separator;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // The two extra bytes hold the two NULs. The check keeps length + 2 within ZV_MEM_MAX_SIZE
    // before it is narrowed to uint32_t.
    if (length + 2 > ZV_MEM_MAX_SIZE) return ZV_ENOMEM;
    s.text = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(length + 2)));
    if (s.text == nullptr) return ZV_ENOMEM;
    if (length > 0) std::memcpy(s.text, text, length);  // the block is zero-filled: two NULs
    s.cursor = s.text;
    return ZV_OK;
}
