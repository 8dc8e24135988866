// Runs a step that must not look across the mounts of FUSE servers that never answer
// (FuseHolder::Holds::kEverything) on a thread of its own, watching the servers: the step either
// ends having asked them nothing, or the first request any of them gets (or the bound, should
// the step wait on something else) ends the watch; the servers are then released, which fails
// every held request, so that the step ends and the test reports the fault instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

#include "support/fuse_holder.h"

namespace zvtest {

struct FuseWatch {
    bool ended = false;                   // the step ended before any server was asked
    std::vector<FuseHolder::Held> asked;  // the requests the servers got meanwhile
};

template <typename Step>
FuseWatch RunBesideFuse(std::initializer_list<FuseHolder*> servers, Step step,
                        int bound_ms = 30000) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        step();
        done = true;
    });
    FuseWatch watch;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!done && watch.asked.empty() && std::chrono::steady_clock::now() < end) {
        for (FuseHolder* server : servers) {
            FuseHolder::Held held{};
            if (server->NextRequest(10, &held)) watch.asked.push_back(held);
        }
    }
    watch.ended = done && watch.asked.empty();
    if (!done)
        for (FuseHolder* server : servers) server->Release();
    worker.join();
    for (FuseHolder* server : servers)
        for (const FuseHolder::Held& held : server->AllRequests()) watch.asked.push_back(held);
    watch.ended = watch.ended && watch.asked.empty();
    return watch;
}

}  // namespace zvtest
