#include "runtime/env.h"

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvtest::ScopedEnv;

constexpr const char* kName = "KORVO_ENV_TEST_VALUE";

TEST(Env, GetCopiesCutsAndReportsMissing) {
    struct Case {
        std::optional<std::string> value;
        size_t size;
        int32_t result;
        std::string buffer;
    } cases[] = {
        {"ON", 9, ZV_OK, "ON"},
        {"", 9, ZV_OK, ""},
        {"12345678", 9, ZV_OK, "12345678"},
        {"123456789", 9, ZV_ERANGE, "12345678"},
        {"/opt/korvo/root", 5, ZV_ERANGE, "/opt"},
        {std::nullopt, 9, ZV_NOTFOUND, ""},
        {std::nullopt, 1, ZV_NOTFOUND, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv env(kName, c.value);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(ZV_EnvGet(buffer, c.size, kName), c.result);
        EXPECT_EQ(std::string(buffer), c.buffer);
        EXPECT_EQ(buffer[c.size], 'x');  // nothing written past the buffer
    }
}

TEST(Env, GetWithEmptyBuffer) {
    char buffer[2] = {'x', 'x'};
    {
        ScopedEnv env(kName, std::nullopt);
        EXPECT_EQ(ZV_EnvGet(buffer, 0, kName), ZV_NOTFOUND);
    }
    {
        ScopedEnv env(kName, "value");
        EXPECT_EQ(ZV_EnvGet(buffer, 0, kName), ZV_EINVAL);
    }
    EXPECT_EQ(buffer[0], 'x');
}

TEST(Env, GetDupAllocatesACopy) {
    {
        ScopedEnv env(kName, "/Korvo");
        char* value = nullptr;
        ASSERT_EQ(ZV_EnvGetDup(&value, kName), ZV_OK);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "/Korvo");
        ZV_MemFree(value);
    }
    ScopedEnv env(kName, std::nullopt);
    char* value = reinterpret_cast<char*>(&env);
    EXPECT_EQ(ZV_EnvGetDup(&value, kName), ZV_NOTFOUND);
    EXPECT_EQ(value, nullptr);
}

// Reads from many threads at once go through the one lock and all see the value.
TEST(Env, ConcurrentReads) {
    ScopedEnv env(kName, "shared-value");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 2000; ++i) {
                char buffer[32];
                char* copy = nullptr;
                if (ZV_EnvGet(buffer, sizeof buffer, kName) != ZV_OK ||
                    std::strcmp(buffer, "shared-value") != 0)
                    ++failures[t];
                if (ZV_EnvGetDup(&copy, kName) != ZV_OK || std::strcmp(copy, "shared-value") != 0)
                    ++failures[t];
                ZV_MemFree(copy);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
