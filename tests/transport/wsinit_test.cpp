/*
 * Tests the library's start-up calls. Each of the two initializers logs one line through the
 * supplied output callback. Both refuse to start when the runtime's memory flags lack zero-fill.
 * The general initializer also makes jansson allocate and release through the runtime heap. The
 * fixture clears the captured lines before each test, and removes the flags seam and the log
 * output after it, so a seam set in one test does not carry into the next.
 */
#include "transport/wsinit.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "transport/wscodes.h"

namespace {

std::vector<std::string> g_lines;
// Log sink: stores each message as "tag|text", taking exactly length bytes of text, so whole lines
// can be compared.
void collect(uint8_t, const char* tag, uint16_t length, const char* text) {
    g_lines.push_back(std::string(tag) + "|" + std::string(text, length));
}
// Level callback for the initializers; returns the largest uint8_t value.
uint8_t level() { return 255; }

// Flags seam: reports the runtime's real flags with the ZV_MEMMALLOC_0 bit cleared, as a runtime
// without zero-filled allocation would.
uint32_t without_zero_fill(uint32_t add, uint32_t remove) {
    return ZV_MemFlags(add, remove) & ~uint32_t{ZV_MEMMALLOC_0};
}

std::vector<void*> g_released;
// Heap release seam: notes each block before freeing it, so the test can see which pointers went
// back through the runtime.
void record_release(void* block) {
    g_released.push_back(block);
    std::free(block);
}

class WsInit : public ::testing::Test {
protected:
    void SetUp() override { g_lines.clear(); }
    void TearDown() override {
        WS_SetMemFlagsSeam(nullptr);
        WS_LogSetOutput(nullptr, nullptr);
    }
};

TEST_F(WsInit, RefusesARuntimeThatDoesNotZeroFill) {
    // Both initializers read the flags through this seam, fail with WS_ERR_MEMORY and log one line
    // each.
    WS_SetMemFlagsSeam(without_zero_fill);
    EXPECT_EQ(WS_Initialize(collect, level), WS_ERR_MEMORY);
    EXPECT_EQ(WS_HttpInitialize(collect, level), WS_ERR_MEMORY);
    const std::vector<std::string> expected = {"WEBSVC|ZV_MEMMALLOC_0 nao habilitado",
                                               "WEBSVC|ZV_MEMMALLOC_0 nao habilitado"};
    EXPECT_EQ(g_lines, expected);
}

TEST_F(WsInit, StartLogsTheVersionsAndHandsJanssonTheRuntimeAllocator) {
    ASSERT_EQ(WS_Initialize(collect, level), WS_OK);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], std::string("WEBSVC|Biblioteca WebSvc inicializada - Versao: 1.22 - "
                                      "Versao Expat: ") +
                              XML_ExpatVersion());

    // Releases pass through record_release only until the seam is reset below. Finding both the
    // string's text and the json_t among them shows jansson frees through the runtime heap after
    // WS_Initialize.
    g_released.clear();
    ZV_MemSetHeapSeam(nullptr, record_release);
    json_t* value = json_string("korvo");
    ASSERT_NE(value, nullptr);
    // Kept only for the address comparison; it is not read after json_decref.
    const void* text = json_string_value(value);
    json_decref(value);
    ZV_MemSetHeapSeam(nullptr, nullptr);
    EXPECT_NE(std::find(g_released.begin(), g_released.end(), text), g_released.end());
    EXPECT_NE(std::find(g_released.begin(), g_released.end(), static_cast<void*>(value)),
              g_released.end());
}

TEST_F(WsInit, HttpStartLogsItsOwnLine) {
    ASSERT_EQ(WS_HttpInitialize(collect, level), WS_OK);
    const std::vector<std::string> expected = {
        "WEBSVC|Biblioteca WebSvc HTTP inicializada - Versao: 1.22 "};
    EXPECT_EQ(g_lines, expected);
}

}  // namespace
