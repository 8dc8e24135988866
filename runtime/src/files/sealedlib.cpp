// Shared objects loaded from sealed memory (runtime/sealedlib.h).
#include "runtime/sealedlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "filesys_internal.h"
#include "runtime/errors.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

const int kZvSealedLibrarySeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

namespace {

// A memory file whose pages may be mapped executable: asked for as such where the kernel knows
// the flag (a system may make memory files non-executable by default), plainly where it does
// not (older kernels refuse the unknown flag).
int executable_memory(const char* name) {
    constexpr unsigned int kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    const int fd = memfd_create(name, kFlags | MFD_EXEC);
    if (fd >= 0 || errno != EINVAL) return fd;
    return memfd_create(name, kFlags);
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

int32_t ZV_LibraryLoadSealed(const char* name, std::span<const unsigned char> bytes, int flags,
                             void** module) {
    if (module == nullptr) return ZV_EINVAL;
    *module = nullptr;
    if (name == nullptr || bytes.empty()) return ZV_EINVAL;
    const int fd = executable_memory(name);
    if (fd < 0) return ZV_FILE_FAIL("memfd_create", errno);
    int32_t result = ZV_OK;
    if (!write_all(fd, bytes)) {
        result = ZV_FILE_FAIL("write", errno);
    } else if (fcntl(fd, F_ADD_SEALS, kZvSealedLibrarySeals) != 0) {
        result = ZV_FILE_FAIL("fcntl", errno);
    } else {
        const int seals = fcntl(fd, F_GET_SEALS);
        if (seals < 0) result = ZV_FILE_FAIL("fcntl", errno);
        else if ((seals & kZvSealedLibrarySeals) != kZvSealedLibrarySeals) result = ZV_EPERM;
    }
    if (result == ZV_OK) {
        // Through the descriptor: the object loaded is this memory, whatever any path names.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        *module = dlopen(path.c_str(), flags);
        if (*module == nullptr) result = ZV_ELIBBAD;
    }
    close(fd);
    return result;
}
