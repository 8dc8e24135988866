// PDV message masking: every message between the module and the PDV processes is XORed with a
// keystream derived from two pieces of key material, the value of the environment variable
// BK_CEM_VARIABLE (at least 20 characters, set for the PDV side too) and 32 bytes unpacked
// from the provisioned key block ([pdv-mask] key-block, framework/provisioning.h).
//
// Key block (54 bytes; 16-bit fields are little-endian sign-and-magnitude):
//   0  marker, +7283          4  key material, 32 bytes      44  check B: the first 8 bytes
//   2  material length, +32   36 check A: the first 8 bytes      of the MD5 of bytes 0 to 43
//                                of the MD5 of the material  52  marker, -7283
//
// The 256-byte key state is derived once (BK_CemArma) and never changes afterwards; a separate
// flag says whether it is armed, so any key state is usable. Until it is armed, masking never
// passes a message on in clear: the buffer is zero-filled instead.
#pragma once

#include <cstdint>

// Name of the environment variable that holds the first piece of key material.
inline constexpr const char* BK_CEM_VARIABLE = "KORVO_PDVMK";

// Results of the arming.
enum : int32_t {
    BK_CEM_OK = 0,
    BK_CEM_NO_VARIABLE = -11,  // the variable is not set
    BK_CEM_SHORT_VALUE = -13,  // its value has fewer than 20 characters
    BK_CEM_BAD_BLOCK = -10,    // the key block is missing or fails its checks
    BK_CEM_NO_ACCESS = -14,    // the key block's file is there but this user may not read it
    BK_CEM_NO_KEY_FILE = -15,  // the key block's file is missing: the switch has not made it yet
    BK_CEM_NOT_ARMED = -1,     // keystream asked for before the key state is armed
};

// A mask callback: transforms length bytes of buffer in place. Its result carries no meaning.
typedef int32_t (*BK_CemCallback)(void* buffer, int32_t length);

// Arms the key state (BK_CemArma) and, on success, installs BK_CemFiltro in both slots when the
// mask slot is still empty. Returns 0 only once both slots hold the filter (a caller that finds
// another installing it waits for that), or the arming error; the caller must not go on
// exchanging messages after an error, which it logs.
int32_t BK_CemInicializa();

// Masks / unmasks length bytes of buffer in place through the installed callback; with an empty
// slot the bytes are set to zero. Return values carry no meaning (0, or the callback's).
int32_t BK_CemMascara(void* buffer, int32_t length);
int32_t BK_CemDesmascara(void* buffer, int32_t length);

// The installed callback: arms the key state if needed (installing itself when the mask slot is
// empty), then BK_CemAplicaFluxo. When arming fails, zero-fills the buffer and returns the error.
int32_t BK_CemFiltro(void* buffer, int32_t length);

// Derives and arms the key state, once for the life of the process: MD5 of the variable's value
// and the 32 bytes of key material is expanded to 256 bytes. Thread-safe. Returns BK_CEM_OK (also
// when already armed) or one of the errors above, the state left unarmed.
int32_t BK_CemArma();

// The key state of the key material as it is now, into state (256 bytes), arming nothing: the
// variable and the key block read at this call (framework/provisioning.h: a program other than
// the switch reads the key file at every request), checked and derived as BK_CemArma does. For
// the PDV side, which follows the key file the switch may make anew while it runs. BK_CEM_OK or
// one of the arming errors (state then untouched).
int32_t BK_CemDerivaChave(uint8_t* state);

// BK_CemAplicaFluxo with the key state state (from BK_CemDerivaChave) instead of the armed one.
// Always BK_CEM_OK.
int32_t BK_CemAplicaFluxoEstado(const uint8_t* state, int32_t length, void* buffer);

// XORs length bytes of buffer with the keystream: the whole 16-byte blocks with AES-256 OFB
// (key: state bytes 0 to 31, IV: state bytes 0 to 15), the remaining bytes with state bytes 0,
// 1, 2, ... The same call masks and unmasks; a length of 0 or less changes nothing. Unarmed, the
// buffer is zero-filled and BK_CEM_NOT_ARMED returned; else 0.
int32_t BK_CemAplicaFluxo(int32_t length, void* buffer);

// Checks a key block of length bytes (layout above) and copies its 32 bytes of key material to
// material. BK_CEM_OK or BK_CEM_BAD_BLOCK (material untouched).
int32_t BK_CemAbreBloco(const void* block, uint32_t length, uint8_t* material);

// Writes the 54-byte key block (layout above) of 32 bytes of key material, markers and checks
// included: the block BK_CemAbreBloco opens back to the same material.
void BK_CemMontaBloco(const uint8_t* material, uint8_t* block);

// The 256-byte key state of a variable value of length bytes and 32 bytes of key material:
// S = MD5(value, material) in bytes 0 to 15, then for k = 1 to 15 bytes 16k to 16k + 15 the MD5
// of bytes 0 to 16k - 1.
void BK_CemDerivaEstado(const char* value, uint32_t length, const uint8_t* material,
                        uint8_t* state);

// Test seam: disarms, clears the key state and empties both slots. Not for production code.
void BK_CemTestReset();

// Test seam: hook (NULL for none) is called by the installation of the filter after its first
// slot is filled and before its second, so that a test can hold the installation there.
void BK_CemTestEntreSlots(void (*hook)());
