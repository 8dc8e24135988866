/*
 * Tests a crit-bit tree that stores pointers to caller-owned items and gets each item's byte key
 * through an extractor callback. The tests cover insert, exact lookup, longest-prefix lookup,
 * prefix walks in both orders, removal and clearing, all through a fixture that owns the items.
 * Items sit in a std::deque, so the pointers handed to the tree stay valid as more items are
 * appended. A seeded random test checks every operation against std::map. A last test covers the
 * string-map wrappers, where each record begins with its own key text.
 */
#include "runtime/critbit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace {

// Items of the tests: a key of arbitrary bytes (NULs allowed) owned by the item.
struct Item {
    std::string key;
};

// Counts each call through the user pointer (the fixture's extractions_) and points the key at the
// item's own bytes, so the key stays valid only as long as the item does.
void item_key(ZV_CRITBIT_KEY* out, const void* item, void* user) {
    ++*static_cast<int*>(user);
    const auto* it = static_cast<const Item*>(item);
    out->key = it->key.data();
    out->length = static_cast<uint32_t>(it->key.size());
}

class CritbitTest : public ::testing::Test {
protected:
    // The user pointer given here is the one a walk passes to its callback as the third argument,
    // as WalkHandsOverTheExtractorUserData checks.
    void SetUp() override { ASSERT_EQ(ZV_CritbitInit(&tree_, item_key, &extractions_), ZV_OK); }
    // Destroy is skipped on a null handle, and in either case the handle must end up null.
    void TearDown() override {
        if (tree_ != nullptr) {
            EXPECT_EQ(ZV_CritbitDestroy(&tree_), ZV_OK);
        }
        EXPECT_EQ(tree_, nullptr);
    }

    // The item is appended before it is inserted, so the tree gets the address of the stored copy
    // and not of a temporary. The returned pointer is what lookups are compared against.
    Item* add(const std::string& key) {
        items_.push_back(Item{key});
        EXPECT_EQ(ZV_CritbitInsert(&tree_, &items_.back()), ZV_OK) << key;
        return &items_.back();
    }

    // Passes the string's data and size, so NUL bytes inside a key count as ordinary key bytes.
    void* find(const std::string& key, void* fallback = nullptr) {
        return ZV_CritbitFind(&tree_, key.data(), static_cast<uint32_t>(key.size()), fallback);
    }

    void* find_prefix(const std::string& key, void* fallback = nullptr) {
        return ZV_CritbitFindPrefix(&tree_, key.data(), static_cast<uint32_t>(key.size()),
                                    fallback);
    }

    // Returning 0 lets the walk go on. The third argument, the tree's user data, is not used here.
    static int32_t collect(void* item, void* walk_user, void*) {
        static_cast<std::vector<std::string>*>(walk_user)->push_back(
            static_cast<Item*>(item)->key);
        return 0;
    }

    // Returns keys in visit order. Flags 0 and ZV_CRITBIT_ASCENDING both give sorted order, and 1
    // gives the reverse. The walk's return code goes to *result when it is asked for.
    std::vector<std::string> walk(const std::string& prefix, uint32_t flags,
                                  int32_t* result = nullptr) {
        std::vector<std::string> seen;
        int32_t rc = ZV_CritbitWalkPrefix(&tree_, prefix.data(),
                                          static_cast<uint32_t>(prefix.size()), flags, collect,
                                          &seen);
        if (result != nullptr) *result = rc;
        return seen;
    }

    ZV_CRITBIT* tree_ = nullptr;
    int extractions_ = 0;
    std::deque<Item> items_;
};

TEST_F(CritbitTest, KeyThatIsPrefixOfAnotherInEitherOrder) {
    for (bool short_first : {true, false}) {
        // The tree is cleared before items_ is, so the tree never holds pointers to destroyed
        // items.
        ZV_CritbitClear(&tree_);
        items_.clear();
        Item* ab = short_first ? add("ab") : nullptr;
        Item* abc = add("abc");
        if (!short_first) ab = add("ab");
        EXPECT_EQ(find("ab"), ab);
        EXPECT_EQ(find("abc"), abc);
        EXPECT_EQ(find("a"), nullptr);
        EXPECT_EQ(find("abcd"), nullptr);
        // A key that is a prefix of another key sorts before it, whichever of the two was inserted
        // first.
        EXPECT_EQ(walk("", ZV_CRITBIT_ASCENDING), (std::vector<std::string>{"ab", "abc"}));
        EXPECT_EQ(walk("", ZV_CRITBIT_DESCENDING), (std::vector<std::string>{"abc", "ab"}));
    }
}

TEST_F(CritbitTest, DuplicateInsertIsRefusedAndLeavesTreeUnchanged) {
    Item* first = add("key");
    // A separate item with an equal key: the tree must refuse it and keep returning the first
    // item.
    Item twin{"key"};
    EXPECT_EQ(ZV_CritbitInsert(&tree_, &twin), ZV_EEXIST);
    EXPECT_EQ(find("key"), first);
    EXPECT_EQ(walk("", 0), std::vector<std::string>{"key"});
}

// The byte 0x80 sorts after "b", so key bytes compare as unsigned values.
TEST_F(CritbitTest, EmptyKeyIsValidAndSortsFirst) {
    add("b");
    Item* empty = add("");
    add("a");
    add(std::string("\x80", 1));
    EXPECT_EQ(find(""), empty);
    EXPECT_EQ(walk("", 0), (std::vector<std::string>{"", "a", "b", "\x80"}));
    // Every key has the empty key as a prefix.
    EXPECT_EQ(find_prefix("zzz"), empty);
}

TEST_F(CritbitTest, LongestPrefixLookup) {
    Item* a = add("a");
    Item* abc = add("abc");
    add("abx");
    struct Case {
        const char* key;
        Item* expected;
    };
    // "abd" and "ab" share bytes with abc and abx, but "a" is the only stored key that is a whole
    // prefix of them. Neither "b" nor "" has a stored prefix at all.
    const Case cases[] = {
        {"abcd", abc}, {"abd", a}, {"abc", abc}, {"ab", a}, {"a", a}, {"b", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(find_prefix(c.key), c.expected) << c.key;

    int fallback = 0;
    // After Clear only "b" is stored. "abcd" has no stored prefix, so the fallback pointer comes
    // back, while "bcd" finds b.
    ZV_CritbitClear(&tree_);
    add("b");
    EXPECT_EQ(find_prefix("abcd", &fallback), &fallback);
    EXPECT_EQ(find_prefix("bcd", &fallback), &items_.back());
}

TEST_F(CritbitTest, WalkUnderPrefix) {
    for (const char* k : {"a", "ab", "abc", "b"}) add(k);
    int32_t rc = -1;
    // "a" is shorter than the prefix "ab", so the walk leaves it out even though it shares bytes
    // with the prefix.
    EXPECT_EQ(walk("ab", 0, &rc), (std::vector<std::string>{"ab", "abc"}));
    EXPECT_EQ(rc, ZV_OK);
    EXPECT_EQ(walk("ab", 1), (std::vector<std::string>{"abc", "ab"}));
    // A prefix that matches nothing visits nothing and still returns ZV_OK.
    EXPECT_TRUE(walk("abz", 0, &rc).empty());
    EXPECT_EQ(rc, ZV_OK);
    std::vector<std::string> all;
    // A null prefix walks all four items even with a length of 5, so the length is not used when
    // the pointer is null.
    EXPECT_EQ(ZV_CritbitWalkPrefix(&tree_, nullptr, 5, 0, collect, &all), ZV_OK);
    EXPECT_EQ(all.size(), 4u);

    // Returning ZV_FINISHED stops the walk after the first item, and that code becomes the walk's
    // result.
    auto stop_at_first = [](void*, void* user, void*) -> int32_t {
        ++*static_cast<int*>(user);
        return ZV_FINISHED;
    };
    int calls = 0;
    EXPECT_EQ(ZV_CritbitWalkPrefix(&tree_, "", 0, 0, stop_at_first, &calls), ZV_FINISHED);
    EXPECT_EQ(calls, 1);
}

TEST_F(CritbitTest, WalkHandsOverTheExtractorUserData) {
    add("x");
    void* seen = nullptr;
    auto grab = [](void*, void* user, void* tree_user) -> int32_t {
        *static_cast<void**>(user) = tree_user;
        return 0;
    };
    EXPECT_EQ(ZV_CritbitWalkPrefix(&tree_, "", 0, 0, grab, &seen), ZV_OK);
    EXPECT_EQ(seen, &extractions_);
}

TEST_F(CritbitTest, WalkDeeperThanTheInlineStack) {
    // Keys 1, 11, 111, ... make a chain of length nodes; the walk keeps one pending subtree
    // per level and must grow its stack past the 16 inline entries.
    std::vector<std::string> keys;
    for (int n = 1; n <= 60; ++n) keys.push_back(std::string(n, '1'));
    for (const auto& k : keys) add(k);
    // Adds "2", "12", "112" and so on, each branching off the chain at its own depth: 120 keys in
    // all. The expected order comes from sorting the stored keys.
    for (int n = 1; n <= 60; ++n) add(std::string(n - 1, '1') + "2");
    std::vector<std::string> expected;
    for (const auto& item : items_) expected.push_back(item.key);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walk("", 0), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walk("", 1), expected);
}

TEST_F(CritbitTest, RemoveOnlyItemAndAbsentKey) {
    // Removing from an empty tree, and removing "ab" when only its prefix "a" is stored, both give
    // ZV_ENOENT: removal needs an exact match.
    EXPECT_EQ(ZV_CritbitRemove(&tree_, "a", 1, nullptr), ZV_ENOENT);
    Item* a = add("a");
    EXPECT_FALSE(ZV_CritbitIsEmpty(&tree_));
    EXPECT_EQ(ZV_CritbitRemove(&tree_, "b", 1, nullptr), ZV_ENOENT);
    EXPECT_EQ(ZV_CritbitRemove(&tree_, "ab", 2, nullptr), ZV_ENOENT);
    void* removed = nullptr;
    EXPECT_EQ(ZV_CritbitRemove(&tree_, "a", 1, &removed), ZV_OK);
    EXPECT_EQ(removed, a);
    EXPECT_TRUE(ZV_CritbitIsEmpty(&tree_));
    EXPECT_EQ(find("a"), nullptr);
}

// Random operations against std::map; keys come from a small alphabet with bytes that differ
// in high and low bits so that length nodes and bit nodes mix at every depth.
TEST_F(CritbitTest, MatchesOrderedMapUnderRandomOperations) {
    // The fixed seed makes every run repeat the same operations.
    std::mt19937 rng(12345);
    const std::string alphabet("a\x61\x62\x00\xFF\x80\x7F", 7);
    auto random_key = [&] {
        std::string k;
        // Lengths run from 0 to 5, so the empty key comes up too.
        size_t length = rng() % 6;
        for (size_t i = 0; i < length; ++i) k.push_back(alphabet[rng() % alphabet.size()]);
        return k;
    };
    std::map<std::string, Item*> model;
    for (int step = 0; step < 8000; ++step) {
        std::string k = random_key();
        // Draws 0 or 1 insert (two chances in five), 2 removes, 3 looks up and 4 walks.
        switch (rng() % 5) {
            case 0:
            case 1: {
                // The item is kept in items_ even when the insert is refused. Only accepted items
                // enter the model.
                items_.push_back(Item{k});
                int32_t rc = ZV_CritbitInsert(&tree_, &items_.back());
                ASSERT_EQ(rc, model.count(k) ? ZV_EEXIST : ZV_OK);
                if (rc == ZV_OK) model[k] = &items_.back();
                break;
            }
            case 2: {
                void* removed = nullptr;
                int32_t rc = ZV_CritbitRemove(&tree_, k.data(), static_cast<uint32_t>(k.size()),
                                              &removed);
                auto it = model.find(k);
                ASSERT_EQ(rc, it == model.end() ? ZV_ENOENT : ZV_OK);
                if (it != model.end()) {
                    ASSERT_EQ(removed, it->second);
                    model.erase(it);
                }
                break;
            }
            case 3: {
                auto it = model.find(k);
                ASSERT_EQ(find(k), it == model.end() ? nullptr : it->second);
                Item* longest = nullptr;
                // Checks every prefix from empty up to the whole key, so the last hit is the
                // longest stored prefix, or null when there is none.
                for (size_t n = 0; n <= k.size(); ++n) {
                    auto p = model.find(k.substr(0, n));
                    if (p != model.end()) longest = p->second;
                }
                ASSERT_EQ(find_prefix(k), longest);
                break;
            }
            default: {
                std::string prefix = k.substr(0, k.size() / 2);
                std::vector<std::string> expected;
                // Starts at lower_bound and stops at the first key not starting with the prefix,
                // which gives the map's ascending order of matching keys. The list is reversed
                // when the flag asks for descending order.
                for (auto it = model.lower_bound(prefix);
                     it != model.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
                    expected.push_back(it->first);
                }
                uint32_t flags = rng() % 2;
                if (flags) std::reverse(expected.begin(), expected.end());
                ASSERT_EQ(walk(prefix, flags), expected);
                break;
            }
        }
        // Checked after every step, including steps where nothing changed.
        ASSERT_EQ(ZV_CritbitIsEmpty(&tree_), model.empty());
    }
}

TEST(StrMapTest, TextItemsAreTheirOwnKeys) {
    ZV_CRITBIT* map = nullptr;
    ASSERT_EQ(ZV_StrMapInit(&map), ZV_OK);
    // Records that begin with their key text.
    struct Entry {
        // The record starts with the key text as a NUL-terminated string, so the item's own
        // address also serves as its key.
        char name[8];
        int value;
    };
    Entry geral{"geral", 1}, gera{"gera", 2}, rede{"rede", 3};
    for (Entry* e : {&geral, &gera, &rede}) ASSERT_EQ(ZV_StrMapInsert(&map, e), ZV_OK);
    // Inserting the same record again is refused because its key is already present.
    EXPECT_EQ(ZV_StrMapInsert(&map, &geral), ZV_EEXIST);
    EXPECT_EQ(ZV_StrMapFind(&map, "gera"), &gera);
    EXPECT_EQ(ZV_StrMapFind(&map, "ger"), nullptr);
    EXPECT_EQ(ZV_StrMapFindPrefix(&map, "geral/x"), &geral);
    // "gerax" finds gera, the longest stored key that prefixes it, while "ger" has no exact match
    // at 266.
    EXPECT_EQ(ZV_StrMapFindPrefix(&map, "gerax"), &gera);

    std::vector<int> values;
    // String-map walk callbacks take two arguments, with no tree user data.
    auto collect = [](void* item, void* user) -> int32_t {
        static_cast<std::vector<int>*>(user)->push_back(static_cast<Entry*>(item)->value);
        return 0;
    };
    EXPECT_EQ(ZV_StrMapWalkPrefix(&map, "ger", 0, collect, &values), ZV_OK);
    // Ascending order under "ger" puts gera (2) before geral (1).
    EXPECT_EQ(values, (std::vector<int>{2, 1}));
    values.clear();
    EXPECT_EQ(ZV_StrMapWalkPrefix(&map, nullptr, 1, collect, &values), ZV_OK);
    // A null prefix walks everything, and flag 1 gives descending order: rede, geral, gera.
    EXPECT_EQ(values, (std::vector<int>{3, 1, 2}));

    EXPECT_EQ(ZV_StrMapRemove(&map, "gera"), ZV_OK);
    EXPECT_EQ(ZV_StrMapRemove(&map, "gera"), ZV_ENOENT);
    EXPECT_EQ(ZV_StrMapFind(&map, "gera"), nullptr);
    // A string map is released with the general Destroy, which nulls the handle.
    EXPECT_EQ(ZV_CritbitDestroy(&map), ZV_OK);
    EXPECT_EQ(map, nullptr);
}

}  // namespace
