// What the fuzz harnesses share: a check that stops the run at once (libFuzzer then keeps the
// input as a crash), whichever driver runs the harness.
#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts with the failed condition when cond is false.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)
