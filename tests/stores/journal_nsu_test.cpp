#include "stores/journal_nsu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/journal_support.h"

namespace {

using zvtest::JournalRoot;

// A file of many slots on day 5 of a month, in the mode of flags.
struct Numbering {
    ContextoLog contexto{};
    DefinicaoArquivoLog definicao{};

    Numbering(uint32_t flags, uint32_t offset, int day = 5, uint32_t base = 0) {
        contexto.data.tm_mday = day;
        contexto.tamanho_log = int64_t{2000000} * 565;
        definicao.flags = flags;
        definicao.offset_nsu = offset;
        definicao.indice_base = base;
        definicao.tam_registro = 565;
    }

    // The NSU of index i, or the result code as text when it is refused.
    std::string nsu(uint32_t i) {
        contexto.indice = i;
        const int32_t result = FormataNsu(&contexto, &definicao);
        return result == ZV_OK ? std::string(contexto.nsu) : "error " + std::to_string(result);
    }

    // The index of an NSU, or the negated result code when it is refused.
    int64_t index(const char* nsu) {
        ZV_StrCopy(contexto.nsu, sizeof(contexto.nsu), nsu);
        contexto.indice = 0;
        const int32_t result = CalculaIndiceNsu(&contexto, &definicao);
        return result == ZV_OK ? int64_t{contexto.indice} : -int64_t{result};
    }
};

TEST(JournalNsu, NormalModeOnDay5) {
    struct Case {
        uint32_t index;
        const char* nsu;
    };
    const Case cases[] = {
        {1, "050001"},      {9999, "059999"},   {10000, "360000"}, {29999, "679999"},
        {30000, "940000"},  {40001, "950001"},  {89999, "999999"}, {90000, "error 105"},
        {1000000, "error 105"},
    };
    Numbering n(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(n.nsu(c.index), c.nsu);
        if (c.nsu[0] != 'e') {
            EXPECT_EQ(n.index(c.nsu), c.index);
        }
    }
}

TEST(JournalNsu, NormalModeNsusOfAnotherDayAreRefused) {
    struct Case {
        int day;
        const char* nsu;
        int64_t index;
    };
    const Case cases[] = {
        {6, "050001", -ZV_EACCES},   // day 5's NSU read on day 6
        {5, "050001", 1},
        {6, "370002", 10002},        // block 1 of day 6
        {5, "370002", -ZV_EACCES},
        {31, "939999", 29999},       // block 2 of day 31
        {2, "640000", 20000},
        {7, "950001", 40001},        // blocks from 3 on resolve on any day
        {28, "950001", 40001},
        {5, "000001", -ZV_EACCES},   // prefix 0 belongs to no day
        {5, "05a001", -ZV_EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nsu);
        Numbering n(0, 0, c.day);
        EXPECT_EQ(n.index(c.nsu), c.index);
    }
}

TEST(JournalNsu, Modes500KAnd1M) {
    Numbering half(LOG_MODO_500K, 500000);
    EXPECT_EQ(half.nsu(1), "500001");
    EXPECT_EQ(half.nsu(499999), "999999");
    EXPECT_EQ(half.nsu(500000), "error 105");
    EXPECT_EQ(half.index("500001"), 1);
    EXPECT_EQ(half.index("999999"), 499999);
    EXPECT_EQ(half.index("400000"), -ZV_EACCES);
    EXPECT_EQ(half.index("500000"), -ZV_EACCES);

    Numbering even_day(LOG_MODO_500K, 0);
    EXPECT_EQ(even_day.nsu(7), "000007");
    EXPECT_EQ(even_day.index("000007"), 7);

    // An offset moved by the time of day must not carry an NSU past six digits.
    Numbering skipped(LOG_MODO_500K | LOG_SKIP_CRONICO, 500000 + 250000);
    EXPECT_EQ(skipped.nsu(249999), "999999");
    EXPECT_EQ(skipped.nsu(250000), "error 105");

    Numbering million(LOG_MODO_1M, 999990);
    EXPECT_EQ(million.nsu(15), "000005");
    EXPECT_EQ(million.index("000005"), 15);
    EXPECT_EQ(million.nsu(9), "999999");
    EXPECT_EQ(million.index("999999"), 9);
    EXPECT_EQ(million.nsu(999999), "999989");
    EXPECT_EQ(million.nsu(1000000), "error 105");
}

TEST(JournalNsu, IndexesMustLieAboveTheBaseAndWithinTheFile) {
    Numbering n(0, 0, 5, 15000);
    n.contexto.tamanho_log = int64_t{15003} * 565;   // slots 0 to 15002
    EXPECT_EQ(n.nsu(15001), "365001");
    EXPECT_EQ(n.index("365001"), 15001);
    EXPECT_EQ(n.index("365002"), 15002);
    EXPECT_EQ(n.index("365003"), -ZV_EACCES);   // past the file
    EXPECT_EQ(n.index("365000"), -ZV_EACCES);   // the base itself
    EXPECT_EQ(n.index("050001"), -ZV_EACCES);   // below the base
}

// The lowest index an NSU may name: the base of the pair, except in a 500K pair with the
// chronological skip, whose records before a skip lie at or below the base it moved.
TEST(JournalNsu, ASkippedBaseLeavesTheIndexesBelowItToTheirRecords) {
    struct Case {
        const char* what;
        uint32_t flags;
        const char* nsu;
        int64_t index;
    };
    const Case cases[] = {
        {"skip: below the base", LOG_MODO_500K | LOG_SKIP_CRONICO, "500001", 1},
        {"skip: the base itself", LOG_MODO_500K | LOG_SKIP_CRONICO, "507000", 7000},
        {"skip: above the base", LOG_MODO_500K | LOG_SKIP_CRONICO, "507001", 7001},
        {"skip: past the file", LOG_MODO_500K | LOG_SKIP_CRONICO, "507003", -ZV_EACCES},
        {"skip: the header's slot", LOG_MODO_500K | LOG_SKIP_CRONICO, "500000", -ZV_EACCES},
        {"500K without the skip: below", LOG_MODO_500K, "500001", -ZV_EACCES},
        {"500K without the skip: base", LOG_MODO_500K, "507000", -ZV_EACCES},
        {"500K without the skip: above", LOG_MODO_500K, "507001", 7001},
        {"the skip bit alone: below", LOG_SKIP_CRONICO, "050001", -ZV_EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Numbering n(c.flags, (c.flags & LOG_MODO_500K) ? 500000 : 0, 5, 7000);
        n.contexto.tamanho_log = int64_t{7003} * 565;  // slots 0 to 7002
        EXPECT_EQ(n.index(c.nsu), c.index);
        EXPECT_EQ(PisoIndiceLog(&n.definicao),
                  c.flags == (LOG_MODO_500K | LOG_SKIP_CRONICO) ? 0u : 7000u);
    }
}

// A slot at or below the base that holds only zero bytes is one no record took; any byte set,
// or a slot above the base, is a record's.
TEST(JournalNsu, ASlotNoRecordTookIsToldFromARecord) {
    DefinicaoArquivoLog definicao{};
    definicao.flags = LOG_MODO_500K | LOG_SKIP_CRONICO;
    definicao.indice_base = 100;
    std::vector<uint8_t> slot(565, 0);
    EXPECT_TRUE(SlotSemRegistroLog(&definicao, 100, slot));
    EXPECT_TRUE(SlotSemRegistroLog(&definicao, 1, slot));
    EXPECT_FALSE(SlotSemRegistroLog(&definicao, 101, slot));
    slot[564] = 1;
    EXPECT_FALSE(SlotSemRegistroLog(&definicao, 50, slot));
}

TEST(JournalNsu, SlotsOfAFile) {
    struct Case {
        int64_t size;
        int64_t record;
        uint32_t slots;
    };
    const Case cases[] = {
        {0, 565, 1},   {120, 565, 1},  {565, 565, 1},   {566, 565, 2},
        {1130, 565, 2}, {41, 41, 1},   {83, 41, 3},     {100, 0, 100},   // never divides by 0
        {-5, 565, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(QuantidadeSlots(c.size, c.record), c.slots);
    }
}

TEST(JournalNsu, IndexOfTheTimeOfDay) {
    struct Case {
        int hour, minute, second;
        uint32_t index;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {6, 0, 0, 125000}, {12, 0, 0, 250000}, {0, 0, 1, 5}, {23, 59, 59, 499994},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hour);
        EXPECT_EQ(IndiceHoraDia(zvtest::local_time(2026, 3, 15, c.hour, c.minute, c.second)),
                  c.index);
    }
}

class JournalBase : public JournalRoot {};

TEST_F(JournalBase, BaseIndexOfNewPairs) {
    struct Case {
        const char* conflog;
        uint32_t flags;
        uint32_t base;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"HabilitaOffsetNsu=0\nOffsetNsu=15000\n", 0, 0},
        {"HabilitaOffsetNsu=1\n", 0, 15000},
        {"HabilitaOffsetNsu=1\n", LOG_MODO_500K, 15000},
        {"HabilitaOffsetNsu=1\nOffsetNsu500K=300\n", LOG_MODO_500K, 300},
        {"HabilitaOffsetNsu=1\nOffsetNsu500K=300\n", LOG_MODO_1M, 300},
        {"HabilitaOffsetNsu=1\nOffsetNsu500K=300\n", 0, 15000},
        {"HabilitaOffsetNsu=1\nOffsetNsu500K=300\n", LOG_MODO_500K | LOG_SKIP_CRONICO, 0},
        {"HabilitaOffsetNsu=1\nOffsetNsu=0\nOffsetNsu500K=300\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conflog);
        write_config("conflog.ini", std::string("[Log]\n") + c.conflog);
        define_module();
        EXPECT_EQ(CalculaIndiceBase(c.flags), c.base);
    }
}

}  // namespace
