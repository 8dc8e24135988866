/*
 * Checks the EMV TLV module in both its forms, hex text ended by a NUL and raw bytes with a
 * length, by running each table of cases through the two forms. Hex offsets and lengths are in
 * characters and halve in the byte form. Every input is copied into an Exact heap block of exactly
 * its size plus any requested room, so AddressSanitizer reports any access past it. bytes_of and
 * hex_of convert between the forms with the runtime hex routines, so expected results can be
 * written as hex.
 */
#include "networks/tlv_emv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/hexconv.h"

namespace {

// The bytes of an even hex text.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    // Half the characters, rounded down, so "5A0111" gives 3 bytes.
    std::vector<uint8_t> out(hex.size() / 2);
    // An empty text yields an empty vector without calling the converter.
    if (!out.empty()) {
        // EXPECT rather than ASSERT because the helper returns a value; a failed conversion still
        // fails the test and prints the text.
        EXPECT_EQ(ZV_HexToBytes(out.data(), hex.c_str(), hex.size()), 0) << hex;
    }
    return out;
}

std::string hex_of(const uint8_t* data, size_t n) {
    // Two characters per byte plus one for the NUL that ZV_HEX_NUL writes; for n = 3 that is 7.
    std::string out(2 * n + 1, '\0');
    EXPECT_EQ(ZV_BinToHexN(out.data(), out.size(), data, n, ZV_HEX_NUL), 0);
    // Drops the NUL so the string compares equal to an expected hex literal.
    out.resize(2 * n);
    return out;
}

// A heap copy of exactly the given bytes (a hex text with its NUL and then room bytes), so
// that ASan reports any read or write past them.
class Exact {
public:
    // The block is data plus room bytes, and at least one byte so that a zero size still gives a
    // real pointer; the room bytes are not filled.
    explicit Exact(const std::vector<uint8_t>& data, size_t room = 0)
        : size_(data.size() + room), data_(new uint8_t[size_ > 0 ? size_ : 1]) {
        if (!data.empty()) std::memcpy(data_.get(), data.data(), data.size());
    }
    // The NUL is part of the data, so size() counts it; this is the capacity handed to the calls
    // that take one.
    static Exact text(const std::string& text, size_t room = 0) {
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        return Exact(data, room);
    }
    uint8_t* bytes() { return data_.get(); }
    char* chars() { return reinterpret_cast<char*>(data_.get()); }
    size_t size() const { return size_; }

private:
    // size_ must stay declared before data_, because the initializer of data_ reads size_.
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// Marks a case where the search must return null and a length of 0.
constexpr long kAbsent = -1;

// Each case runs as hex text, then as bytes, where the pointer is data plus offset / 2 and the
// length is halved.
TEST(TlvEmv, SearchFindsTheFirstValueDepthFirstAndStaysInsideTheData) {
    // Cases traced: "0x83 read as the next tag" reads 5A as having an empty value, then reads 83
    // 01 01 as its own TLV. In "too long read as TLVs", 9F02 claims 5 bytes but only 3 follow, so
    // its value is not taken and 5A0111 is found after it. Inside a template an overrun ends that
    // template, and the search goes on after it. Only 70 and 77 (class 5 in the tag table) are
    // entered; 65 (class 0) and 73 (class 6) are passed over whole.
    struct Case {
        const char* why;
        std::string data;
        uint32_t tag;
        long offset;      // of the value, in characters; kAbsent when not found
        uint32_t length;  // in characters
    } cases[] = {
        {"two-byte tag", "9F02060000000001235F200241429F1A020076", 0x5F20, 24, 4},
        {"chip data", "5F2002414220", 0x5F20, 6, 4},
        {"one-byte tag", "5F200241425A0811112222333344449F0100", 0x5A, 14, 16},
        {"empty value", "5F200241429F0100", 0x9F01, 16, 0},
        {"inside 70", "70055F20024142", 0x5F20, 10, 4},
        {"inside 77", "77085A01119F2702AABB", 0x9F27, 16, 4},
        {"nested 70 in 77", "7708" "5A0111" "7003" "9A0100", 0x9A, 18, 2},
        {"template itself", "70055F20024142", 0x70, 4, 10},
        {"not inside class 0", "65055F20024142", 0x5F20, kAbsent, 0},
        {"not inside class 6", "73055F20024142", 0x5F20, kAbsent, 0},
        {"depth before later", "70035A01115A0122", 0x5A, 8, 2},
        {"length 0x81", "5F20" "8103" "414243" "5A0111", 0x5A, 18, 2},
        {"length 0x82", "5F20" "820002" "4142" "5A0111", 0x5A, 18, 2},
        {"length 0x83 not consumed", "5A83010111", 0x5A, 2, 0},
        {"0x83 read as the next tag", "5A83010111", 0x83, 6, 2},
        {"length 0x90 not consumed", "9F0290" "00" "5A0111", 0x5A, 12, 2},
        {"too long read as TLVs", "9F02055A0111", 0x5A, 10, 2},
        {"too long not found", "9F02055A0111", 0x9F02, kAbsent, 0},
        {"too long in template", "70045A05" "9F01" "5A0111", 0x9F01, kAbsent, 0},
        {"template ends its run", "70035A05119F0100", 0x9F01, 16, 0},
        {"cut two-byte tag", "5A01119F", 0x9F, kAbsent, 0},
        {"tag without length", "5A01115F20", 0x5F20, kAbsent, 0},
        {"cut 0x81 length", "5A0111" "5F2081", 0x5F20, kAbsent, 0},
        {"cut 0x82 length", "5A0111" "5F208201", 0x5F20, kAbsent, 0},
        {"value cut by the end", "5A0111" "5F200241", 0x5F20, kAbsent, 0},
        {"absent", "5A0111", 0x9F02, kAbsent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Hex text.
        Exact text = Exact::text(c.data);
        // 99 shows that the length is written even when nothing is found, where it becomes 0.
        uint32_t length = 99;
        const char* found = BuscaTagEmvHex(text.chars(), c.tag, &length);
        if (c.offset == kAbsent) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, text.chars() + c.offset);
        }
        EXPECT_EQ(length, c.length);

        // Byte form.
        Exact data(bytes_of(c.data));
        const uint8_t* value = BuscaTagEmv(data.bytes(), data.size(), c.tag, &length);
        if (c.offset == kAbsent) {
            EXPECT_EQ(value, nullptr);
        } else {
            EXPECT_EQ(value, data.bytes() + c.offset / 2);
        }
        // For an absent tag, 0 halves to 0, so both forms expect 0.
        EXPECT_EQ(length, c.length / 2);
    }
}

// These cases show that letters are read in either case, non-hex characters count as 0, and a lone
// last digit never completes a byte. In "5AG1xy", G1 reads as length 01 and xy as the value at
// character 4.
TEST(TlvEmv, HexTextIsReadCaseBlindAndOnlyUpToItsNul) {
    struct Case {
        const char* why;
        std::string data;
        uint32_t tag;
        long offset;
        uint32_t length;
    } cases[] = {
        {"lower case", "9f02060000000001235f20024142", 0x5F20, 24, 4},
        {"non-hex reads as 0", "5AG1xy", 0x5A, 4, 2},
        {"lone last digit", "5A01115", 0x5A, 4, 2},
        {"value needs the lone digit", "5A011", 0x5A, kAbsent, 0},
        {"tag needs the lone digit", "5A01119", 0x90, kAbsent, 0},
        {"one digit", "5", 0x05, kAbsent, 0},
        {"empty", "", 0x5A, kAbsent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Exact text = Exact::text(c.data);
        uint32_t length = 99;
        const char* found = BuscaTagEmvHex(text.chars(), c.tag, &length);
        if (c.offset == kAbsent) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, text.chars() + c.offset);
        }
        EXPECT_EQ(length, c.length);
    }
    // A null text gives null and still sets the length to 0.
    uint32_t length = 99;
    EXPECT_EQ(BuscaTagEmvHex(nullptr, 0x5A, &length), nullptr);
    EXPECT_EQ(length, 0u);
    // The byte form refuses a null pointer even with a nonzero length, and a valid pointer with a
    // zero length.
    EXPECT_EQ(BuscaTagEmv(nullptr, 4, 0x5A, &length), nullptr);
    const uint8_t data[] = {0x5A, 0x01, 0x11};
    EXPECT_EQ(BuscaTagEmv(data, 0, 0x5A, &length), nullptr);
}

// BuscaTlvEmv points at the tag rather than the value, and total counts tag, length field and
// value. For "5F20 8103 414243" that is 2 + 2 + 3 = 7.
TEST(TlvEmv, TlvSearchGivesTheStartAndTheWholeSize) {
    struct Case {
        std::string data;
        uint32_t tag;
        long offset;  // of the tag, in bytes
        uint32_t total;
    } cases[] = {
        {"5A0111" "9F0206000000000123", 0x9F02, 3, 9},
        {"70055F20024142", 0x5F20, 2, 5},
        {"5F20" "8103" "414243", 0x5F20, 0, 7},
        {"9F02055A0111", 0x9F02, kAbsent, 0},
    };
    for (const Case& c : cases) {
        Exact data(bytes_of(c.data));
        uint32_t total = 99;
        const uint8_t* tlv = BuscaTlvEmv(data.bytes(), data.size(), c.tag, &total);
        if (c.offset == kAbsent) {
            EXPECT_EQ(tlv, nullptr) << c.data;
        } else {
            EXPECT_EQ(tlv, data.bytes() + c.offset) << c.data;
        }
        EXPECT_EQ(total, c.total) << c.data;
    }
}

// Only the first match is removed, and enclosing template lengths are left as they were. In
// "inside a template", 70 keeps its length 08 while its content shrinks to 3 bytes.
TEST(TlvEmv, RemovingATagLeavesTheRestAndEnclosingLengths) {
    struct Case {
        const char* why;
        std::string before;
        uint32_t tag;
        int32_t result;
        std::string after;
    } cases[] = {
        {"middle", "9F020600000000012350024142" "5A0111", 0x50, 0, "9F0206000000000123" "5A0111"},
        {"first", "5F200241429F0100", 0x5F20, 0, "9F0100"},
        {"last", "5F200241429F0100", 0x9F01, 0, "5F20024142"},
        {"only the first", "5A01115A0122", 0x5A, 0, "5A0122"},
        {"inside a template", "70085F200241425A0111", 0x5F20, 0, "70085A0111"},
        {"length 0x81", "5A0111" "5F20" "8103" "414243", 0x5F20, 0, "5A0111"},
        {"absent", "5A01115F20024142", 0x9F26, TLV_EMV_AUSENTE, "5A01115F20024142"},
        {"too long is not removed", "9F02055A0111", 0x9F02, TLV_EMV_AUSENTE, "9F02055A0111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Exact text = Exact::text(c.before);
        // The hex form shifts the rest down in place and moves the NUL.
        EXPECT_EQ(RemoveTagEmvHex(text.chars(), c.tag), c.result);
        EXPECT_EQ(std::string(text.chars()), c.after);

        Exact data(bytes_of(c.before));
        uint32_t length = 0;
        EXPECT_EQ(RemoveTagEmv(data.bytes(), data.size(), c.tag, &length), c.result);
        // On success only the new length is compared; on failure the whole buffer must be
        // unchanged.
        if (c.result == 0) EXPECT_EQ(hex_of(data.bytes(), length), c.after);
        else EXPECT_EQ(hex_of(data.bytes(), data.size()), c.after);
    }
    // The module removes name tags from chip data with a lone last digit: it moves along.
    Exact odd = Exact::text("5F200241425A01115");
    EXPECT_EQ(RemoveTagEmvHex(odd.chars(), 0x5F20), 0);
    EXPECT_STREQ(odd.chars(), "5A01115");

    char empty[] = "";
    // Empty or null input and a zero byte length give TLV_EMV_INVALIDO, which is distinct from
    // TLV_EMV_AUSENTE.
    EXPECT_EQ(RemoveTagEmvHex(empty, 0x5A), TLV_EMV_INVALIDO);
    EXPECT_EQ(RemoveTagEmvHex(nullptr, 0x5A), TLV_EMV_INVALIDO);
    uint8_t data[] = {0x5A, 0x01, 0x11};
    EXPECT_EQ(RemoveTagEmv(data, 0, 0x5A, nullptr), TLV_EMV_INVALIDO);
    EXPECT_EQ(RemoveTagEmv(nullptr, 3, 0x5A, nullptr), TLV_EMV_INVALIDO);
}

// A rename is refused when the two tags' table classes differ (9F26 is class 2, 5F20 is class 1).
// A tag of a different size shifts the rest, and a longer tag needs room. Template lengths are not
// changed: "7003500141" becomes "70039F120141", still 03.
TEST(TlvEmv, RenamingKeepsTheClassAndRefusesWhatDoesNotFit) {
    struct Case {
        const char* why;
        std::string before;
        uint32_t from;
        uint32_t to;
        size_t room;  // bytes of capacity beyond the data
        int32_t result;
        std::string after;
    } cases[] = {
        {"classes 2 and 1", "9F260811223344556677885F20024142", 0x9F26, 0x5F20, 4,
         TLV_EMV_FORMATO, "9F260811223344556677885F20024142"},
        {"same size", "5A01119F020100", 0x9F02, 0x9F03, 0, 0, "5A01119F030100"},
        {"shorter", "5A01115F200241425A0122", 0x5F20, 0x50, 0, 0, "5A0111500241425A0122"},
        {"longer", "5A0111500241425A0122", 0x50, 0x5F20, 1, 0, "5A01115F200241425A0122"},
        {"longer without room", "5A0111500241425A0122", 0x50, 0x5F20, 0, TLV_EMV_SEM_ESPACO,
         "5A0111500241425A0122"},
        {"inside a template", "7003500141", 0x50, 0x9F12, 1, 0, "70039F120141"},
        {"absent", "5A0111", 0x50, 0x5F20, 4, TLV_EMV_AUSENTE, "5A0111"},
        {"tag too large", "5A0111", 0x5A, 0x10000, 4, TLV_EMV_INVALIDO, "5A0111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Hex: the room counts bytes, so twice the characters; the final NUL needs one more.
        Exact text = Exact::text(c.before, 2 * c.room);
        // The capacity is the characters plus the NUL plus twice the room. For "longer" that is 20
        // + 1 + 2 = 23, exactly the 22 characters of the result and its NUL.
        EXPECT_EQ(TrocaTagEmvHex(text.chars(), text.size(), c.from, c.to), c.result);
        EXPECT_EQ(std::string(text.chars()), c.after);

        Exact data(bytes_of(c.before), c.room);
        uint32_t length = 0;
        // The byte form takes the used length and the capacity separately.
        EXPECT_EQ(TrocaTagEmv(data.bytes(), c.before.size() / 2, data.size(), c.from, c.to,
                              &length),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(hex_of(data.bytes(), length), c.after);
        } else {
            // A refused rename must leave the original bytes untouched.
            EXPECT_EQ(hex_of(data.bytes(), c.before.size() / 2), c.before);
        }
    }
}

// Zero-length TLVs are dropped at the top level only: a 5A00 inside a 70 template stays, and so
// does the template's length.
TEST(TlvEmv, EmptyTlvsGoAtTheTopLevelOnly) {
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {"5A00" "9F0206000000000123" "5F2000" "50024142", "9F0206000000000123" "50024142"},
        {"5A005F20009F0100", ""},
        {"70025A00" "5A00", "70025A00"},
        {"5A0111" "9F", "5A0111" "9F"},                // a cut tail stays
        {"5A00" "9F02055A0111", "9F02055A0111"},       // too long: read on as TLVs
        {"5A8300", ""},  // invalid length: the tag alone goes, then 83 00
    };
    for (const Case& c : cases) {
        Exact text = Exact::text(c.before);
        // Success is 0 even when every TLV goes and the text ends up empty.
        EXPECT_EQ(RemoveTlvVaziosEmvHex(text.chars()), 0) << c.before;
        EXPECT_EQ(std::string(text.chars()), c.after) << c.before;

        Exact data(bytes_of(c.before));
        uint32_t length = 99;
        EXPECT_EQ(RemoveTlvVaziosEmv(data.bytes(), data.size(), &length), 0) << c.before;
        EXPECT_EQ(hex_of(data.bytes(), length), c.after) << c.before;
    }
    // Only empty or null input is refused; input that empties out is not.
    EXPECT_EQ(RemoveTlvVaziosEmvHex(nullptr), TLV_EMV_INVALIDO);
    char empty[] = "";
    EXPECT_EQ(RemoveTlvVaziosEmvHex(empty), TLV_EMV_INVALIDO);
    uint8_t data[] = {0x5A, 0x00};
    EXPECT_EQ(RemoveTlvVaziosEmv(data, 0, nullptr), TLV_EMV_INVALIDO);
}

// A list is a run of bare tags with no lengths. A 9F byte starts a two-byte tag, so 0x02 and 0x9F
// are never found inside 9F02.
TEST(TlvEmv, TagListsFindDropRepeatsAndRemove) {
    const std::string list = "9F029F039F025F2A9F03";
    {
        Exact text = Exact::text(list);
        // Returns how many repeats were dropped and keeps the first occurrence of each tag.
        EXPECT_EQ(ListaRemoveRepetidasEmvHex(text.chars()), 2);
        EXPECT_STREQ(text.chars(), "9F029F035F2A");
        Exact data(bytes_of(list));
        uint32_t length = 0;
        EXPECT_EQ(ListaRemoveRepetidasEmv(data.bytes(), data.size(), &length), 2);
        EXPECT_EQ(hex_of(data.bytes(), length), "9F029F035F2A");
    }
    struct Remove {
        std::string before;
        uint32_t tag;
        int32_t result;
        std::string after;
    } removals[] = {
        {list, 0x9F02, 0, "9F035F2A9F03"},
        {list, 0x5F2A, 0, "9F029F039F029F03"},
        {"5A9F025A", 0x5A, 0, "9F02"},
        {list, 0x5A, TLV_EMV_AUSENTE, list},
    };
    for (const Remove& c : removals) {
        Exact text = Exact::text(c.before);
        EXPECT_EQ(ListaRemoveTagEmvHex(text.chars(), c.tag), c.result) << c.tag;
        EXPECT_EQ(std::string(text.chars()), c.after) << c.tag;
        Exact data(bytes_of(c.before));
        uint32_t length = 0;
        EXPECT_EQ(ListaRemoveTagEmv(data.bytes(), data.size(), c.tag, &length), c.result);
        // On failure the whole original list is compared.
        EXPECT_EQ(hex_of(data.bytes(), c.result == 0 ? length : data.size()), c.after);
    }
    struct Has {
        std::string list;
        uint32_t tag;
        int32_t result;
    } has[] = {
        {list, 0x5F2A, 1}, {list, 0x9F03, 1}, {list, 0x02, 0}, {list, 0x9F, 0},
        {"5A9F", 0x9F, 0},  // a cut two-byte tag is no tag
        {"", 0x5A, 0},
    };
    for (const Has& c : has) {
        Exact text = Exact::text(c.list);
        EXPECT_EQ(ListaTemTagEmvHex(text.chars(), c.tag), c.result) << c.list << " " << c.tag;
        Exact data(bytes_of(c.list));
        // An empty list is passed with length 0 and gives 0, not an error.
        EXPECT_EQ(ListaTemTagEmv(data.bytes(), c.list.size() / 2, c.tag), c.result) << c.list;
    }
    // For a null list, the queries and ListaRemoveRepetidas give 0, while the removals give
    // TLV_EMV_INVALIDO.
    EXPECT_EQ(ListaTemTagEmv(nullptr, 4, 0x5A), 0);
    EXPECT_EQ(ListaTemTagEmvHex(nullptr, 0x5A), 0);
    EXPECT_EQ(ListaRemoveRepetidasEmvHex(nullptr), 0);
    EXPECT_EQ(ListaRemoveRepetidasEmv(nullptr, 0, nullptr), 0);
    EXPECT_EQ(ListaRemoveTagEmvHex(nullptr, 0x5A), TLV_EMV_INVALIDO);
    uint8_t one[] = {0x5A};
    EXPECT_EQ(ListaRemoveTagEmv(one, 0, 0x5A, nullptr), TLV_EMV_INVALIDO);
}

// The tag is appended at the end. A tag already present is refused unless force is set. In "new
// two-byte" the text capacity is 8 + 1 + 4 = 13, exactly the 12 characters and the NUL of the
// result; in "no room", 1 byte of room cannot take the 2 bytes of 9F1A.
TEST(TlvEmv, AddingToAListTakesItsCapacity) {
    struct Case {
        const char* why;
        std::string before;
        uint32_t tag;
        int32_t force;
        size_t room;  // bytes
        int32_t result;
        std::string after;
    } cases[] = {
        {"new two-byte", "9F025F2A", 0x9F1A, 0, 2, 0, "9F025F2A9F1A"},
        {"new one-byte", "9F02", 0x5A, 0, 1, 0, "9F025A"},
        {"into an empty list", "", 0x9F02, 0, 2, 0, "9F02"},
        {"present", "9F025F2A", 0x9F02, 0, 2, TLV_EMV_INVALIDO, "9F025F2A"},
        {"present, forced", "9F025F2A", 0x9F02, 1, 2, 0, "9F025F2A9F02"},
        {"no room", "9F025F2A", 0x9F1A, 0, 1, TLV_EMV_SEM_ESPACO, "9F025F2A"},
        {"tag too large", "9F02", 0x10000, 1, 4, TLV_EMV_INVALIDO, "9F02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Exact text = Exact::text(c.before, 2 * c.room);
        EXPECT_EQ(ListaIncluiTagEmvHex(text.chars(), text.size(), c.tag, c.force), c.result);
        EXPECT_EQ(std::string(text.chars()), c.after);

        Exact data(bytes_of(c.before), c.room);
        uint32_t length = 0;
        EXPECT_EQ(ListaIncluiTagEmv(data.bytes(), c.before.size() / 2, data.size(), c.tag,
                                    c.force, &length),
                  c.result);
        // The byte form's result is checked only on success.
        if (c.result == 0) {
            EXPECT_EQ(hex_of(data.bytes(), length), c.after);
        }
    }
    // A text without its NUL inside the capacity is refused untouched.
    char full[4] = {'9', 'F', '0', '2'};
    EXPECT_EQ(ListaIncluiTagEmvHex(full, sizeof full, 0x5A, 0), TLV_EMV_INVALIDO);
    EXPECT_EQ(ListaIncluiTagEmvHex(nullptr, 8, 0x5A, 0), TLV_EMV_INVALIDO);
    EXPECT_EQ(ListaIncluiTagEmv(nullptr, 0, 8, 0x5A, 0, nullptr), TLV_EMV_INVALIDO);
}

// The value is formatted by the tag's class. Numeric values are zero-padded on the left and cut on
// the left to a fixed length, or padded to an even count when variable. Compressed values are
// padded with F on the right. In track 2, "=" becomes D. Alphanumeric values are written as hex of
// their characters, space-padded (20) or cut to a fixed length. A length over 127 uses 81 and one
// byte (150 = 96), and over 255 uses 82 and two bytes (300 = 012C).
TEST(TlvEmv, BuildingFollowsTheClassOfTheTag) {
    const std::string long_binary(300, 'A');  // 150 bytes
    const std::string longer_binary(600, 'B');  // 300 bytes
    struct Case {
        const char* why;
        uint32_t tag;
        const char* value;
        std::string expected;
    } cases[] = {
        {"numeric, fixed 6", 0x9F02, "123", "9F0206000000000123"},
        {"numeric, fixed, cut on the left", 0x9F02, "12345678901234", "9F0206345678901234"},
        {"numeric, fixed 2", 0x5F2A, "986", "5F2A020986"},
        {"numeric, variable, odd", 0x42, "123", "42020123"},
        {"numeric, variable, even", 0x42, "1234", "42021234"},
        {"compressed, odd", 0x5A, "1234567890123", "5A071234567890123F"},
        {"compressed, even", 0x5A, "1234567890123456", "5A081234567890123456"},
        {"track 2", 0x57, "1234567890123456=2512", "570B1234567890123456D2512F"},
        {"binary", 0x9F26, "0102030405060708", "9F26080102030405060708"},
        {"alphanumeric", 0x5F20, "AB", "5F20024142"},
        {"alphanumeric, fixed, filled", 0x9F16, "ABC",
         "9F160F414243202020202020202020202020"},
        {"alphanumeric, fixed, cut", 0x9F53, "XY", "9F530158"},
        {"alphanumeric, Windows-1252", 0x50, "Cart\xE3o", "500643617274E36F"},
        {"unknown tag", 0xDF01, "0102", "DF01020102"},
        {"empty value", 0x5A, nullptr, "5A00"},
        {"empty numeric fixed", 0x9A, nullptr, "9A03000000"},
        {"length 0x81", 0x4F, long_binary.c_str(), "4F8196" + long_binary},
        {"length 0x82", 0x4F, longer_binary.c_str(), "4F82012C" + longer_binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The room is exactly "5A00", the new TLV and the NUL; the 'x' filling exposes any stray
        // write.
        std::vector<char> buffer(c.expected.size() + 5, 'x');
        std::strcpy(buffer.data(), "5A00");
        EXPECT_EQ(IncluiTagEmvHex(buffer.data(), buffer.size(), c.tag, c.value), buffer.data());
        EXPECT_EQ(std::string(buffer.data()), "5A00" + c.expected);
        // One byte less and nothing is written.
        std::vector<char> small(c.expected.size() + 4, 'x');
        std::strcpy(small.data(), "5A00");
        EXPECT_EQ(IncluiTagEmvHex(small.data(), small.size(), c.tag, c.value), nullptr);
        EXPECT_EQ(std::string(small.data()), "5A00");
        // When refused, the last byte is still 'x', so nothing was written past the old NUL.
        EXPECT_EQ(small.back(), 'x');
    }
    // The class and fixed length can be given.
    char buffer[64] = "";
    // The class and fixed length given override the table: with -1, 9F02 is built as variable
    // numeric, "0123" with length 02, rather than as fixed 6.
    EXPECT_EQ(MontaTlvEmvHex(buffer, sizeof buffer, 0x9F02, TAG_EMV_NUMERICO, -1, "123"), buffer);
    EXPECT_STREQ(buffer, "9F02020123");
    EXPECT_EQ(MontaTlvEmvHex(nullptr, 64, 0x5A, 4, -1, "1"), nullptr);
    // A value that no length field can carry is refused.
    const std::string huge(2 * 65536, '0');
    // 32 spare bytes, so the refusal below comes from the length field, not from the capacity.
    std::vector<char> big(huge.size() + 32, '\0');
    EXPECT_EQ(MontaTlvEmvHex(big.data(), big.size(), 0x4F, TAG_EMV_BINARIO, -1, huge.c_str()),
              nullptr);
    // Nothing was written: the first byte is still NUL.
    EXPECT_EQ(big[0], '\0');
    const std::string largest(2 * 65535, '0');
    EXPECT_EQ(MontaTlvEmvHex(big.data(), big.size(), 0x4F, TAG_EMV_BINARIO, -1, largest.c_str()),
              big.data());
    // 65535 bytes is the largest value the 82 form carries, giving length FFFF.
    EXPECT_EQ(std::string(big.data(), 8), "4F82FFFF");
}

// Templates are entered and not reported, and each other TLV is reported to the callback with its
// tag, length and value pointer. In the hex form the length is in characters.
TEST(TlvEmv, WalkVisitsEveryPlainTlvAndStopsOnRequest) {
    using Visit = std::tuple<uint32_t, uint32_t, std::string>;
    struct Seen {
        std::vector<Visit> visits;
        // -1 never matches a visit count, so the walk runs to the end.
        int stop_at = -1;
        bool hex = false;
    };
    const BK_RotinaTlvEmv record = [](void* user, uint32_t tag, uint32_t length,
                                      const void* value) -> int32_t {
        auto* seen = static_cast<Seen*>(user);
        // In the hex form the value already points into the text, so it is copied as characters
        // rather than converted.
        const std::string text =
            seen->hex ? std::string(static_cast<const char*>(value), length)
                      : hex_of(static_cast<const uint8_t*>(value), length);
        seen->visits.emplace_back(tag, length, text);
        // Returning nonzero on the stop_at-th visit asks the walk to stop.
        return static_cast<int>(seen->visits.size()) == seen->stop_at ? 1 : 0;
    };
    // 70 06 covers 5A0111 and 9F0100. Then comes 5F20024142. 9F02 claims 5 bytes but only 3
    // follow, so 5A0122 is read on as a TLV and visited.
    const std::string data = "7006" "5A0111" "9F0100" "5F20024142" "9F02055A0122";

    Seen hex;
    hex.hex = true;
    Exact text = Exact::text(data);
    EXPECT_EQ(PercorreTlvEmvHex(text.chars(), record, &hex), 0);
    const std::vector<Visit> expected_hex = {
        {0x5A, 2, "11"}, {0x9F01, 0, ""}, {0x5F20, 4, "4142"}, {0x5A, 2, "22"}};
    EXPECT_EQ(hex.visits, expected_hex);

    Seen bytes;
    Exact raw(bytes_of(data));
    EXPECT_EQ(PercorreTlvEmv(raw.bytes(), raw.size(), record, &bytes), 0);
    const std::vector<Visit> expected_bytes = {
        {0x5A, 1, "11"}, {0x9F01, 0, ""}, {0x5F20, 2, "4142"}, {0x5A, 1, "22"}};
    EXPECT_EQ(bytes.visits, expected_bytes);

    Seen stop;
    stop.stop_at = 2;
    // The walk stops after the second visit and reports TLV_EMV_FORMATO.
    EXPECT_EQ(PercorreTlvEmv(raw.bytes(), raw.size(), record, &stop), TLV_EMV_FORMATO);
    EXPECT_EQ(stop.visits.size(), 2u);

    // A null callback, a zero length or a null text are refused.
    EXPECT_EQ(PercorreTlvEmv(raw.bytes(), raw.size(), nullptr, nullptr), TLV_EMV_INVALIDO);
    EXPECT_EQ(PercorreTlvEmv(raw.bytes(), 0, record, &bytes), TLV_EMV_INVALIDO);
    EXPECT_EQ(PercorreTlvEmvHex(nullptr, record, &bytes), TLV_EMV_INVALIDO);
}

// Per the building test, class 1 is alphanumeric, 2 binary, 3 numeric and 4 compressed; 5 holds
// the templates that search enters, and 0 covers unknown tags. The fixed length is in bytes, or -1
// where it varies.
TEST(TlvEmv, TagTablesGiveClassAndFixedLength) {
    struct Case {
        uint32_t tag;
        int32_t format;
        int32_t fixed;
    } cases[] = {
        {0x5F20, 1, -1}, {0x9F16, 1, 15}, {0x9F53, 1, 1}, {0x89, 1, 6},
        {0x9F26, 2, 8},  {0x57, 2, -1},   {0x98, 2, 20},  {0x9F04, 2, 4}, {0x9F09, 2, 2},
        {0x9F0D, 2, 5},  {0x9F10, 2, -1}, {0x9F45, 2, 2}, {0x9F4C, 2, -1}, {0x9F4F, 2, -1},
        {0x9F02, 3, 6},  {0x5F2A, 3, 2},  {0x9A, 3, 3},   {0x9F41, 3, -1}, {0x9F44, 3, 1},
        {0x5A, 4, -1},   {0x9F20, 4, -1},
        {0x70, 5, -1},   {0x77, 5, -1},   {0x80, 5, -1},  {0xBF0C, 5, -1},
        {0x73, 6, -1},   {0x94, 6, -1},
        {0x5F42, 0, 3},  {0x9F4D, 0, -1}, {0x9F0C, 0, -1}, {0x65, 0, -1},
        {0xC0, 0, -1},   {0xDF01, 0, -1}, {0xFF, 0, -1},  {0x10000, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatoTagEmv(c.tag), c.format) << std::hex << c.tag;
        EXPECT_EQ(TamanhoFixoTagEmv(c.tag), c.fixed) << std::hex << c.tag;
    }
}

// With 80 01, LeBitMsb counts bit 0 as the top bit of the first byte, so bits 0 and 15 are set.
// LeBitLsb counts bit n as bit n % 8 of byte n / 8 from the low end, so bits 7 and 8 are set. Out
// of range, LeBitMsb gives its default argument and LeBitLsb gives -1.
TEST(TlvEmv, BitsAreCountedFromEitherEnd) {
    const uint8_t data[] = {0x80, 0x01};
    struct Case {
        uint32_t bit;
        int32_t msb;  // with default 7
        int32_t lsb;
    } cases[] = {
        {0, 1, 0}, {1, 0, 0}, {7, 0, 1}, {8, 0, 1}, {15, 1, 0}, {16, 7, -1}, {1000, 7, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LeBitMsb(data, sizeof data, c.bit, 7), c.msb) << c.bit;
        EXPECT_EQ(LeBitLsb(data, sizeof data, c.bit), c.lsb) << c.bit;
    }
    // A null pointer gives the default, here 5, or -1.
    EXPECT_EQ(LeBitMsb(nullptr, 2, 0, 5), 5);
    EXPECT_EQ(LeBitLsb(nullptr, 2, 0), -1);
}

}  // namespace
