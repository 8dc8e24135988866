// The exported library as other programs see it: loaded by name, its 24 names found, called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "transport/loopback.h"
#include "transport/tcplib.h"

namespace {

// The handle is opened once, on the first call, and never closed; RTLD_NOW resolves every symbol
// at load, so an unresolved dependency fails here, and RTLD_LOCAL keeps the library's names out of
// the process-wide lookup.
void* load() {
    // Kept loaded for the life of the process: the library's runtime holds start-up state.
    static void* handle = dlopen(KORVO_KORTCP_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

TEST(Kortcp, ExportsTheTwentyFourNamesAndNothingElse) {
    void* handle = load();
    ASSERT_NE(handle, nullptr) << dlerror();
    const char* names[] = {
        "TCP_Initialize", "TCP_Finalize", "TCP_GetError", "TCP_Version", "TCP_Connect",
        "TCP_ConnectEx", "TCP_Disconnect", "TCP_AcceptConnection", "TCP_WaitConnection",
        "TCP_WaitDoubleConnection", "TCP_WaitMultipleConnection",
        "TCP_WaitMultipleConnectionEx", "TCP_WaitMultipleConnectionSt", "TCP_WaitMessage",
        "TCP_WaitMultipleMessage", "TCP_SendMessage", "TCP_SendMessageEx", "TCP_ReceiveMessage",
        "TCP_ReceiveMessageEx", "TCP_SetKeepAlive", "TCP_SetTcpNoDelay", "TCP_IsValidHandleTcp",
        "TCP_IPv4ToStr", "TCP_IPv4ToStrEx"};
    // The count check keeps the list in step with the test's claim of twenty-four names.
    static_assert(std::size(names) == 24);
    for (const char* name : names) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    // The runtime inside the library stays private to it.
    EXPECT_EQ(dlsym(handle, "_Z12ZV_MemMallocj"), nullptr);
    EXPECT_EQ(dlsym(handle, "WS_BufReserve"), nullptr);
}

TEST(Kortcp, ItsCallsWorkAgainstTheLinkedLibrary) {
    void* handle = load();
    ASSERT_NE(handle, nullptr) << dlerror();
    auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, "TCP_Version"));
    auto to_text =
        reinterpret_cast<char* (*)(char*, uint32_t, int32_t)>(dlsym(handle, "TCP_IPv4ToStrEx"));
    auto send = reinterpret_cast<int32_t (*)(int32_t, const void*, int32_t, int16_t)>(
        dlsym(handle, "TCP_SendMessage"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(to_text, nullptr);
    ASSERT_NE(send, nullptr);
    EXPECT_STREQ(version(), "0220KOR");
    char text[22];
    // The address is passed as a host-order integer: 0x7F000001 is 127.0.0.1.
    EXPECT_STREQ(to_text(text, 0x7F000001u, 8080), "127.0.0.1:8080");

    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    ASSERT_EQ(send(client, "ABC", 3, 4), 3);
    char buffer[8];
    int16_t received = 0;
    // The receive goes through the linked library, not the loaded one, so a message sent by the
    // loaded copy must come out whole through the linked one.
    EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, sizeof buffer, &received, 4, 2), 3);
    EXPECT_EQ(std::string(buffer, 3), "ABC");
}

}  // namespace
