/*
 * Tests the handshake of a messaging context between two Endpoints joined by in-memory Pipes. A
 * side sends an offer of "handshake", "proto" and "msgcripto" records, and the receiver picks the
 * first locally registered module the peer also lists. The chosen module is initialised and its
 * negotiate hook runs until it has nothing left to send. After that, bodies go through the
 * module's encipher and decipher hooks. ZUR_State reads 1 before the handshake finishes and 2
 * after. The mode sets what each side offers and whether the legacy "zuvororarorov" protocol is
 * accepted, while the role sets who offers first.
 */
#include "framework/zur_handshake.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "zur_support.h"

namespace {

using zurtest::Endpoint;
using zurtest::Frame;
using zurtest::Pipe;
using zurtest::Text;

// A test crypto module: XOR with a marker byte, negotiated with one acknowledgement record.
struct XorModule {
    // Must stay the first member, because Of turns a ZUR_Module pointer back into the XorModule
    // that holds it.
    ZUR_Module module{};
    // Counts of each hook call, so tests can see what the context invoked and how often.
    int inits = 0;
    int releases = 0;
    int negotiations = 0;

    explicit XorModule(const char* name, uint32_t flags = ZUR_MODULE_DECIPHERS |
                                                         ZUR_MODULE_ENCIPHERS) {
        module.name = name;
        module.release = [](ZUR_Module* m) { Of(m)->releases++; };
        module.init = [](ZUR_Module* m, ZUR_Context*) {
            Of(m)->inits++;
            return static_cast<int32_t>(ZV_OK);
        };
        // The first call adds "xorack" to the outgoing meta and returns ZV_EAGAIN. Once the peer's
        // "xorack" arrives it returns ZV_OK, so the negotiation takes one round trip. A failure to
        // add the record is passed on.
        module.negotiate = [](ZUR_Module* m, ZUR_Context*, ZUR_Buffer* received,
                              ZUR_Buffer* to_send) -> int32_t {
            Of(m)->negotiations++;
            const uint8_t* value = nullptr;
            uint32_t length = 0;
            if (ZUR_MetaGet(received, &value, &length, "xorack", ZUR_META_MEASURE) == ZV_OK) {
                return ZV_OK;   // the peer's answer: nothing more to say
            }
            const int32_t rc = ZUR_MetaAdd(to_send, "xorack", ZUR_META_MEASURE, "1", 1);
            return rc == ZV_OK ? static_cast<int32_t>(ZV_EAGAIN) : rc;
        };
        module.offer = [](ZUR_Module*, ZUR_Buffer*) { return static_cast<int32_t>(ZV_OK); };
        // A body with an "m" record becomes 'X' followed by each byte XOR 0x5A. Other bodies
        // return ZUR_PASSTHROUGH.
        module.encipher = [](ZUR_Module*, ZUR_Buffer* out, const uint8_t* bytes, uint32_t length,
                             uint32_t, uint32_t) -> int32_t {
            // Meta-only bodies (handshake answers) stay plain.
            const void* tags[] = {"m"};
            const uint32_t tag_lengths[] = {1};
            const uint8_t* value = nullptr;
            uint32_t value_length = 0;
            ZUR_MetaGetMany(&value, &value_length, tags, tag_lengths, 1, bytes, length);
            if (value == nullptr) return ZUR_PASSTHROUGH;
            std::string coded = "X";
            for (uint32_t i = 0; i < length; ++i) coded += static_cast<char>(bytes[i] ^ 0x5A);
            return ZUR_BufferAppend(out, coded.data(), static_cast<uint32_t>(coded.size()));
        };
        module.decipher = [](ZUR_Module*, ZUR_Buffer* out, const uint8_t* bytes, uint32_t length,
                             uint32_t, uint32_t) -> int32_t {
            // Only bodies that start with 'X' are decoded, so plain handshake records read as they
            // are.
            if (length == 0 || bytes[0] != 'X') return ZUR_PASSTHROUGH;
            std::string plain;
            for (uint32_t i = 1; i < length; ++i) plain += static_cast<char>(bytes[i] ^ 0x5A);
            return ZUR_BufferAppend(out, plain.data(), static_cast<uint32_t>(plain.size()));
        };
        module.flags = flags;
    }
    static XorModule* Of(ZUR_Module* m) { return reinterpret_cast<XorModule*>(m); }
};

// Protocol meta as a peer would send it.
ZUR_Buffer* Meta(ZUR_Buffer* b, const char* handshake, std::initializer_list<const char*> proto,
                 std::initializer_list<const char*> crypto) {
    // A null handshake leaves out the "handshake" record. Each protocol and crypto name is added
    // as a sub-value with empty content.
    ZUR_BufferInit(b);
    if (handshake != nullptr) ZUR_MetaAdd(b, "handshake", ZUR_META_MEASURE, handshake, ZUR_META_MEASURE);
    for (const char* p : proto) ZUR_MetaAddSubValue(b, "proto", ZUR_META_MEASURE, p, ZUR_META_MEASURE, "", 0);
    for (const char* c : crypto) {
        ZUR_MetaAddSubValue(b, "msgcripto", ZUR_META_MEASURE, c, ZUR_META_MEASURE, "", 0);
    }
    return b;
}

TEST(ZurHandshake, FramedModeBecomesReadyAndRefusesFlags) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_FRAMED, 0, &in, &out), ZV_OK);
    int32_t enciphering = 9;
    // Before the handshake the context answers ZUR_ENOTREADY and leaves the output value unset.
    EXPECT_EQ(ZUR_IsEnciphering(&e.ctx, &enciphering), ZUR_ENOTREADY);
    // Framed mode refuses the offer flag, and the state stays 1.
    EXPECT_EQ(ZUR_Handshake(&e.ctx, nullptr, ZUR_HANDSHAKE_OFFER), ZV_EINVAL);
    EXPECT_EQ(ZUR_State(&e.ctx), 1);
    // Framed mode becomes ready without writing anything to the peer.
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    EXPECT_EQ(ZUR_State(&e.ctx), 2);
    ASSERT_EQ(ZUR_IsEnciphering(&e.ctx, &enciphering), ZV_OK);
    EXPECT_EQ(enciphering, 0);
    EXPECT_EQ(out.str(), "");
    ZUR_Context garbage;
    std::memset(static_cast<void*>(&garbage), 1, sizeof(garbage));
    // A context filled with arbitrary bytes is refused by both calls.
    EXPECT_EQ(ZUR_Handshake(&garbage, nullptr, 0), ZV_EINVAL);
    EXPECT_EQ(ZUR_IsEnciphering(&garbage, &enciphering), ZV_EINVAL);
}

TEST(ZurHandshake, ModuleRegistry) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_SECTIONS, 0, &in, &out), ZV_OK);
    XorModule a("A"), b("B"), a2("A");
    // Modules join a list in registration order, and a second module with the same name is
    // refused.
    ASSERT_EQ(ZUR_RegisterModule(&e.ctx, &a.module), ZV_OK);
    ASSERT_EQ(ZUR_RegisterModule(&e.ctx, &b.module), ZV_OK);
    EXPECT_EQ(ZUR_RegisterModule(&e.ctx, &a2.module), ZV_EEXIST);
    EXPECT_EQ(ZUR_FindModule(&e.ctx, "B"), &b.module);
    EXPECT_EQ(ZUR_FindModule(&e.ctx, "C"), nullptr);
    EXPECT_EQ(e.ctx.modules, &a.module);
    EXPECT_EQ(a.module.next, &b.module);

    // An unknown name gives ZV_ENOENT and releases nothing. Unregistering releases that one module
    // once, and Free releases the ones still registered. a2 was never registered, so it is never
    // released.
    EXPECT_EQ(ZUR_UnregisterModule(&e.ctx, "C"), ZV_ENOENT);
    EXPECT_EQ(a.releases + b.releases + a2.releases, 0);
    ASSERT_EQ(ZUR_UnregisterModule(&e.ctx, "A"), ZV_OK);
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(e.ctx.modules, &b.module);
    ASSERT_EQ(ZUR_Free(&e.ctx), ZV_OK);
    EXPECT_EQ(b.releases, 1);
    EXPECT_EQ(a2.releases, 0);
}

TEST(ZurHandshake, ModuleIsChosenByTheLocalListOrder) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_SECTIONS, ZUR_ROLE_PASSIVE, &in, &out), ZV_OK);
    XorModule a("A"), b("B");
    ZUR_RegisterModule(&e.ctx, &a.module);
    ZUR_RegisterModule(&e.ctx, &b.module);
    ZUR_Buffer offer;
    // The peer lists B first, but local order puts A first, so A is chosen and only A is
    // initialised.
    Meta(&offer, "0", {"ZUR"}, {"B", "A"});
    // A's negotiate finds the answer already present, so nothing is written back.
    ZUR_MetaAdd(&offer, "xorack", ZUR_META_MEASURE, "1", 1);   // negotiate: nothing to send
    ASSERT_EQ(ZUR_ProcessHandshake(&e.ctx, nullptr, &offer), ZV_OK);
    EXPECT_EQ(e.ctx.module, &a.module);
    EXPECT_EQ(a.inits, 1);
    EXPECT_EQ(b.inits, 0);
    EXPECT_EQ(out.str(), "");
    ZUR_BufferRelease(&offer);
}

TEST(ZurHandshake, OffersWithoutAnythingAcceptable) {
    struct Case {
        const char* name;
        uint32_t mode;
        const char* handshake;
        std::initializer_list<const char*> proto;
        std::initializer_list<const char*> crypto;
        int32_t rc;
    };
    // No case chooses or initialises a module. An unmatched module, a missing protocol, or the
    // legacy protocol in sections mode fail with ZUR_EHANDSHAKE. The legacy protocol succeeds in
    // modes 96 and 98. A handshake record other than "0", or none at all, is accepted and changes
    // nothing.
    const Case cases[] = {
        {"unknown module", ZUR_MODE_SECTIONS, "0", {"ZUR"}, {"C"}, ZUR_EHANDSHAKE},
        {"legacy peer, mode 94", ZUR_MODE_SECTIONS, "0", {"zuvororarorov"}, {}, ZUR_EHANDSHAKE},
        {"legacy peer, mode 96", ZUR_MODE_USER_OFFER, "0", {"zuvororarorov"}, {}, ZV_OK},
        {"legacy peer, mode 98", ZUR_MODE_USER_BOTH, "0", {"zuvororarorov"}, {}, ZV_OK},
        {"no protocol", ZUR_MODE_USER_OFFER, "0", {}, {}, ZUR_EHANDSHAKE},
        {"handshake 1 is ignored", ZUR_MODE_SECTIONS, "1", {"ZUR"}, {"A"}, ZV_OK},
        {"no handshake record", ZUR_MODE_SECTIONS, nullptr, {"ZUR"}, {"A"}, ZV_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe in, out;
        Endpoint e;
        ASSERT_EQ(e.Init(c.mode, 0, &in, &out), ZV_OK);
        XorModule a("A");
        ZUR_RegisterModule(&e.ctx, &a.module);
        // Pretends an offer is already outstanding.
        e.ctx.hs_flags = 1;
        ZUR_Buffer offer;
        Meta(&offer, c.handshake, c.proto, c.crypto);
        EXPECT_EQ(ZUR_ProcessHandshake(&e.ctx, nullptr, &offer), c.rc);
        EXPECT_EQ(e.ctx.module, nullptr);
        EXPECT_EQ(a.inits, 0);
        // The offer mark is cleared only by a handshake record of "0".
        EXPECT_EQ(e.ctx.hs_flags, c.handshake != nullptr && std::string(c.handshake) == "0" ? 0u : 1u);
        ZUR_BufferRelease(&offer);
    }
}

TEST(ZurHandshake, SectionsModeReadOfALegacyOfferFails) {
    Pipe ab, ba;
    Endpoint legacy, peer;
    ASSERT_EQ(legacy.Init(ZUR_MODE_SECTIONS, 0, &ba, &ab), ZV_OK);
    ASSERT_EQ(peer.Init(ZUR_MODE_SECTIONS, 0, &ab, &ba), ZV_OK);
    // The legacy flag sends only the legacy protocol name, with no crypto list.
    ASSERT_EQ(ZUR_Handshake(&legacy.ctx, nullptr, ZUR_HANDSHAKE_LEGACY), ZV_OK);
    EXPECT_EQ(ab.str(), Frame("13[9(handshake)0]29[5(proto)17[13(zuvororarorov)]]"));
    ASSERT_EQ(ZUR_Handshake(&peer.ctx, nullptr, 0), ZV_OK);
    std::string message;
    // A sections-mode reader cannot accept that offer.
    EXPECT_EQ(peer.Receive(&message), ZUR_EHANDSHAKE);
}

// A mode-96 pair with a one-byte length prefix as its own framing.
int32_t UserFind(ZUR_Context*, void*, ZUR_FrameInfo* frame, const uint8_t* bytes,
                 uint32_t length) {
    if (length == 0) {
        frame->needed = 1;
        return ZV_EAGAIN;
    }
    frame->framesize = 1u + bytes[0];
    frame->payload = 1;
    frame->msgsize = bytes[0];
    frame->needed = frame->framesize;
    return length < frame->framesize ? static_cast<int32_t>(ZV_EAGAIN) : ZV_OK;
}

// Writes the body's length as one byte, then the body.
int32_t UserEncode(ZUR_Context*, void*, void*, ZUR_Buffer* output, ZUR_Buffer* body) {
    const auto n = static_cast<uint8_t>(ZUR_BufferDataLen(body));
    return ZUR_BufferAppend2(output, &n, 1, ZUR_BufferData(body), n);
}

// Both ends of a pair need these callbacks, or ordinary messages would not use the one-byte
// framing.
void UserFraming(Endpoint& e) {
    ZUR_SetFrameCallback(&e.ctx, UserFind);
    ZUR_SetEncodeCallback(&e.ctx, UserEncode);
}

TEST(ZurHandshake, UserFramedModeAcceptsALegacyPeerAndReadsOn) {
    Pipe ab, ba;
    Endpoint legacy, e;
    ASSERT_EQ(legacy.Init(ZUR_MODE_USER_OFFER, 0, &ba, &ab), ZV_OK);
    ASSERT_EQ(e.Init(ZUR_MODE_USER_OFFER, 0, &ab, &ba), ZV_OK);
    UserFraming(legacy);
    UserFraming(e);
    ASSERT_EQ(ZUR_Handshake(&legacy.ctx, nullptr, ZUR_HANDSHAKE_LEGACY), ZV_OK);
    // The second call finishes the legacy side's handshake, and only then is "hello" sent.
    ASSERT_EQ(ZUR_Handshake(&legacy.ctx, nullptr, 0), ZV_OK);
    ASSERT_EQ(legacy.Send("hello"), ZV_OK);
    EXPECT_EQ(ab.str(), Frame("13[9(handshake)0]29[5(proto)17[13(zuvororarorov)]]") + "\x05hello");

    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    std::string message;
    ASSERT_EQ(e.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "hello");
    // The legacy peer is accepted with no module and gets no answer.
    EXPECT_EQ(e.ctx.module, nullptr);
    EXPECT_EQ(ba.str(), "");
}

TEST(ZurHandshake, OfferOnRequestInMode96) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_USER_OFFER, 0, &in, &out), ZV_OK);
    UserFraming(e);
    XorModule x("xor");
    ZUR_RegisterModule(&e.ctx, &x.module);
    const std::string offer =
        Frame("13[9(handshake)0]17[5(proto)6[3(ZUR)]]21[9(msgcripto)6[3(xor)]]");
    // The offer flag writes an offer and initialises the modules, yet the state stays 1 until a
    // plain handshake call.
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, ZUR_HANDSHAKE_OFFER), ZV_OK);
    EXPECT_EQ(out.str(), offer);
    EXPECT_EQ(ZUR_State(&e.ctx), 1);
    EXPECT_EQ(x.inits, 1);
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    EXPECT_EQ(ZUR_State(&e.ctx), 2);
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, ZUR_HANDSHAKE_OFFER), ZV_OK);
    EXPECT_EQ(out.str(), offer + offer);
    EXPECT_EQ(x.inits, 1);   // the offer is built once
    // Ordinary messages keep the user's framing.
    ASSERT_EQ(e.Send("hi"), ZV_OK);
    EXPECT_EQ(out.str(), offer + offer + "\x02hi");
}

TEST(ZurHandshake, PassiveLegacyModeAnswersWithTheLegacyOffer) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_USER_LEGACY, ZUR_ROLE_PASSIVE, &in, &out), ZV_OK);
    UserFraming(e);
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    // A ZUR offer arrives, followed by an ordinary message in user framing.
    in.put(Frame("13[9(handshake)0]17[5(proto)6[3(ZUR)]]") + "\x02ok");
    std::string message;
    ASSERT_EQ(e.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "ok");
    // This mode always answers with the legacy offer, and no module is used.
    EXPECT_EQ(out.str(), Frame("13[9(handshake)0]29[5(proto)17[13(zuvororarorov)]]"));
    int32_t enciphering = 5;
    ASSERT_EQ(ZUR_IsEnciphering(&e.ctx, &enciphering), ZV_OK);
    EXPECT_EQ(enciphering, 0);
}

// Active and passive mode-94 peers agree on a module, then every message travels enciphered.
TEST(ZurHandshake, ActiveAndPassivePeersAgreeAndEncipher) {
    Pipe ab, ba;
    Endpoint active, passive;
    ASSERT_EQ(active.Init(ZUR_MODE_SECTIONS, ZUR_ROLE_ACTIVE, &ba, &ab), ZV_OK);
    ASSERT_EQ(passive.Init(ZUR_MODE_SECTIONS, ZUR_ROLE_PASSIVE, &ab, &ba), ZV_OK);
    XorModule other("other"), mine("xor"), theirs("xor");
    ZUR_RegisterModule(&active.ctx, &other.module);
    ZUR_RegisterModule(&active.ctx, &mine.module);
    ZUR_RegisterModule(&passive.ctx, &theirs.module);

    // The active side offers and waits; nothing has come back yet.
    EXPECT_EQ(ZUR_Handshake(&active.ctx, nullptr, 0), ZV_EAGAIN);
    EXPECT_EQ(ab.str(), Frame("13[9(handshake)0]17[5(proto)6[3(ZUR)]]"
                              "32[9(msgcripto)8[5(other)]6[3(xor)]]"));
    EXPECT_EQ(active.ctx.hs_flags, 1u);
    int32_t enciphering = 0;
    EXPECT_EQ(ZUR_IsEnciphering(&active.ctx, &enciphering), ZUR_ENOTREADY);

    // The passive side takes the offer, chooses its module and answers.
    ASSERT_EQ(ZUR_Handshake(&passive.ctx, nullptr, 0), ZV_OK);
    EXPECT_EQ(passive.ctx.module, &theirs.module);
    // The passive side answers with its negotiate record and the single module it chose.
    EXPECT_EQ(ba.str(), Frame("13[9(handshake)0]17[5(proto)6[3(ZUR)]]10[6(xorack)1]"
                              "21[9(msgcripto)6[3(xor)]]"));

    // The active side takes the answer without sending again (the offer went out once).
    const size_t offered = ab.str().size();
    ASSERT_EQ(ZUR_Handshake(&active.ctx, nullptr, 0), ZV_OK);
    EXPECT_EQ(active.ctx.module, &mine.module);
    // The answer clears the outstanding-offer mark.
    EXPECT_EQ(active.ctx.hs_flags, 0u);
    EXPECT_EQ(ab.str().size(), offered);
    ASSERT_EQ(ZUR_IsEnciphering(&active.ctx, &enciphering), ZV_OK);
    EXPECT_EQ(enciphering, 1);

    // The pipes are emptied so the searches below look only at the enciphered messages.
    ab.bytes.clear();
    ba.bytes.clear();
    ASSERT_EQ(active.Send("secret"), ZV_OK);
    EXPECT_EQ(ab.str().find("secret"), std::string::npos);
    std::string message;
    ASSERT_EQ(passive.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "secret");
    ASSERT_EQ(passive.Send("reply"), ZV_OK);
    EXPECT_EQ(ba.str().find("reply"), std::string::npos);
    ASSERT_EQ(active.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "reply");
    // A module that both deciphers and enciphers makes a later handshake a no-op.
    EXPECT_EQ(ZUR_Handshake(&active.ctx, nullptr, 0), ZV_OK);
}

TEST(ZurHandshake, ActiveBothModeAcceptsALegacyAnswer) {
    Pipe ab, ba;
    Endpoint active, legacy;
    ASSERT_EQ(active.Init(ZUR_MODE_USER_BOTH, ZUR_ROLE_ACTIVE, &ba, &ab), ZV_OK);
    ASSERT_EQ(legacy.Init(ZUR_MODE_USER_OFFER, 0, &ab, &ba), ZV_OK);
    UserFraming(active);
    UserFraming(legacy);
    EXPECT_EQ(ZUR_Handshake(&active.ctx, nullptr, 0), ZV_EAGAIN);
    // Mode 98 offers both protocol names at once.
    EXPECT_EQ(ab.str(),
              Frame("13[9(handshake)0]38[5(proto)6[3(ZUR)]17[13(zuvororarorov)]]"));
    ASSERT_EQ(ZUR_Handshake(&legacy.ctx, nullptr, ZUR_HANDSHAKE_LEGACY), ZV_OK);
    ASSERT_EQ(ZUR_Handshake(&active.ctx, nullptr, 0), ZV_OK);
    EXPECT_EQ(active.ctx.module, nullptr);
    ASSERT_EQ(active.Send("plain"), ZV_OK);
    // The legacy answer leaves the link plain, so the message keeps the one-byte user framing.
    EXPECT_EQ(ab.str().substr(ab.str().size() - 6), "\x05plain");
}

TEST(ZurHandshake, MessageDuringTheHandshakeWaitIsRefused) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_SECTIONS, ZUR_ROLE_PASSIVE, &in, &out), ZV_OK);
    // An ordinary "m" message arrives where the offer was expected. It is refused and the state
    // stays 1.
    in.put(Frame("7[1(m)abc]"));
    EXPECT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_EBADMSG);
    EXPECT_EQ(ZUR_State(&e.ctx), 1);
    Endpoint odd;
    // Init accepts the unrecognised role, but the handshake refuses it.
    ASSERT_EQ(odd.Init(ZUR_MODE_SECTIONS, 0x7000, &in, &out), ZV_OK);
    EXPECT_EQ(ZUR_Handshake(&odd.ctx, nullptr, 0), ZV_EINVAL);
}

}  // namespace
