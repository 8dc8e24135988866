// What backs the code a process runs, and whether another account can change it: the mapping of
// a loaded function in /proc/self/maps, and a forked child dropped to another uid that tries to
// overwrite that function's bytes through every way the account could reach what backs them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace zvtest {

// One line of /proc/self/maps.
struct CodeMapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uint64_t offset = 0;  // of the mapping in what backs it
    std::string path;     // as the kernel names what backs it ("/memfd:name (deleted)" for memory)
};

// The mapping of this process that holds address; false when none does.
inline bool mapping_of(const void* address, CodeMapping& found) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        CodeMapping m;
        char perms[8] = {};
        unsigned long long start = 0, end = 0, offset = 0;
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s%n", &start, &end, perms, &offset,
                        &consumed) < 4)
            continue;
        if (at < start || at >= end) continue;
        m.start = static_cast<uintptr_t>(start);
        m.end = static_cast<uintptr_t>(end);
        m.offset = offset;
        const size_t path = line.find_first_not_of(' ', static_cast<size_t>(consumed));
        if (path != std::string::npos) m.path = line.substr(path);
        found = m;
        return true;
    }
    return false;
}

// The bytes that make a function answer 0 at once ("xor eax, eax; ret" on x86-64, "mov w0, #0;
// ret" on AArch64); empty on other machines.
inline std::string return_zero_patch() {
#if defined(__x86_64__)
    return std::string("\x31\xc0\xc3", 3);
#elif defined(__aarch64__)
    return std::string("\x00\x00\x80\x52\xc0\x03\x5f\xd6", 8);
#else
    return {};
#endif
}

// "/proc/<pid>/map_files/<start>-<end>" of a mapping: the kernel's name of what backs it.
inline std::string map_file_of(pid_t pid, const CodeMapping& m) {
    char name[96];
    std::snprintf(name, sizeof name, "/proc/%d/map_files/%" PRIxPTR "-%" PRIxPTR,
                  static_cast<int>(pid), m.start, m.end);
    return name;
}

// A forked child of uid (group its only group), holding none of this process's descriptors as
// another account's process would not, tries to write patch over the code at address through
// every way it could reach what backs it: the path the mapping names, this process's
// /proc/<pid>/map_files entry of the mapping and each of its /proc/<pid>/fd entries. The answer
// is how many of those ways took the patch (0: none), or -1 when the mapping was not found or
// the child did not run.
inline int patch_as(uid_t uid, gid_t group, const void* address, const std::string& patch) {
    CodeMapping m;
    if (!mapping_of(address, m)) return -1;
    const pid_t parent = getpid();
    const uint64_t at = m.offset + (reinterpret_cast<uintptr_t>(address) - m.start);
    return run_in_child([&] {
        // None of the parent's descriptors: the other account never holds root's.
        const int top = static_cast<int>(sysconf(_SC_OPEN_MAX));
        for (int fd = 3; fd < top && fd < 65536; ++fd) close(fd);
        if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(uid, uid, uid) != 0)
            return 100;
        std::vector<std::string> ways = {m.path, map_file_of(parent, m)};
        const std::string fds = "/proc/" + std::to_string(parent) + "/fd";
        if (DIR* d = opendir(fds.c_str())) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') ways.push_back(fds + "/" + e->d_name);
            closedir(d);
        }
        int patched = 0;
        for (const std::string& way : ways) {
            const int fd = open(way.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                pwrite(fd, patch.data(), patch.size(), static_cast<off_t>(at)) ==
                static_cast<ssize_t>(patch.size()))
                ++patched;
            close(fd);
        }
        return patched;
    });
}

}  // namespace zvtest
