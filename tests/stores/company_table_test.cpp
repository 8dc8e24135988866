/*
 * Tests the growable company table: a block of fixed-size records that starts with 2000 zeroed
 * places, grows by 2000 when an index reaches the capacity, and compacts by dropping the records a
 * callback rejects. The table module keeps state between calls, so the fixture frees the block and
 * resets that state after each test. Records here are 12 bytes and are checked byte by byte.
 */
#include "stores/company_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "support/sink_capture.h"

namespace {

using fwtest::Messages;

constexpr int32_t kRecord = 12;

class CompanyTable : public testing::Test {
protected:
    ~CompanyTable() override {
        ZV_MemFree(table_);
        TabEmpresasResetForTest();
    }
    // Record i starts i * 12 bytes into the block.
    unsigned char* record(int32_t i) { return static_cast<unsigned char*>(table_) + i * kRecord; }
    void fill(int32_t i, unsigned char value) { std::memset(record(i), value, kRecord); }
    bool holds(int32_t i, unsigned char value) {
        std::vector<unsigned char> expected(kRecord, value);
        return std::memcmp(record(i), expected.data(), kRecord) == 0;
    }

    fwtest::SinkRecording recording_;
    int32_t count_ = -1;
    int32_t capacity_ = -1;
    void* table_ = nullptr;
};

TEST_F(CompanyTable, StartsEmptyWithRoomFor2000ZeroedRecords) {
    table_ = InicializaTabEmpresas(&count_, &capacity_, kRecord);
    ASSERT_NE(table_, nullptr);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(capacity_, 2000);
    EXPECT_TRUE(holds(0, 0));
    EXPECT_TRUE(holds(1999, 0));
}

TEST_F(CompanyTable, GrowsBy2000WhenTheIndexReachesTheCapacity) {
    table_ = InicializaTabEmpresas(&count_, &capacity_, kRecord);
    fill(0, 0x11);
    fill(1999, 0x22);
    void* before = table_;
    // Index 1999 is still below the capacity of 2000, so the table is neither moved nor grown and
    // nothing is logged.
    EXPECT_EQ(AumentaMemTabEmpresaSeNecessario(1999, &capacity_, &table_), 1);
    EXPECT_EQ(capacity_, 2000);
    EXPECT_EQ(table_, before);
    EXPECT_TRUE(Messages().empty());

    // At index 2000 the table grows to 4000 places; old records keep their bytes, the new places
    // are zeroed and the new limit is logged.
    EXPECT_EQ(AumentaTabEmpresas(2000, &capacity_, &table_), 1);
    EXPECT_EQ(capacity_, 4000);
    EXPECT_TRUE(holds(0, 0x11));
    EXPECT_TRUE(holds(1999, 0x22));
    EXPECT_TRUE(holds(2000, 0));
    EXPECT_TRUE(holds(3999, 0));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Novo limite de empresas: 4000");
}

TEST_F(CompanyTable, RefusesToWorkBeforeInitialisation) {
    int32_t capacity = 0;
    void* table = nullptr;
    // Before initialisation both calls log "Nao inicializado" and change nothing.
    EXPECT_EQ(AumentaMemTabEmpresaSeNecessario(0, &capacity, &table), 0);
    int32_t count = 1;
    CompactaTabEmpresas([](void*) { return 0; }, nullptr, &count, &table);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0], "Nao inicializado");
    EXPECT_EQ(Messages()[1], "Nao inicializado");
}

// A captureless lambda cannot hold state, so the release callback records into this global
// instead.
std::vector<unsigned char> g_released;

TEST_F(CompanyTable, CompactionKeepsOrderAndZeroesTheFreedPlaces) {
    table_ = InicializaTabEmpresas(&count_, &capacity_, kRecord);
    for (int32_t i = 0; i < 5; ++i) fill(i, static_cast<unsigned char>(i + 1));
    count_ = 5;
    g_released.clear();
    // Keeps the records whose first byte is odd. Records 2 and 4 are passed to release in order,
    // the survivors move down in their order, and the freed tail is zeroed.
    CompactaTabEmpresas(
        [](void* r) { return *static_cast<unsigned char*>(r) % 2 == 1 ? 1 : 0; },
        [](void* r) { g_released.push_back(*static_cast<unsigned char*>(r)); }, &count_, table_);
    EXPECT_EQ(count_, 3);
    EXPECT_TRUE(holds(0, 1));
    EXPECT_TRUE(holds(1, 3));
    EXPECT_TRUE(holds(2, 5));
    EXPECT_TRUE(holds(3, 0));
    EXPECT_TRUE(holds(4, 0));
    EXPECT_EQ(g_released, (std::vector<unsigned char>{2, 4}));

    // Without a release callback the dropped records simply go.
    CompactaTabEmpresas([](void* r) { return *static_cast<unsigned char*>(r) == 5 ? 0 : 1; },
                        nullptr, &count_, table_);
    EXPECT_EQ(count_, 2);
    EXPECT_TRUE(holds(1, 3));
    EXPECT_TRUE(holds(2, 0));
}

}  // namespace
