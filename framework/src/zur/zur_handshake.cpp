// The ZUR handshake: local and legacy offers, processing of the peer's protocol meta, and the
// registry of crypto modules.
#include "framework/zur_handshake.h"

#include <cstring>

#include "runtime/errors.h"
#include "zur/zur_internal.h"

namespace {

// Tag and protocol names of the handshake meta. "handshake" holds the value "0", while the "proto"
// and "msgcripto" containers each hold one inner record per protocol or module name, with an empty
// value.
const char kHandshake[] = "handshake";
const char kProto[] = "proto";
const char kCrypto[] = "msgcripto";
const char kProtoZur[] = "ZUR";
const char kProtoLegacy[] = "zuvororarorov";

// Bit of ctx->hs_flags that is set after the active side has sent its offer, so a repeated
// HandshakeByRole only waits. ZUR_ProcessHandshake clears it when the peer's handshake meta
// arrives.
constexpr uint32_t kOfferOut = 0x1;

// Adds an inner record with an empty value to a container of the meta to send.
int32_t AddName(ZUR_Context* ctx, const char* container, const char* name) {
    // ZUR_MetaAddSubValue creates the container on first use, and adding a name that the container
    // already holds fails with ZV_EEXIST.
    return ZUR_MetaAddSubValue(&ctx->proto_send, container, ZUR_META_MEASURE, name,
                               ZUR_META_MEASURE, "", 0);
}

// Resets the meta to send to handshake = "0" with the protocol named in proto.
int32_t StartAnswer(ZUR_Context* ctx, const char* protocol) {
    // The reset comes first because ZUR_MetaAdd refuses a tag that is already present, so a
    // "handshake" record left from an earlier offer or answer would make the add fail.
    ZUR_BufferReset(&ctx->proto_send);
    int32_t rc = ZUR_MetaAdd(&ctx->proto_send, kHandshake, ZUR_META_MEASURE, "0", 1);
    if (rc == ZV_OK) rc = AddName(ctx, kProto, protocol);
    return rc;
}

// The offer names ZUR, and in ZUR_MODE_USER_BOTH also the legacy protocol. It then walks the
// modules in registration order: each is initialised, may write its own records into proto_send,
// and has its name added to "msgcripto". The peer's ChooseModule picks the first of its own
// modules named here.
int32_t BuildLocalOffer(ZUR_Context* ctx) {
    int32_t rc = StartAnswer(ctx, kProtoZur);
    if (rc == ZV_OK && ctx->mode == ZUR_MODE_USER_BOTH) rc = AddName(ctx, kProto, kProtoLegacy);
    for (ZUR_Module* m = ctx->modules; m != nullptr && rc == ZV_OK; m = m->next) {
        if (m->init != nullptr) rc = m->init(m, ctx);
        if (rc == ZV_OK && m->offer != nullptr) rc = m->offer(m, &ctx->proto_send);
        if (rc == ZV_OK) rc = AddName(ctx, kCrypto, m->name);
    }
    // A failed build leaves proto_send empty, so the next SendLocalOffer builds again instead of
    // sending part of an offer.
    if (rc != ZV_OK) ZUR_BufferReset(&ctx->proto_send);
    return rc;
}

int32_t SendLegacyOffer(ZUR_Context* ctx, void* info) {
    int32_t rc = StartAnswer(ctx, kProtoLegacy);
    if (rc != ZV_OK) {
        // Cleared because SendLocalOffer sends any non-empty meta it finds without rebuilding it.
        ZUR_BufferReset(&ctx->proto_send);
        return rc;
    }
    return ZurSendProtoMeta(ctx, info);
}

// Sends the local offer, building it first when the meta to send is empty.
int32_t SendLocalOffer(ZUR_Context* ctx, void* info) {
    // A non-empty proto_send, such as an offer built earlier or ChooseModule's answer, goes out
    // unchanged.
    if (ZUR_BufferDataLen(&ctx->proto_send) == 0) {
        const int32_t rc = BuildLocalOffer(ctx);
        if (rc != ZV_OK) return rc;
    }
    return ZurSendProtoMeta(ctx, info);
}

// True only when the container exists and holds an inner record with that name; a missing
// container, a missing name and a parse error all give false.
bool Holds(const ZUR_Buffer* meta, const char* container, const char* name) {
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    return ZUR_MetaGetSub(meta, &value, &length, name, ZUR_META_MEASURE, container,
                          ZUR_META_MEASURE) == ZV_OK;
}

bool BothWays(const ZUR_Module* m) {
    const uint32_t both = ZUR_MODULE_DECIPHERS | ZUR_MODULE_ENCIPHERS;
    return m != nullptr && (m->flags & both) == both;
}

// Modes 94 and 98 in state 1: by role, offer and wait for the peer's meta.
int32_t HandshakeByRole(ZUR_Context* ctx, void* info) {
    // Without a role there is nothing to exchange, and the caller moves to state 2 at once.
    if (ctx->role == ZUR_ROLE_NONE) return ZV_OK;
    if (ctx->role != ZUR_ROLE_ACTIVE && ctx->role != ZUR_ROLE_PASSIVE) return ZV_EINVAL;
    if (BothWays(ctx->module)) return ZV_OK;
    // Only the active side sends an offer, and only once: the bit is set after a successful send,
    // so if the wait fails, a repeated call goes straight to waiting. The passive side only waits
    // for the peer's offer.
    if (ctx->role == ZUR_ROLE_ACTIVE && !(ctx->hs_flags & kOfferOut)) {
        int32_t rc = BuildLocalOffer(ctx);
        if (rc == ZV_OK) rc = ZurSendProtoMeta(ctx, info);
        if (rc != ZV_OK) return rc;
        ctx->hs_flags |= kOfferOut;
    }
    return ZurHandshakeWait(ctx, info);
}

// The legacy flag is served in any state and leaves the state alone. In state 1 the mode decides
// whether a handshake runs before the move to state 2.
int32_t HandshakeStep(ZUR_Context* ctx, void* info, uint32_t flags) {
    if (!ZurKnownMode(ctx->mode)) return ZV_EINVAL;
    if (flags & ZUR_HANDSHAKE_LEGACY) return SendLegacyOffer(ctx, info);
    if (ctx->state == 1) {
        switch (ctx->mode) {
            case ZUR_MODE_RAW:
            case ZUR_MODE_FRAMED:
            case ZUR_MODE_USER_LEGACY:
                if (flags != 0) return ZV_EINVAL;
                ctx->state = 2;
                return ZV_OK;
            case ZUR_MODE_SECTIONS:
            case ZUR_MODE_USER_BOTH: {
                if (flags != 0) return ZV_EINVAL;
                const int32_t rc = HandshakeByRole(ctx, info);
                if (rc == ZV_OK) ctx->state = 2;
                return rc;
            }
            case ZUR_MODE_USER_OFFER:
                // With the offer flag the offer goes out and the state stays 1; a call without it
                // ends the handshake.
                if (flags & ZUR_HANDSHAKE_OFFER) return SendLocalOffer(ctx, info);
                ctx->state = 2;
                return ZV_OK;
        }
    }
    // In state 2, ZUR_MODE_USER_OFFER can still send its offer on request. Every other call
    // outside state 1 does nothing and returns ZV_OK.
    if (ctx->state == 2 && ctx->mode == ZUR_MODE_USER_OFFER && (flags & ZUR_HANDSHAKE_OFFER)) {
        return SendLocalOffer(ctx, info);
    }
    return ZV_OK;
}

// The peer offers the crypto protocol: choose the first of our modules that it names, let the
// module negotiate and send the answer when it asks for one.
int32_t ChooseModule(ZUR_Context* ctx, void* info, ZUR_Buffer* received) {
    // The walk follows the local registration order, so the local preference wins over the order
    // of the peer's offer. If no name is shared, the result is ZUR_EHANDSHAKE.
    ZUR_Module* chosen = ctx->modules;
    while (chosen != nullptr && !Holds(received, kCrypto, chosen->name)) chosen = chosen->next;
    if (chosen == nullptr) return ZUR_EHANDSHAKE;
    int32_t rc = chosen->init != nullptr ? chosen->init(chosen, ctx) : ZV_OK;
    if (rc != ZV_OK) return rc;
    rc = StartAnswer(ctx, kProtoZur);
    if (rc != ZV_OK) return rc;
    // From here the module stays chosen even if negotiate fails, and later peer metas return early
    // at the ctx->module check in ZUR_ProcessHandshake.
    ctx->module = chosen;
    rc = chosen->negotiate != nullptr ? chosen->negotiate(chosen, ctx, received, &ctx->proto_send)
                                      : ZV_OK;
    // ZV_EAGAIN is the module's request to send an answer. ZV_OK or an error returns with nothing
    // sent and the answer left in proto_send.
    if (rc != ZV_EAGAIN) return rc;
    rc = AddName(ctx, kCrypto, chosen->name);
    if (rc != ZV_OK) return rc;
    return ZurSendProtoMeta(ctx, info);
}

}  // namespace

int32_t ZUR_Handshake(ZUR_Context* ctx, void* info, uint32_t flags) {
    if (!ZurValid(ctx)) return ZV_EINVAL;
    if (int32_t rc = ZurLock(ctx); rc != ZV_OK) return rc;
    ZurHold hold(ctx);
    return HandshakeStep(ctx, info, flags);
}

int32_t ZUR_ProcessHandshake(ZUR_Context* ctx, void* info, ZUR_Buffer* received) {
    if (!ZurValid(ctx)) return ZV_EINVAL;
    // A passive legacy endpoint answers any received meta with the legacy offer without reading
    // it.
    if (ctx->mode == ZUR_MODE_USER_LEGACY && ctx->role == ZUR_ROLE_PASSIVE) {
        return SendLegacyOffer(ctx, info);
    }
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    const int32_t rc = ZUR_MetaGet(received, &value, &length, kHandshake, ZUR_META_MEASURE);
    // A meta without a handshake record is not part of the handshake and is ignored, as is one
    // whose value is anything other than the single byte "0".
    if (rc == ZV_ENOENT) return ZV_OK;
    if (rc != ZV_OK) return rc;
    if (length != 1 || value[0] != '0') return ZV_OK;

    // Clearing the bit lets the active side send a fresh offer on its next handshake step.
    ctx->hs_flags &= ~kOfferOut;
    if (ctx->module != nullptr) return ZV_OK;
    if (Holds(received, kProto, kProtoZur)) return ChooseModule(ctx, info, received);
    // A legacy-only peer is accepted only in ZUR_MODE_USER_OFFER and ZUR_MODE_USER_BOTH, and no
    // module is chosen then.
    if (Holds(received, kProto, kProtoLegacy)) {
        const bool accepts = ctx->mode == ZUR_MODE_USER_OFFER || ctx->mode == ZUR_MODE_USER_BOTH;
        return accepts ? ZV_OK : static_cast<int32_t>(ZUR_EHANDSHAKE);
    }
    return ZUR_EHANDSHAKE;
}

// Names are unique within the list, and modules are appended at the tail, so registration order is
// the order of the local offer and of ChooseModule's preference.
int32_t ZUR_RegisterModule(ZUR_Context* ctx, ZUR_Module* module) {
    if (!ZurValid(ctx) || module == nullptr || module->name == nullptr) return ZV_EINVAL;
    if (ZUR_FindModule(ctx, module->name) != nullptr) return ZV_EEXIST;
    module->next = nullptr;
    ZUR_Module** link = &ctx->modules;
    while (*link != nullptr) link = &(*link)->next;
    *link = module;
    return ZV_OK;
}

int32_t ZUR_UnregisterModule(ZUR_Context* ctx, const char* name) {
    if (!ZurValid(ctx) || name == nullptr) return ZV_EINVAL;
    ZUR_Module** link = &ctx->modules;
    while (*link != nullptr && std::strcmp((*link)->name, name) != 0) link = &(*link)->next;
    ZUR_Module* module = *link;
    if (module == nullptr) return ZV_ENOENT;
    // release runs while the module is still linked, and a module that was chosen for the context
    // stops being chosen.
    if (module->release != nullptr) module->release(module);
    *link = module->next;
    module->next = nullptr;
    if (ctx->module == module) ctx->module = nullptr;
    return ZV_OK;
}

ZUR_Module* ZUR_FindModule(const ZUR_Context* ctx, const char* name) {
    if (!ZurValid(ctx) || name == nullptr) return nullptr;
    for (ZUR_Module* m = ctx->modules; m != nullptr; m = m->next) {
        if (std::strcmp(m->name, name) == 0) return m;
    }
    return nullptr;
}

// *out is cleared before any check, so it reads 0 on every error. Only state 2 gives an answer:
// the plain modes never encipher, and the others report 1 only when the chosen module carries
// ZUR_MODULE_ENCIPHERS.
int32_t ZUR_IsEnciphering(const ZUR_Context* ctx, int32_t* out) {
    *out = 0;
    if (!ZurValid(ctx)) return ZV_EINVAL;
    if (ctx->state != 2) return ZUR_ENOTREADY;
    switch (ctx->mode) {
        case ZUR_MODE_RAW:
        case ZUR_MODE_FRAMED:
        case ZUR_MODE_USER_LEGACY:
            return ZV_OK;
        case ZUR_MODE_SECTIONS:
        case ZUR_MODE_USER_OFFER:
        case ZUR_MODE_USER_BOTH:
            *out = ctx->module != nullptr && (ctx->module->flags & ZUR_MODULE_ENCIPHERS) ? 1 : 0;
            return ZV_OK;
        default:
            return ZV_EINVAL;
    }
}
