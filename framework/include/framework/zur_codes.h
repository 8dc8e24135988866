// Result codes of the ZUR framing engine, beside the runtime's own set (runtime/errors.h).
#pragma once

#include <cstdint>

enum : int32_t {
    ZUR_ENOHEADER = 1401,     // the bytes do not start with the ZUR frame header
    ZUR_ETRUNCATED = 1402,    // message longer than the read buffer: consumed and lost
    ZUR_ETOOBIG = 1403,       // message longer than the read buffer: kept for a later read
    ZUR_EHANDSHAKE = 1404,    // the peer offered no protocol or crypto module this side accepts
    ZUR_ENOTREADY = 1405,     // the context has not finished its handshake
    ZUR_EMETAONLY = 1406,     // a read asked to stop on a frame that held only protocol meta
    ZUR_PASSTHROUGH = 1602,   // from a crypto module: the bytes are not enciphered
};
