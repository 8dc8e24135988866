// Constants of the runtime's keyless scramblers and of the audit-record light cipher.
//
// The values are this system's own provisioned data. Every program that reads or writes data
// transformed with them (the switch, the report program and the communication-configuration
// library) links these same values: changing one makes existing configuration values, journal
// fields or audit records unreadable. Keep them here and nowhere else.
#pragma once

#include <cstdint>

namespace zv::crypto_constants {

// Chained text scrambler (configuration values such as web-service addresses).
inline constexpr uint8_t kTextMask = 0xA7;
inline constexpr uint8_t kTextAddend = 0x3D;

// Journal field scrambler.
inline constexpr uint8_t kFieldMask = 0x6C;
inline constexpr uint8_t kFieldAddend = 0x91;

// Light mode of the audit-record cipher: initial chain value, mask and addend.
inline constexpr uint8_t kAuditChain = 0x4E;
inline constexpr uint8_t kAuditMask = 0xD3;
inline constexpr uint8_t kAuditAddend = 0x29;

}  // namespace zv::crypto_constants
