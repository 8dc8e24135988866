// The ZUR handshake and the registry of crypto modules on a context.
//
// Two peers in modes 94, 96 or 98 agree on a protocol and a crypto module with meta-only frames
// whose protocol records carry an offer and its answer:
//   handshake = "0"                      marks an offer or an answer
//   proto     = container of protocols   ZUR (crypto protocol), zuvororarorov (legacy peer)
//   msgcripto = container of modules     the names offered, or the one chosen
// plus what the modules' offer and negotiate callbacks add. A chosen module deciphers incoming
// frames (flag bit 0) and enciphers outgoing messages (flag bit 1) and stays chosen for the life
// of the context. Modules are registered before the context is shared.
#pragma once

#include <cstdint>

#include "framework/zur.h"

// A crypto module: owned by whoever registers it; it must outlive its registration.
struct ZUR_Module {
    const char* name;   // unique among the modules of one context
    ZUR_Module* next;   // set by the registry
    // Called when the module is unregistered (also by ZUR_Free); may be NULL.
    void (*release)(ZUR_Module* self);
    // Called before the module takes part in an offer or is chosen; may be NULL. A failure
    // stops the offer or the handshake step.
    int32_t (*init)(ZUR_Module* self, ZUR_Context* ctx);
    // Examines the peer's meta and adds its own records to the meta to send; ZV_EAGAIN when the
    // answer must be sent, otherwise a result that ends the handshake step (0 included).
    int32_t (*negotiate)(ZUR_Module* self, ZUR_Context* ctx, ZUR_Buffer* received,
                         ZUR_Buffer* to_send);
    // Adds the module's own records to the local offer.
    int32_t (*offer)(ZUR_Module* self, ZUR_Buffer* to_send);
    // 0 with the plain message in the output, ZUR_PASSTHROUGH when the bytes are not enciphered,
    // or a failure. The count is the context's frames-read counter.
    int32_t (*decipher)(ZUR_Module* self, ZUR_Buffer* output, const uint8_t* bytes,
                        uint32_t length, uint32_t count_lo, uint32_t count_hi);
    // 0 with the enciphered body in the output, ZUR_PASSTHROUGH when the body stays plain, or a
    // failure. The count is the context's frames-written counter.
    int32_t (*encipher)(ZUR_Module* self, ZUR_Buffer* output, const uint8_t* bytes,
                        uint32_t length, uint32_t count_lo, uint32_t count_hi);
    uint32_t flags;     // ZUR_MODULE_DECIPHERS | ZUR_MODULE_ENCIPHERS
};

enum : uint32_t {
    ZUR_MODULE_DECIPHERS = 0x1,
    ZUR_MODULE_ENCIPHERS = 0x2,
};

// Flags of ZUR_Handshake.
enum : uint32_t {
    ZUR_HANDSHAKE_OFFER = 0x1,    // mode 96: send the local offer
    ZUR_HANDSHAKE_LEGACY = 0x2,   // send the legacy offer (any mode, any state)
};

// Starts or continues the handshake. Modes 90, 92 and 100 (flags 0) and role-less contexts of
// modes 94 and 98 become ready at once; an active context of modes 94 and 98 sends the local
// offer (once) and waits for the peer's meta, a passive one waits; mode 96 becomes ready unless
// asked to send the local offer. ZV_EINVAL for a context without the magic, an unknown mode or
// flags the step does not take; ZV_EAGAIN (or another transport result) while the peer's meta
// has not arrived: call again; ZUR_EHANDSHAKE when the peer offers nothing acceptable.
int32_t ZUR_Handshake(ZUR_Context* ctx, void* info, uint32_t flags);

// Appends the module to the list; ZV_EEXIST (list unchanged) when a module of that name is
// registered; ZV_EINVAL for a bad context or module.
int32_t ZUR_RegisterModule(ZUR_Context* ctx, ZUR_Module* module);

// Calls the module's release callback and unlinks it (a chosen module is no longer chosen);
// ZV_ENOENT when absent.
int32_t ZUR_UnregisterModule(ZUR_Context* ctx, const char* name);

// The registered module of that name, or NULL.
ZUR_Module* ZUR_FindModule(const ZUR_Context* ctx, const char* name);

// *out = 1 when the context enciphers outgoing messages, else 0. ZV_EINVAL for a bad context or
// an unknown mode, ZUR_ENOTREADY before the handshake has made it ready.
int32_t ZUR_IsEnciphering(const ZUR_Context* ctx, int32_t* out);

// Handles protocol meta received by a read: answers, chooses a module, accepts a legacy peer.
// Called by the framed read with the context lock held; its failure becomes the read's result.
int32_t ZUR_ProcessHandshake(ZUR_Context* ctx, void* info, ZUR_Buffer* received);
