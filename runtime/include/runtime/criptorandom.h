// The process-wide pool of key-quality random bytes.
//
// Two stages: a sponge generator (width 800, capacity 398, every fetched byte wiped from its
// state) absorbs entropy from the system and process sources and is asked for 48 bytes at a
// time; four buckets each expand such 48 bytes into 1024 bytes of ChaCha20 keystream that they
// hand out. Buckets have locks of their own, so up to four threads draw at once, and the slow
// generator is consulted once per kilobyte. The sources are polled at start and then on every
// 10001st refill while a strong source works (5001st with a medium one, 101st with weak ones).
//
// The pool starts on its first use and lives until the process ends; it keeps no state on disk.
//
// A child process never hands out what its parent or a sibling does. Every fork moves the pool
// to a new epoch: a fork handler in the child (pthread_atfork) does it, and so do a page that the
// kernel gives the child wiped (MADV_WIPEONFORK) or, where no such page can be had, a change of
// process id, for a child made without the handlers (_Fork, a raw clone). A bucket of an older
// epoch is discarded unread, and the generator of an older epoch polls its regular sources
// (getrandom, /dev/urandom, ids, clocks) before it gives anything. Around a fork() the fork
// handlers hold every lock of the pool (buckets, then generator), so the child inherits a
// consistent pool; it sets the locks up afresh, since their holder is not in the child.
// Lock order: a bucket lock before the generator lock, never the other way round. A failure of
// the generator, or a poll in which no source contributes, ends the process (abort).
#pragma once

#include "runtime/mutex.h"
#include "runtime/spongeprg.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ZV_CRIPTORANDOM_BUCKETS = 4,
    ZV_CRIPTORANDOM_BUCKET_SIZE = 1024,   // keystream bytes of one refill
    ZV_CRIPTORANDOM_DRAW = 48,            // generator bytes per refill: ChaCha20 key, counter, nonce
    ZV_CRIPTORANDOM_SCRATCH = 32,         // bytes a source may collect before feeding them
};

// Strengths that an entropy source reports; a poll ORs them.
enum : int32_t {
    ZV_ENTROPY_NOTHING = 0,
    ZV_ENTROPY_WEAK = 1,
    ZV_ENTROPY_MEDIUM = 2,
    ZV_ENTROPY_STRONG = 4,
};

// Reseed countdowns: generator draws allowed between two polls, by the best strength seen.
enum : uint32_t {
    ZV_CRIPTORANDOM_COUNTDOWN_STRONG = 10000,
    ZV_CRIPTORANDOM_COUNTDOWN_MEDIUM = 5000,
    ZV_CRIPTORANDOM_COUNTDOWN_WEAK = 100,
};

// The generator stage. Used only under lock.
struct ZV_CRIPTORANDOM_GENERATOR {
    ZV_MUTEX lock;
    ZV_SPONGEPRG prg;
    uint8_t scratch[ZV_CRIPTORANDOM_SCRATCH];   // where sources collect their bytes; zeroed after a poll
    uint32_t countdown;                          // draws left before the next full poll
    uint64_t epoch;                              // the fork epoch of its last full poll
};

// One bucket. Its unread bytes are always the last `unread` bytes of buffer; bytes handed out
// are zero in the buffer. Used only under lock.
struct ZV_CRIPTORANDOM_BUCKET {
    ZV_MUTEX lock;
    uint8_t buffer[ZV_CRIPTORANDOM_BUCKET_SIZE];
    uint32_t unread;
    uint64_t epoch;  // the fork epoch in which its unread bytes were made
};

struct ZV_CRIPTORANDOM {
    uint32_t once;   // 0 not started, 1 being started, 2 ready (accessed atomically)
    ZV_CRIPTORANDOM_GENERATOR generator;
    ZV_CRIPTORANDOM_BUCKET buckets[ZV_CRIPTORANDOM_BUCKETS];
};

// An entropy source: feeds bytes into the generator (ZV_CriptoRandomFeed) and returns a strength.
typedef int32_t (*ZV_ENTROPY_SOURCE)(ZV_CRIPTORANDOM_GENERATOR* pool);

// Starts the pool once, then fills length bytes of buffer; a NULL buffer or a negative length
// does nothing more. No result.
void ZV_CriptoRandom(void* buffer, int32_t length);

// ZV_CriptoRandom in the form of the crypto library's random-generator callback: context is
// ignored, a NULL buffer does nothing, the result is always 0.
int ZV_CriptoRandomCallback(void* context, unsigned char* buffer, size_t length);

// The reseed step, under the generator lock. With initial set, the countdown is cleared and the
// first-poll sources run. Then, while the countdown is not 0, it is decremented and nothing else
// happens; otherwise the regular sources run and the countdown is set from the best strength
// seen (strong 10000, medium 5000, weak 100; nothing at all aborts).
void ZV_CriptoRandomPoll(ZV_CRIPTORANDOM_GENERATOR* pool, int32_t initial);

// Runs count sources in order, ORs their positive strengths, zeroes the scratch buffer and
// returns the OR.
int32_t ZV_CriptoRandomPollSources(ZV_CRIPTORANDOM_GENERATOR* pool, const ZV_ENTROPY_SOURCE* table,
                                   uint32_t count);

// Absorbs length bytes into the generator (nothing when length is below 1). Returns length.
int32_t ZV_CriptoRandomFeed(ZV_CRIPTORANDOM_GENERATOR* pool, const void* bytes, int32_t length);

// Overwrites length bytes (at least 48) of buffer with ChaCha20 keystream (20 rounds, RFC 8439)
// whose input words are taken from the first 48 bytes of buffer, read as little-endian words:
// the 32-byte key, the block counter and the 12-byte nonce. The counter is first masked to
// below the smallest power of two not below the number of 64-byte blocks. The key material does
// not survive in buffer, and the cipher state is wiped before return.
void ZV_ChaCha20Keystream(uint8_t* buffer, uint32_t length);

// Entropy sources of the regular table, in their order, and of the first poll.
int32_t ZV_EntropyTime(ZV_CRIPTORANDOM_GENERATOR* pool);       // wall clock, monotonic clock, ticks
int32_t ZV_EntropyGetrandom(ZV_CRIPTORANDOM_GENERATOR* pool);  // 32 bytes of getrandom()
int32_t ZV_EntropyHardclock(ZV_CRIPTORANDOM_GENERATOR* pool);  // processor time-stamp counter
int32_t ZV_EntropyUrandom(ZV_CRIPTORANDOM_GENERATOR* pool);    // 32 bytes of /dev/urandom
int32_t ZV_EntropyIds(ZV_CRIPTORANDOM_GENERATOR* pool);        // process and thread ids
int32_t ZV_EntropyProcess(ZV_CRIPTORANDOM_GENERATOR* pool);    // thread, process and memory figures
int32_t ZV_EntropyNone(ZV_CRIPTORANDOM_GENERATOR* pool);       // nothing
int32_t ZV_EntropyAddresses(ZV_CRIPTORANDOM_GENERATOR* pool);  // stack, library and code addresses

// The process-wide pool record (started or not), for inspection by tests.
ZV_CRIPTORANDOM* ZV_CriptoRandomInstance();

// The bucket at which a fill into buffer starts: FNV-1a over the bytes of its address, least
// significant first, h, then (h XOR (h >> 2)) AND 3.
uint32_t ZV_CriptoRandomStartBucket(const void* buffer);

// Test seam: a reader that stands in for getrandom() or for reading /dev/urandom. It returns the
// number of bytes it placed, or -1 for a failure.
typedef int32_t (*ZV_ENTROPY_READER)(uint8_t* buffer, uint32_t length);

// Replaces the two system sources (NULL restores the real one). For tests only.
void ZV_CriptoRandomSetReaders(ZV_ENTROPY_READER getrandom_reader, ZV_ENTROPY_READER urandom_reader);
