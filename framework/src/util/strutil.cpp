// String routines for fixed-width fields: aligners, replace, character-class tests, tokens.
#include "framework/strutil.h"

#include <array>
#include <cstring>
#include <string_view>

#include "util/item_span.h"
#include "runtime/text.h"

namespace {

// The counted text a (text, length) pair stands for: NULL is empty, a length of ZV_STR_WHOLE
// or more means up to the NUL.
std::string_view counted(const char* text, size_t length) {
    // NULL with any length is empty. A length at or above ZV_STR_WHOLE reads up to the NUL, so
    // only such lengths need a terminator.
    if (text == nullptr) return std::string_view("", 0);
    if (length >= ZV_STR_WHOLE) return std::string_view(text);
    return std::string_view(text, length);
}

// Keep picks which end of a too-long text survives. Side picks the side the text sits on, with the
// fill going to the other side.
enum class Keep { head, tail };
enum class Side { left, right };

// Writes width bytes: the text on one side and fill on the other, or, when the text is at
// least width long, its first or last width characters.
void align(char* out, size_t width, const char* text, size_t length, char fill, Side side,
           Keep keep) {
    if (out == nullptr) return;
    const std::string_view t = counted(text, length);
    // out gets exactly width bytes and no NUL. With width 5 and fill '0', "abc" gives "00abc" on
    // the right and "abc00" on the left. "abcdefg" gives "abcde" when keeping the head and "cdefg"
    // when keeping the tail.
    if (t.size() >= width) {
        const size_t from = keep == Keep::head ? 0 : t.size() - width;
        std::memcpy(out, t.data() + from, width);
        return;
    }
    const size_t pad = width - t.size();
    if (side == Side::right) {
        std::memset(out, fill, pad);
        std::memcpy(out + pad, t.data(), t.size());
    } else {
        std::memcpy(out, t.data(), t.size());
        std::memset(out + t.size(), fill, pad);
    }
}

void align_z(char* buffer, size_t size, const char* text, size_t length, char fill, Side side,
             Keep keep) {
    if (buffer == nullptr || size == 0) return;
    // One byte is kept for the NUL, so a size of 6 aligns into 5 characters. A size of 0 writes
    // nothing.
    align(buffer, size - 1, text, length, fill, side, keep);
    buffer[size - 1] = '\0';
}

using ClassTable = std::array<bool, 256>;

// A membership table of the characters of set.
ClassTable table_of(std::string_view set) {
    ClassTable t{};
    // Each byte is indexed as an unsigned char, so bytes 128 to 255 get their own entries rather
    // than negative indices.
    for (unsigned char c : set) t[c] = true;
    return t;
}

ClassTable range_table(int low, int high, std::string_view extra = {}) {
    ClassTable t = table_of(extra);
    for (int c = low; c <= high; ++c) t[static_cast<size_t>(c)] = true;
    return t;
}

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSignedDigits = "0123456789+-";
constexpr std::string_view kHex = "0123456789abcdefABCDEF";
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kLettersSpace =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
constexpr std::string_view kAlnum =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kAlnumSign =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz +-";

// Number of leading bytes of t in the class.
size_t span(std::string_view t, const ClassTable& table) {
    size_t n = 0;
    while (n < t.size() && table[static_cast<unsigned char>(t[n])]) ++n;
    return n;
}

// The length-taking test: the span of the class must equal the length given, so the whole-text
// length never passes.
int all_in_n(const char* text, size_t length, const ClassTable& table) {
    // NULL text passes only with length 0. "12a" with length 2 passes, since its digit span of 2
    // equals the length; with length 3 it fails.
    return span(counted(text, length), table) == length ? 1 : 0;
}

int all_in_n(const char* text, size_t length, std::string_view set) {
    return ZV_StrSpanN(text, length, set.data(), set.size()) == length ? 1 : 0;
}

// The NUL-terminated test.
int all_in(const char* text, const ClassTable& table) {
    // NULL and the empty text both pass, since neither has a byte outside the class.
    if (text == nullptr) return 1;
    const std::string_view t(text);
    return span(t, table) == t.size() ? 1 : 0;
}

// The table of one of the character sets above, built once.
template <const std::string_view& set>
const ClassTable& table_for() {
    // There is one table per set, built on the first call. C++ makes that initialisation happen
    // once even with several threads.
    static const ClassTable t = table_of(set);
    return t;
}

const ClassTable& print_table() {
    static const ClassTable t = range_table(32, 126);
    return t;
}

}  // namespace

void ZV_StrAlignRight(char* out, size_t width, const char* text, size_t length, char fill) {
    // Right alignment keeps the head of a too-long text. The Tail variants keep its last width
    // characters instead.
    align(out, width, text, length, fill, Side::right, Keep::head);
}
void ZV_StrAlignRightTail(char* out, size_t width, const char* text, size_t length, char fill) {
    align(out, width, text, length, fill, Side::right, Keep::tail);
}
void ZV_StrAlignLeft(char* out, size_t width, const char* text, size_t length, char fill) {
    align(out, width, text, length, fill, Side::left, Keep::head);
}
void ZV_StrAlignLeftTail(char* out, size_t width, const char* text, size_t length, char fill) {
    align(out, width, text, length, fill, Side::left, Keep::tail);
}

void ZV_StrAlignRightZ(char* buffer, size_t size, const char* text, size_t length, char fill) {
    // The Z variants take a buffer size, fill size - 1 bytes, and end with a NUL.
    align_z(buffer, size, text, length, fill, Side::right, Keep::head);
}
void ZV_StrAlignRightTailZ(char* buffer, size_t size, const char* text, size_t length,
                           char fill) {
    align_z(buffer, size, text, length, fill, Side::right, Keep::tail);
}
void ZV_StrAlignLeftZ(char* buffer, size_t size, const char* text, size_t length, char fill) {
    align_z(buffer, size, text, length, fill, Side::left, Keep::head);
}
void ZV_StrAlignLeftTailZ(char* buffer, size_t size, const char* text, size_t length,
                          char fill) {
    align_z(buffer, size, text, length, fill, Side::left, Keep::tail);
}

char* ZV_StrReplace(char* text, const char* old_text, const char* new_text) {
    if (text == nullptr) return text;
    const std::string_view from = old_text != nullptr ? old_text : "";
    const std::string_view to = new_text != nullptr ? new_text : "";
    // An empty old_text would match everywhere, and equal texts would change nothing, so both
    // cases return at once.
    if (from.empty() || from == to) return text;
    char* at = std::strstr(text, old_text);
    while (at != nullptr) {
        char* rest = at + from.size();
        if (to.size() != from.size())
            std::memmove(at + to.size(), rest, std::strlen(rest) + 1);
        std::memcpy(at, to.data(), to.size());
        // The search resumes after the inserted text, so a new_text containing old_text is not
        // replaced again. For example, "aXa" with "a" replaced by "bb" gives "bbXbb".
        at = std::strstr(at + to.size(), old_text);
    }
    return text;
}

size_t ZV_StrSpanN(const char* text, size_t length, const char* set, size_t set_length) {
    const std::string_view t = counted(text, length);
    const std::string_view s = counted(set, set_length);
    // Short inputs are cheaper to search byte by byte than to build a table for.
    if (uint64_t{t.size()} * s.size() < uint64_t{t.size()} + s.size() + 256) {
        size_t n = 0;
        while (n < t.size() && s.find(t[n]) != std::string_view::npos) ++n;
        return n;
    }
    return span(t, table_of(s));
}

int ZV_StrIsDigitsN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kDigits>());
}
int ZV_StrIsDigits(const char* text) { return all_in(text, table_for<kDigits>()); }
int ZV_StrIsSignedDigitsN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kSignedDigits>());
}
int ZV_StrIsHexN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kHex>());
}
int ZV_StrIsHex(const char* text) { return all_in(text, table_for<kHex>()); }
int ZV_StrIsAlphaN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kLetters>());
}
int ZV_StrIsAlpha(const char* text) { return all_in(text, table_for<kLetters>()); }
int ZV_StrIsAlphaSpaceN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kLettersSpace>());
}
int ZV_StrIsAlnumN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kAlnum>());
}
int ZV_StrIsAlnum(const char* text) { return all_in(text, table_for<kAlnum>()); }
int ZV_StrIsAlnumSignN(const char* text, size_t length) {
    return all_in_n(text, length, table_for<kAlnumSign>());
}
// length bounds text, not set. A NULL set is empty, so only a length of 0 passes.
int ZV_StrIsInSetN(const char* text, const char* set, size_t length) {
    return all_in_n(text, length, set != nullptr ? std::string_view(set) : std::string_view());
}
int ZV_StrIsInSet(const char* text, const char* set) {
    if (text == nullptr) return 1;
    // strspn counts the leading bytes found in set, and the text passes when that run reaches its
    // NUL.
    return text[std::strspn(text, set != nullptr ? set : "")] == '\0' ? 1 : 0;
}
int ZV_StrIsPrintN(const void* bytes, size_t count) {
    return all_in_n(static_cast<const char*>(bytes), count, print_table());
}
int ZV_StrIsPrint(const char* text) { return all_in(text, print_table()); }
int ZV_StrIsPrintLineN(const void* bytes, size_t count) {
    // This is the printable range plus CR and LF, so line breaks do not fail the test.
    static const ClassTable t = range_table(32, 126, "\r\n");
    return all_in_n(static_cast<const char*>(bytes), count, t);
}

int ZV_StrToken(char* out, size_t out_size, const char** cursor, const char* delimiter) {
    if (cursor == nullptr || *cursor == nullptr || delimiter == nullptr || *delimiter == '\0' ||
        **cursor == '\0') {
        // When there is no input, the delimiter is missing or empty, or the cursor is at its end,
        // out is cleared in full so the caller gets an empty string.
        if (out != nullptr) std::memset(out, 0, out_size);
        return 0;
    }
    // Adjacent delimiters give empty tokens. "a;;b" with ";" yields "a", then "" (the cursor
    // having moved 2 bytes onto ";b"), then "b".
    const zv::ItemSpan item = zv::item_span(*cursor, delimiter);
    // The copy is bounded by out_size, but the cursor still moves past the whole item. After the
    // last item it lands on the NUL, so the next call returns 0.
    if (out != nullptr) ZV_StrCopyN(out, out_size, *cursor, item.length);
    *cursor += item.advance;
    return 1;
}

int ZV_StrTokenAt(char* out, size_t out_size, const char* text, size_t* offset,
                  const char* delimiter) {
    if (text == nullptr || offset == nullptr) return ZV_StrToken(out, out_size, nullptr, delimiter);
    // The offset is turned into a cursor and written back after the call, so repeated calls walk
    // text by offset. A NULL text or offset takes the clearing path.
    const char* cursor = text + *offset;
    const int r = ZV_StrToken(out, out_size, &cursor, delimiter);
    *offset = static_cast<size_t>(cursor - text);
    return r;
}
