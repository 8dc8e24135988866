// Large buffers that a listing fills once (the image of a journal file, the cells of the grid)
// are asked to be backed by 2 MiB pages where the system offers them on request: a day's
// listing then takes a few dozen page faults instead of tens of thousands.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

inline void PedePaginasGrandes(const void* inicio, size_t tamanho) {
    constexpr uintptr_t kPagina = 4096;
    constexpr size_t kMinimo = size_t(4) << 20;
    if (inicio == nullptr || tamanho < kMinimo) return;
    const auto primeiro = (reinterpret_cast<uintptr_t>(inicio) + kPagina - 1) & ~(kPagina - 1);
    const auto fim = (reinterpret_cast<uintptr_t>(inicio) + tamanho) & ~(kPagina - 1);
    if (fim > primeiro)
        madvise(reinterpret_cast<void*>(primeiro), fim - primeiro, MADV_HUGEPAGE);  // advice only
}
