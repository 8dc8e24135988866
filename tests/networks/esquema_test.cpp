/*
 * Checks the field schemas that turn fixed-layout records into key-length-value texts and back.
 * Each entry of a text is a three-character key, a four-digit decimal length and that many value
 * characters, with nothing between entries. F builds one entry. ToText and FromText wrap the
 * table-driven BK_EsquemaValorParaTexto and BK_EsquemaValorDeTexto. Schema owns either a table
 * schema found by id or an empty one that a test fills field by field. The cases cover how each
 * field kind is written and read, how bad or partial texts stop a read, the text length limit,
 * field-only comparison and the rules a new field must meet.
 */
#include "networks/esquema.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// One entry of a field text: key, length in 4 digits, value.
std::string F(const char* key, const std::string& value) {
    char length[8];
    // %04zu pads to at least four digits, so a 7-character value gives "0007"; a value of 10000 or
    // more characters would print five digits and no longer fit the four-digit length the texts
    // use.
    std::snprintf(length, sizeof(length), "%04zu", value.size());
    return key + std::string(length) + value;
}

std::string ToText(const void* record, int32_t param_id) {
    char* text = BK_EsquemaValorParaTexto(record, 0, param_id);
    if (text == nullptr) return "<none>";
    std::string copy = text;
    ZV_MemFree(text);
    return copy;
}

// Reads a text into a zero-filled record of type T.
template <typename T>
T FromText(const std::string& text, int32_t param_id) {
    int32_t size = 0;
    // size receives the byte size of the returned record, and it must equal sizeof(T) for the
    // memcpy below to cover exactly one record; on a null result the expectations fail and the
    // zero-filled T is returned.
    void* record = BK_EsquemaValorDeTexto(text.c_str(), &size, param_id);
    T copy{};
    EXPECT_NE(record, nullptr);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(T)));
    if (record != nullptr) std::memcpy(&copy, record, sizeof(T));
    ZV_MemFree(record);
    return copy;
}

// Holds one schema for a test's lifetime. The id constructor looks the schema up in the table and
// keeps its row, which is -1 for an unknown id; the default constructor makes an empty schema for
// fields the test adds. Copying is deleted because two copies would each pass the same pointer to
// BK_EsquemaLibera.
struct Schema {
    explicit Schema(int32_t param_id) { row = BK_EsquemaParamBusca(param_id, &schema); }
    Schema() { BK_EsquemaCria(&schema); }
    ~Schema() { BK_EsquemaLibera(schema); }
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;
    BK_EsquemaParam* schema = nullptr;
    int32_t row = -1;
};

TEST(Esquema, RangeBinWritesItsThreeFieldsRunTogetherAndReadsBack) {
    BK_RegRangeBin range{};
    std::strcpy(range.c001, "411");
    std::strcpy(range.c002, "419");
    range.c003 = 1;
    // Each field becomes key, four-digit length and value, and the integer 1 is written as the
    // one-character text "1".
    const std::string text = ToText(&range, RANGE_BIN);
    EXPECT_EQ(text,
              "001"
              "0003"
              "411"
              "002"
              "0003"
              "419"
              "003"
              "0001"
              "1");
    const auto back = FromText<BK_RegRangeBin>(text, RANGE_BIN);
    EXPECT_STREQ(back.c001, "411");
    EXPECT_STREQ(back.c002, "419");
    EXPECT_EQ(back.c003, 1);
    Schema s(RANGE_BIN);
    // Comparing through the table schema checks every field at once; 1 means the read-back record
    // matches the original in all of them.
    EXPECT_EQ(BK_EsquemaCompara(s.schema, &range, &back), 1);
}

TEST(Esquema, BooleansAreWrittenAsStoredInKeyOrderAndReadAsZeroOrOne) {
    const int32_t words[3] = {5, 1, 0};  // offsets 0, 4 and 8
    // Read as COLETA_CVV's layout, key 001 is at offset 4, 002 at offset 0 and 003 at offset 8, so
    // the text lists 1, 5, 0 in key order and the stored 5 is written unchanged.
    EXPECT_EQ(ToText(words, COLETA_CVV), F("001", "1") + F("002", "5") + F("003", "0"));
    // Reading turns any non-zero text into 1, so the 5 from offset 0 comes back as 1 and the words
    // do not round-trip exactly.
    const auto back = FromText<BK_RegModoEntrada>(ToText(words, COLETA_CVV), COLETA_CVV);
    EXPECT_EQ(back.c002, 1);  // offset 0
    EXPECT_EQ(back.c001, 1);  // offset 4
    EXPECT_EQ(back.c003, 0);  // offset 8
}

TEST(Esquema, FieldTextsOfTheSmallRecords) {
    BK_RegLimiteValorParcela limite{};
    // Keys do not follow offsets here either: 001 lies after 002, and a negative amount keeps its
    // minus sign in the text.
    limite.c001 = -250000;  // offset 4
    limite.c002 = 3;        // offset 0
    EXPECT_EQ(ToText(&limite, LIMITE_VALOR_PARCELA), F("001", "-250000") + F("002", "3"));

    BK_RegCriptoPp cripto{};
    cripto.c001 = 2;
    std::strcpy(cripto.c002, "AB");
    std::strcpy(cripto.c003, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(ToText(&cripto, CRIPTO_SENHA_PP),
              F("001", "2") + F("002", "AB") + F("003", "0123456789ABCDEF0123456789ABCDEF"));

    BK_RegElavonEstab estab{};
    std::strcpy(estab.c001, "E1");
    std::strcpy(estab.c004, "E4xx");
    estab.c005 = 65535;
    estab.c010 = 10;
    estab.c011 = 1;
    // Fields left at zero still get entries, empty texts as length 0000 and numbers as "0", so
    // every key of the schema appears in order; 65535 is written in full.
    EXPECT_EQ(ToText(&estab, ELAVON_PARAMS_ESTAB),
              F("001", "E1") + F("002", "") + F("003", "") + F("004", "E4xx") + F("005", "65535") +
                  F("006", "0") + F("007", "0") + F("008", "0") + F("009", "0") + F("010", "10") +
                  F("011", "1"));
}

TEST(Esquema, NumbersAreReadAsDecimalAndCutToTheFieldWidth) {
    struct Record {
        int32_t inteiro;
        uint16_t curto;
        // No field covers folga, so the loop can check that a read leaves bytes outside fields
        // alone.
        uint16_t folga;
        int32_t booleano;
        char texto[4];
    };
    Schema s;
    Record base{};
    // Each field is given with the record's base and a pointer into it, so the schema can place
    // the field relative to the record; the same schema then reads into any Record.
    ASSERT_EQ(BK_EsquemaInteiro(s.schema, "001", &base, &base.inteiro), ZV_OK);
    ASSERT_EQ(BK_EsquemaCurto(s.schema, "002", &base, &base.curto), ZV_OK);
    ASSERT_EQ(BK_EsquemaBooleano(s.schema, "003", &base, &base.booleano), ZV_OK);
    ASSERT_EQ(BK_EsquemaTexto(s.schema, "004", &base, base.texto, 4), ZV_OK);
    struct Case {
        const char* inteiro;
        const char* curto;
        const char* booleano;
        const char* texto;
        int32_t want_inteiro;
        uint16_t want_curto;
        int32_t want_booleano;
        const char* want_texto;
    };
    // Worked cases: 70000 does not fit 16 bits and keeps 70000 - 65536 = 4464; 4294967297 is 2^32
    // + 1 and keeps 1 in 32 bits; -1 in a 16-bit field is 65535; "12ab" stops at the letter and
    // gives 12; a boolean -3 is non-zero and gives 1; "abcdef" keeps three characters in the
    // four-byte text with its NUL; empty values give 0 or an empty text.
    const Case cases[] = {
        {"-5", "70000", "7", "abcdef", -5, 4464, 1, "abc"},
        {"4294967297", "-1", "0", "", 1, 65535, 0, ""},
        {"12ab", "65535", "-3", "ab", 12, 65535, 1, "ab"},
        {"", "", "", "x", 0, 0, 0, "x"},
    };
    for (const Case& c : cases) {
        // A fresh zeroed record for each case, so a field the read failed to set shows as 0 rather
        // than a value left from the case before.
        Record record{};
        record.folga = 0x5A5A;  // covered by no field: never touched
        const std::string text =
            F("001", c.inteiro) + F("002", c.curto) + F("003", c.booleano) + F("004", c.texto);
        EXPECT_EQ(BK_EsquemaLeTexto(s.schema, &record, text.c_str()), ZV_OK) << text;
        EXPECT_EQ(record.inteiro, c.want_inteiro) << text;
        EXPECT_EQ(record.curto, c.want_curto) << text;
        EXPECT_EQ(record.booleano, c.want_booleano) << text;
        EXPECT_STREQ(record.texto, c.want_texto) << text;
        EXPECT_EQ(record.folga, 0x5A5A);
    }
    Record record{};
    record.curto = 65535;
    char out[64];
    // A zero record still lists all four keys, and the 16-bit 65535 is written as unsigned,
    // matching how "-1" was read above.
    ASSERT_EQ(BK_EsquemaGravaTexto(s.schema, &record, out, sizeof(out)), ZV_OK);
    EXPECT_EQ(std::string(out), F("001", "0") + F("002", "65535") + F("003", "0") + F("004", ""));
}

TEST(Esquema, TextsWithMissingExtraRepeatedOrMalformedEntries) {
    struct Case {
        const char* name;
        std::string text;
        int32_t result;
        BK_RegR21Data want;
    };
    // The read fills fields in the schema's key order, and the first key it cannot find ends it
    // with ZV_ERROR_GENERIC. That field and every later one stay zero even when a later key is in
    // the text, as 003 is in the missing-002 case. A malformed length or a value running past the
    // end makes the following keys unfindable in the same way.
    const Case cases[] = {
        {"all three", F("001", "7") + F("002", "8") + F("003", "9"), ZV_OK, {7, 8, 9}},
        {"any order", F("003", "9") + F("001", "7") + F("002", "8"), ZV_OK, {7, 8, 9}},
        {"an extra key is ignored",
         F("001", "7") + F("009", "xx") + F("002", "8") + F("003", "9"),
         ZV_OK,
         {7, 8, 9}},
        {"the last of a key counts",
         F("001", "7") + F("001", "6") + F("002", "8") + F("003", "9"),
         ZV_OK,
         {6, 8, 9}},
        {"002 missing: the read stops there",
         F("001", "7") + F("003", "9"),
         ZV_ERROR_GENERIC,
         {7, 0, 0}},
        {"a letter in a length ends the walk",
         F("001", "7") + "00200a18" + F("003", "9"),
         ZV_ERROR_GENERIC,
         {7, 0, 0}},
        {"what follows a malformed entry is not seen",
         F("003", "9") + "001000" + F("002", "8"),
         ZV_ERROR_GENERIC,
         {0, 0, 0}},
        {"a value past the end",
         F("001", "7") + F("002", "8") + "0030009" + "12",
         ZV_ERROR_GENERIC,
         {7, 8, 0}},
        {"empty", "", ZV_ERROR_GENERIC, {0, 0, 0}},
    };
    Schema s(R21_DATA);
    for (const Case& c : cases) {
        BK_RegR21Data record{};
        // Each case starts from a zeroed record, so the expected triple shows exactly which fields
        // the read reached.
        EXPECT_EQ(BK_EsquemaLeTexto(s.schema, &record, c.text.c_str()), c.result) << c.name;
        EXPECT_EQ(std::tie(record.c001, record.c002, record.c003),
                  std::tie(c.want.c001, c.want.c002, c.want.c003))
            << c.name;
    }
}

TEST(Esquema, RecordFromATextWithoutItsSecondKeyKeepsTheFirst) {
    // The text lacks key 002, yet BK_EsquemaValorDeTexto still returns a record of full size: 001
    // is filled and 002 stays zero.
    const auto parcelas = FromText<BK_RegDoisInteiros>(F("001", "12"), NUM_PARCELAS);
    EXPECT_EQ(parcelas.c001, 12);
    EXPECT_EQ(parcelas.c002, 0);
}

TEST(Esquema, FieldsThatDoNotFitTheTextAreLeftOut) {
    struct Record {
        char a[1000];
        char b[1000];
        char c[100];
        char d[10];
    };
    // The record is over 2 KB, so it lives on the heap and is zeroed by hand; this also leaves
    // each text's last byte as its NUL.
    auto record = std::make_unique<Record>();
    std::memset(record.get(), 0, sizeof(Record));
    std::memset(record->a, 'a', 999);
    std::memset(record->b, 'b', 999);
    std::memset(record->c, 'c', 99);
    std::memset(record->d, 'd', 9);
    Schema s;
    const Record& r = *record;
    ASSERT_EQ(BK_EsquemaTexto(s.schema, "001", &r, r.a, 1000), ZV_OK);
    ASSERT_EQ(BK_EsquemaTexto(s.schema, "002", &r, r.b, 1000), ZV_OK);
    ASSERT_EQ(BK_EsquemaTexto(s.schema, "003", &r, r.c, 100), ZV_OK);
    ASSERT_EQ(BK_EsquemaTexto(s.schema, "004", &r, r.d, 10), ZV_OK);
    // One byte more than BK_ESQUEMA_TEXTO_MAX leaves room for the closing NUL of a text at the
    // maximum length.
    std::vector<char> out(BK_ESQUEMA_TEXTO_MAX + 1);
    ASSERT_EQ(BK_EsquemaGravaTexto(s.schema, &r, out.data(), static_cast<int32_t>(out.size())),
              ZV_OK);
    // 1006 + 1006 characters, then "003" (106) would pass 2047 and is skipped; "004" (16) fits.
    EXPECT_EQ(std::string(out.data()), F("001", std::string(999, 'a')) +
                                           F("002", std::string(999, 'b')) +
                                           F("004", std::string(9, 'd')));
}

TEST(Esquema, TheLargestTextOfTheTableFits) {
    auto tags = std::make_unique<BK_RegTagsEmv>();
    *tags = BK_RegTagsEmv{};
    tags->c001 = 4;
    std::memset(tags->c002, '9', sizeof(tags->c002) - 1);
    // The entries take 8 characters for 001 and 3 + 4 + 999 = 1006 for 002, 1014 in all, within
    // the limit the previous case runs into.
    const std::string text = ToText(tags.get(), TAGS_EMV);
    EXPECT_EQ(text, F("001", "4") + F("002", std::string(999, '9')));
    const auto back = FromText<BK_RegTagsEmv>(text, TAGS_EMV);
    Schema s(TAGS_EMV);
    EXPECT_EQ(BK_EsquemaCompara(s.schema, tags.get(), &back), 1);
}

// Fills every field of a record through its schema with a value of its own.
void FillDistinct(const BK_EsquemaParam& schema, unsigned char* record) {
    for (int32_t i = 0; i < schema.count; ++i) {
        const BK_DescritorCampo& f = schema.fields[i];
        unsigned char* at = record + f.offset;
        // Each text gets size - 1 letters, starting at a letter that shifts with the field index,
        // then a NUL, so neighbouring texts differ.
        if (f.kind == BK_CAMPO_TEXTO) {
            for (int32_t k = 0; k < f.size - 1; ++k)
                at[k] = static_cast<unsigned char>('A' + (i + k) % 26);
            at[f.size - 1] = '\0';
        } else if (f.kind == BK_CAMPO_CURTO) {
            // 60000 + i needs the full unsigned 16-bit range, so a signed read or write of it
            // would show.
            const uint16_t v = static_cast<uint16_t>(60000 + i);
            std::memcpy(at, &v, 2);
        } else if (f.kind == BK_CAMPO_BOOLEANO) {
            // Booleans are read back as 0 or 1, so 1 is the only non-zero value that survives the
            // round trip.
            const int32_t v = 1;
            std::memcpy(at, &v, 4);
        } else {
            // Every other kind, integer text included, is a 4-byte int; the negative value checks
            // that the sign is kept.
            const int32_t v = -1000 * (i + 1);
            std::memcpy(at, &v, 4);
        }
    }
}

TEST(Esquema, EveryRowWritesAndReadsBackAFullRecord) {
    // The three arrays describe the table row by row (id, record size in bytes, field count) in
    // the table's own order, which is not sorted by id.
    const int32_t ids[BK_ESQUEMAS] = {2, 25, 26, 30, 31, 12, 10, 14, 10004, 32, 34, 15, 16, 35, 33};
    const int32_t sizes[BK_ESQUEMAS] = {24, 8, 8, 8, 8, 8, 12, 12, 140, 1004, 572, 40, 40, 12, 270};
    const int32_t fields[BK_ESQUEMAS] = {3, 2, 2, 2, 2, 2, 3, 3, 11, 2, 10, 3, 3, 3, 31};
    for (int32_t row = 0; row < BK_ESQUEMAS; ++row) {
        EXPECT_EQ(BK_TabelaEsquemas[row].param_id, ids[row]);
        EXPECT_EQ(BK_TabelaEsquemas[row].record_size, sizes[row]);
        Schema s(ids[row]);
        ASSERT_EQ(s.row, row);
        EXPECT_EQ(s.schema->count, fields[row]) << ids[row];
        std::vector<unsigned char> record(static_cast<size_t>(sizes[row]), 0xEE);  // padding not 0
        FillDistinct(*s.schema, record.data());
        const std::string text = ToText(record.data(), ids[row]);
        int32_t size = 0;
        // The record is rebuilt from the text alone. Compara only looks at fields, so the 0xEE
        // padding of the original need not reappear in the rebuilt record.
        void* back = BK_EsquemaValorDeTexto(text.c_str(), &size, ids[row]);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(size, sizes[row]);
        EXPECT_EQ(BK_EsquemaCompara(s.schema, record.data(), back), 1) << ids[row] << " " << text;
        ZV_MemFree(back);
    }
}

TEST(Esquema, CakeyAndTabEmvAidFieldsSitWhereTheirKeysSay) {
    using Field = std::tuple<std::string, int32_t, int32_t, int32_t>;  // key, offset, size, kind
    auto listed = [](int32_t id) {
        Schema s(id);
        std::vector<Field> list;
        for (int32_t i = 0; i < s.schema->count; ++i) {
            const BK_DescritorCampo& f = s.schema->fields[i];
            list.emplace_back(f.key, f.offset, f.size, f.kind);
        }
        return list;
    };
    const int32_t T = BK_CAMPO_TEXTO;
    const int32_t C = BK_CAMPO_CURTO;
    // In CAKEY the keys list all texts before the 16-bit fields, while in memory the shorts fill
    // the gaps: offsets 0 and 2 come before text 001 at offset 4, and 18, 28 and 528 sit between
    // later texts.
    EXPECT_EQ(listed(CAKEY), (std::vector<Field>{{"001", 4, 11, T},
                                                 {"002", 15, 3, T},
                                                 {"003", 20, 7, T},
                                                 {"004", 30, 497, T},
                                                 {"005", 530, 41, T},
                                                 {"006", 0, 2, C},
                                                 {"007", 2, 2, C},
                                                 {"008", 18, 2, C},
                                                 {"009", 28, 2, C},
                                                 {"010", 528, 2, C}}));
    EXPECT_EQ(
        listed(TAB_EMV_AID),
        (std::vector<Field>{
            {"001", 10, 33, T},  {"002", 43, 17, T},  {"003", 62, 5, T},   {"004", 67, 5, T},
            {"005", 72, 5, T},   {"006", 84, 16, T},  {"007", 102, 9, T},  {"008", 111, 7, T},
            {"009", 118, 11, T}, {"010", 132, 11, T}, {"011", 143, 11, T}, {"012", 154, 11, T},
            {"013", 165, 9, T},  {"014", 174, 2, T},  {"015", 176, 41, T}, {"016", 217, 41, T},
            {"017", 258, 3, T},  {"018", 261, 3, T},  {"019", 264, 3, T},  {"020", 267, 3, T},
            {"021", 0, 2, C},    {"022", 2, 2, C},    {"023", 4, 2, C},    {"024", 6, 2, C},
            {"025", 8, 2, C},    {"026", 60, 2, C},   {"027", 78, 2, C},   {"028", 80, 2, C},
            {"029", 82, 2, C},   {"030", 100, 2, C},  {"031", 130, 2, C}}));
    // CRIPTO_CARTAO_PP's first field is of the integer-text kind, 4 bytes at offset 0, followed by
    // two texts.
    EXPECT_EQ(listed(CRIPTO_CARTAO_PP),
              (std::vector<Field>{
                  {"001", 0, 4, BK_CAMPO_INTEIRO_TXT}, {"002", 4, 3, T}, {"003", 7, 33, T}}));
}

TEST(Esquema, CompareLooksAtFieldsOnly) {
    Schema s(RANGE_BIN);
    BK_RegRangeBin a{};
    BK_RegRangeBin b{};
    std::strcpy(a.c001, "411");
    std::strcpy(b.c001, "411");
    // Only the characters up to a text's NUL are compared, so a byte after it does not make the
    // records differ.
    b.c001[5] = 'x';  // after the NUL
    EXPECT_EQ(BK_EsquemaCompara(s.schema, &a, &b), 1);
    // A difference in the integer field makes the records unequal, and so does a difference in the
    // second text below.
    b.c003 = 1;
    EXPECT_EQ(BK_EsquemaCompara(s.schema, &a, &b), 0);
    b.c003 = 0;
    b.c002[0] = '4';
    EXPECT_EQ(BK_EsquemaCompara(s.schema, &a, &b), 0);

    Schema e(ELAVON_PARAMS_ESTAB);
    BK_RegElavonEstab x{};
    BK_RegElavonEstab y{};
    reinterpret_cast<unsigned char*>(&y)[134] = 0xFF;  // bytes 134 and 135 belong to no field
    EXPECT_EQ(BK_EsquemaCompara(e.schema, &x, &y), 1);
}

TEST(Esquema, MissingFieldsTakeTheirDefaults) {
    struct Record {
        int32_t inteiro;
        int32_t inteiro_txt;
        uint16_t curto;
        int32_t booleano;
        char texto[3];
    };
    Schema s;
    Record r{};
    // Every field but 003 has a default, and the text sets only 003. The read still returns ZV_OK,
    // so a missing field with a default does not stop the read the way a missing plain field does.
    ASSERT_EQ(BK_EsquemaInteiroPadrao(s.schema, "001", &r, &r.inteiro, -7), ZV_OK);
    ASSERT_EQ(BK_EsquemaInteiroTxtPadrao(s.schema, "002", &r, &r.inteiro_txt, "123"), ZV_OK);
    ASSERT_EQ(BK_EsquemaCurtoPadrao(s.schema, "003", &r, &r.curto, 9), ZV_OK);
    ASSERT_EQ(BK_EsquemaBooleanoPadrao(s.schema, "004", &r, &r.booleano, 1), ZV_OK);
    ASSERT_EQ(BK_EsquemaTextoPadrao(s.schema, "005", &r, r.texto, 3, "abc"), ZV_OK);
    ASSERT_EQ(BK_EsquemaLeTexto(s.schema, &r, F("003", "4").c_str()), ZV_OK);
    EXPECT_EQ(r.inteiro, -7);
    EXPECT_EQ(r.inteiro_txt, 123);  // the default text read as a number
    EXPECT_EQ(r.curto, 4);
    EXPECT_EQ(r.booleano, 1);
    // The default "abc" is cut like any read text, to two characters and the NUL in three bytes.
    EXPECT_STREQ(r.texto, "ab");
}

TEST(Esquema, RefusesFieldsItCouldNotWriteOrReadBack) {
    Schema s;
    struct Record {
        int32_t n;
        char t[8];
    } r{};
    struct Case {
        const char* key;
        const void* field;
        int32_t size;
        int32_t kind;
    };
    // Each case breaks one rule: a key that is not exactly three characters, an integer not 4
    // bytes, a 16-bit field given 4 bytes, a text of size 0, the unknown kind 5, or a field
    // starting before the record.
    const Case cases[] = {
        {"01", &r.n, 4, BK_CAMPO_INTEIRO},    // the key is cut to 3 characters when written:
        {"0001", &r.n, 4, BK_CAMPO_INTEIRO},  // any other width breaks the text
        {"001", &r.n, 2, BK_CAMPO_INTEIRO},
        {"001", &r.n, 4, BK_CAMPO_CURTO},
        {"001", r.t, 0, BK_CAMPO_TEXTO},
        {"001", &r.n, 4, 5},
        {"001", reinterpret_cast<const char*>(&r) - 4, 4, BK_CAMPO_INTEIRO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BK_EsquemaCampo(s.schema, c.key, &r, c.field, nullptr, c.size, c.kind), ZV_EINVAL)
            << c.key << " " << c.size << " " << c.kind;
    // A refused field is not added, so the count is still 0 after all seven cases.
    EXPECT_EQ(s.schema->count, 0);
    ASSERT_EQ(BK_EsquemaInteiro(s.schema, "001", &r, &r.n), ZV_OK);
    // BK_EsquemaLimpa drops the one accepted field and leaves the schema empty again.
    BK_EsquemaLimpa(s.schema);
    EXPECT_EQ(s.schema->count, 0);
}

TEST(Esquema, UnknownIdsHaveNoSchema) {
    // The pointer starts non-null, so the check below shows that a failed lookup overwrites it
    // with null.
    BK_EsquemaParam* schema = reinterpret_cast<BK_EsquemaParam*>(1);
    EXPECT_EQ(BK_EsquemaParamBusca(3, &schema), -1);
    EXPECT_EQ(schema, nullptr);
    const int32_t record[8] = {};
    // Ids 9 and 10000 are not in the table either, so both conversions give null.
    EXPECT_EQ(BK_EsquemaValorParaTexto(record, sizeof(record), 9), nullptr);
    int32_t size = -1;
    EXPECT_EQ(BK_EsquemaValorDeTexto("", &size, 10000), nullptr);
}

}  // namespace
