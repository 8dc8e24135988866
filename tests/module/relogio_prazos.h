// The module's deadline clock (RelogioPrazosMs, module/troca_host.h) held by a test: it reads
// a fixed value that moves only when the test moves it, whatever the calendar clock does; put
// back when the object goes.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/troca_host.h"

namespace moduletest {

class RelogioPrazosFixo {
  public:
    RelogioPrazosFixo() {
        agora() = 1'000'000'000;
        anterior_ = DefineRelogioPrazos(&le);
    }
    ~RelogioPrazosFixo() { DefineRelogioPrazos(anterior_); }
    RelogioPrazosFixo(const RelogioPrazosFixo&) = delete;
    RelogioPrazosFixo& operator=(const RelogioPrazosFixo&) = delete;

    // Moves the clock on by segundos.
    void avanca(int64_t segundos) { agora() += segundos * 1000; }

  private:
    // Atomic: the exchanges read it from their own threads while the test moves it.
    static std::atomic<int64_t>& agora() {
        static std::atomic<int64_t> ms{0};
        return ms;
    }
    static int64_t le() { return agora(); }

    FonteRelogioPrazos anterior_;
};

}  // namespace moduletest
