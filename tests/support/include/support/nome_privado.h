// The start of a queue reader's private bind names, as any user can foresee it: "." and the
// 8-digit FNV-1a tag of the queue's last name and "." (the same on every till, and a bound one is
// listed in /proc/net/unix for anyone to read). Tests make names like it in a queues' folder, as a
// member that read the tag would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zvtest {

inline std::string inicio_nome_privado(const std::string& ultimo_nome) {
    uint32_t hash = 2166136261u;
    for (const char c : ultimo_nome) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x.", static_cast<unsigned>(hash));
    return tag;
}

}  // namespace zvtest
