// Counts of the flushes (fsync, fdatasync) a process makes, by the file each names: the
// journal's main file, its complementary file, the reprint store's WAL and every other file.
// The counts live in a file mapped shared, so a program measured from outside (korvessa, with
// the counting library preloaded) and the benchmark's own process count into the same place.
#pragma once

#include <atomic>
#include <cstdint>

// The environment variable naming the file the preloaded library counts into.
#define KORVO_BENCH_SYNCS_ENV "KORVO_BENCH_SYNCS"

struct ContagemSyncs {
    std::atomic<uint64_t> principal;     // "LOG_mmdd.nnn" (the floor's "piso.log")
    std::atomic<uint64_t> complementar;  // "EXT_mmdd.nnn" (the floor's "piso.ext")
    std::atomic<uint64_t> wal;           // "...-wal": a commit of the reprint store, or a checkpoint
    std::atomic<uint64_t> outros;        // any other file (the store's checkpoints, folders)
};

// Maps the counts file (made and sized when missing) and counts this process's flushes into
// it from now on; null when it cannot be mapped (nothing is counted then).
ContagemSyncs* ContagemSyncsAbre(const char* arquivo);
