/*
 * Tests BK_LISTA, a forward list with three sources: numbered INI keys limited by a count key,
 * text split on a separator, and caller-supplied callbacks. BK_ListaProximo returns ZV_CONTINUE
 * with a newly allocated item, which the caller frees with ZV_MemFree, until it returns
 * ZV_FINISHED. BK_ListaReinicia starts the list again, BK_ListaAdiciona appends where the source
 * allows it, and BK_ListaFecha releases the list. The fixture's TearDown clears the INI cache so
 * each case reads the file it has just written.
 */
#include "framework/bklista.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "support/temp_dir.h"

namespace {

class ListaTest : public ::testing::Test {
  protected:
    void TearDown() override { ZV_InifileCacheClear(); }
    void write_file(const std::string& text) { zvtest::put_file(file_, text); }

    zvtest::TempDir dir_;
    std::string file_ = dir_ / "tabelas.ini";
};

// Every item left in the list, then the final result.
std::vector<std::string> drain(BK_LISTA** list, int32_t* last) {
    // Loops until a result other than ZV_CONTINUE and stores that result in *last. Each item is
    // copied into the vector and then freed.
    std::vector<std::string> items;
    char* item = nullptr;
    while ((*last = BK_ListaProximo(list, &item)) == ZV_CONTINUE) {
        items.emplace_back(item);
        ZV_MemFree(item);
    }
    return items;
}

// Every case is read twice: a reset starts the list again.
TEST_F(ListaTest, IniListReadsTheCountedKeys) {
    const std::string long_value(3000, 'v');
    const std::string edge_value(1023, 'w');  // needs the whole first buffer
    // Arguments to BK_ListaIniAbre: the items file, section "T" and key format, then the count
    // file, section "C" and key "N", then 1, after which keys start at index 1. With N=3, only K_1
    // to K_3 are read, K_4 is ignored, and the empty K_2 gives an empty item. Without N the list
    // is empty. The format "K%02d" names K01 and K02.
    struct Case {
        const char* name;
        std::string file;
        const char* format;
        std::vector<std::string> items;
    } cases[] = {
        {"count and empty item", "[C]\nN=3\n[T]\nK_1=um\nK_2=\nK_3=tres\nK_4=quatro\n", "K_%01d",
         {"um", "", "tres"}},
        {"no count key", "[T]\nK_1=um\n", "K_%01d", {}},
        {"long values", "[C]\nN=2\n[T]\nK01=" + long_value + "\nK02=" + edge_value + "\n", "K%02d",
         {long_value, edge_value}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.file);
        BK_LISTA* list = nullptr;
        ASSERT_EQ(BK_ListaIniAbre(&list, file_.c_str(), "T", c.format, file_.c_str(), "C", "N", 1),
                  ZV_OK);
        // Both passes must give the same items: ending the list and resetting it restarts reading
        // from the first key.
        for (int pass = 0; pass < 2; ++pass) {
            int32_t last = 0;
            EXPECT_EQ(drain(&list, &last), c.items);
            EXPECT_EQ(last, ZV_FINISHED);
            EXPECT_EQ(BK_ListaReinicia(&list), ZV_OK);
        }
        EXPECT_EQ(BK_ListaFecha(&list), ZV_OK);
    }
}

TEST_F(ListaTest, IniListAddsAfterTheCount) {
    write_file("[C]\nN=1\n[T]\nK1=a\n");
    BK_LISTA* list = nullptr;
    ASSERT_EQ(BK_ListaIniAbre(&list, file_.c_str(), "T", "K%d", file_.c_str(), "C", "N", 1),
              ZV_OK);
    // Adding to a list whose count is 1 writes the value to the next key, K2, and raises N to 2.
    EXPECT_EQ(BK_ListaAdiciona(&list, "b"), ZV_OK);
    EXPECT_EQ(ZV_InifileGetInt("C", "N", 0, file_.c_str()), 2);
    char value[8];
    ZV_InifileGetString("T", "K2", "", value, sizeof value, file_.c_str());
    EXPECT_STREQ(value, "b");
    BK_ListaFecha(&list);
}

// An empty item between separators is kept, but a trailing separator adds no item. Empty or null
// text gives no items. The separator may be longer than one character.
TEST_F(ListaTest, TextListSplitsOnTheSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> items;
    } cases[] = {
        {"a;b;;c", ";", {"a", "b", "", "c"}},
        {"a;b;", ";", {"a", "b"}},
        {"", ";", {}},
        {nullptr, ";", {}},
        {"one", ";", {"one"}},
        {"x::y::", "::", {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        BK_LISTA* list = nullptr;
        ASSERT_EQ(BK_ListaTextoAbre(&list, c.text, c.separator), ZV_OK);
        int32_t last = 0;
        EXPECT_EQ(drain(&list, &last), c.items);
        EXPECT_EQ(last, ZV_FINISHED);
        EXPECT_EQ(BK_ListaReinicia(&list), ZV_OK);
        EXPECT_EQ(drain(&list, &last), c.items);
        // Text lists refuse additions with ZV_ENOSYS.
        EXPECT_EQ(BK_ListaAdiciona(&list, "z"), ZV_ENOSYS);
        EXPECT_EQ(BK_ListaFecha(&list), ZV_OK);
    }
}

TEST_F(ListaTest, BadArgumentsAndHandles) {
    BK_LISTA* list = nullptr;
    ASSERT_EQ(BK_ListaTextoAbre(&list, "a;b", ";"), ZV_OK);
    // A null output pointer is refused before any item is taken, so the next call still yields
    // "a".
    EXPECT_EQ(BK_ListaProximo(&list, nullptr), ZV_EINVAL);
    char* item = nullptr;
    ASSERT_EQ(BK_ListaProximo(&list, &item), ZV_CONTINUE);  // the list did not move
    EXPECT_STREQ(item, "a");
    ZV_MemFree(item);
    BK_LISTA* closed = list;
    EXPECT_EQ(BK_ListaFecha(&list), ZV_OK);
    EXPECT_EQ(BK_ListaProximo(&closed, &item), ZV_EINVAL);  // a closed list is refused
    // A second close through the same handle value is also refused.
    EXPECT_EQ(BK_ListaFecha(&closed), ZV_EINVAL);
    BK_LISTA* none = nullptr;
    EXPECT_EQ(BK_ListaProximo(&none, &item), ZV_EINVAL);
    EXPECT_EQ(BK_ListaTextoAbre(nullptr, "a", ";"), ZV_EINVAL);
    EXPECT_EQ(BK_ListaIniAbre(nullptr, "f", "s", "%d", "f", "s", "k", 0), ZV_EINVAL);
}

// Captureless lambdas are turned into plain function pointers, so the counter is static instead of
// captured. A list made by BK_ListaCriaIni closes with ZV_OK. For a list made by BK_ListaCria,
// BK_ListaFecha calls the given close callback once and returns its result, ZV_EIO.
TEST_F(ListaTest, CustomKindWithoutState) {
    static int closes = 0;
    auto next = [](BK_LISTA*, char**) -> int32_t { return ZV_FINISHED; };
    auto reset = [](BK_LISTA*) -> int32_t { return ZV_OK; };
    BK_LISTA* list = BK_ListaCriaIni(next, nullptr, reset);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(BK_ListaFecha(&list), ZV_OK);
    auto close = [](BK_LISTA*) -> int32_t {
        ++closes;
        return ZV_EIO;
    };
    list = BK_ListaCria(next, nullptr, reset, close);
    EXPECT_EQ(BK_ListaFecha(&list), ZV_EIO);
    EXPECT_EQ(closes, 1);
}

}  // namespace
