// Test support for the file layers: a fresh directory under /tmp for one test, removed with
// everything in it when the object goes; helpers to put and read files; guards that put the
// system-call table and the working directory back when a test ends.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "runtime/filesys.h"

namespace zvtest {

// Removes path with everything under it.
inline void remove_tree(const std::string& path) {
    nftw(path.c_str(),
         [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/korvo-test-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~TempDir() {
        if (!path_.empty()) remove_tree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of name inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes bytes to path, replacing the file.
inline void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The kinds of entry a member leaves in a folder it may write.
enum class Planted {
    kFolder,  // a folder "d" (0755: only its owner may move it to another parent) holding a file
    kFile,    // a file "f"
    kSocket,  // a socket "s" bound and left
    kFifo,    // a FIFO "p"
};

// Makes one entry of kind in folder as the caller's user (a member's forked child). 0 when it is
// made; 1 (the folder or the FIFO), 2 (the socket's name) or 3 (its bind) otherwise.
inline int plant_entry(const std::string& folder, Planted kind) {
    switch (kind) {
        case Planted::kFolder:
            if (mkdir((folder + "/d").c_str(), 0755) != 0) return 1;
            put_file(folder + "/d/dentro", "x");
            return 0;
        case Planted::kFile:
            put_file(folder + "/f", "x");
            return 0;
        case Planted::kFifo:
            return mkfifo((folder + "/p").c_str(), 0644) == 0 ? 0 : 1;
        case Planted::kSocket:
            break;
    }
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = folder + "/s";
    if (s < 0 || name.size() >= sizeof address.sun_path) return 2;
    name.copy(address.sun_path, name.size());
    return bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 3;
}

// What a member leaves in a folder it may write, as the caller's user (a member's forked child):
// a folder "d" holding a file, a file "f" and a socket "s" bound and left (plant_entry). 0 when
// all are made; else the first failure.
inline int plant_folder_file_and_socket(const std::string& folder) {
    for (const Planted kind : {Planted::kFolder, Planted::kFile, Planted::kSocket})
        if (const int rc = plant_entry(folder, kind); rc != 0) return rc;
    return 0;
}

// The bytes of the file at path ("" when it cannot be read).
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> dir_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a directory as a set, without "." and "..".
inline std::set<std::string> names_in(const std::string& folder) {
    const std::vector<std::string> names = dir_entries(folder);
    return {names.begin(), names.end()};
}

// Replaces entries of the file layers' system-call table for the life of the object.
class SyscallsPatch {
public:
    SyscallsPatch() : saved_(*ZV_FileSyscalls()) {}
    ~SyscallsPatch() { *ZV_FileSyscalls() = saved_; }
    SyscallsPatch(const SyscallsPatch&) = delete;
    SyscallsPatch& operator=(const SyscallsPatch&) = delete;
    ZV_FILE_SYSCALLS* operator->() { return ZV_FileSyscalls(); }

private:
    ZV_FILE_SYSCALLS saved_;
};

// The path of name under the folder open in folder, as /proc/self/fd names the folder (name
// itself when it is absolute or folder is AT_FDCWD).
inline std::string path_at(int folder, const char* name) {
    if (folder == AT_FDCWD || name[0] == '/') return name;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) return name;
    return std::string(target, static_cast<size_t>(size)) + "/" + name;
}

// A rename_at for a seam written on the table's rename: the two names, made paths (path_at), go
// through ZV_FileSyscalls()->rename, so that a seam that watches or refuses renames by path sees
// those made relative to a folder's descriptor too.
inline int rename_at_by_path(int from_folder, const char* from, int to_folder, const char* to,
                             unsigned int flags) {
    return ZV_FileSyscalls()->rename(path_at(from_folder, from).c_str(),
                                     path_at(to_folder, to).c_str(), flags);
}

// A pwrite for SyscallsPatch: a write of kSize bytes fails with EIO; every other write is made.
template <size_t kSize>
ssize_t fail_pwrite_of(int fd, const void* data, size_t size, off_t offset) {
    if (size == kSize) {
        errno = EIO;
        return -1;
    }
    return ZV_FileSyscallsDefault()->pwrite(fd, data, size, offset);
}

// Puts the working directory back when the test ends.
class CwdGuard {
public:
    CwdGuard() : saved_(getcwd(nullptr, 0)) {}
    ~CwdGuard() {
        if (saved_ != nullptr) (void)!chdir(saved_);
        free(saved_);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    char* saved_;
};

}  // namespace zvtest
