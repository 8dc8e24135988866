// The runtime's start-up, run once before main in a fixed order. Each component supplies its
// own initialiser; this file only fixes their order.
#include "startup.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Points every closed standard descriptor (0 to 2) at the null device, so that no file or socket
// the process opens later lands on one of them: a socket at 0 would count as absent, and a file
// at 1 or 2 would receive stray output.
void zv_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as those below it are open. Not close-on-exec:
        // programs the process starts inherit standard descriptors.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return;
        if (opened != fd) {
            close(opened);
            return;
        }
    }
}

__attribute__((constructor(110))) void zv_runtime_startup() {
    zv_standard_descriptors();

    // The framework's trace sink registers itself earlier, from its own initialiser.

    ZV_ProcessInitializer();  // thread layer: key of the per-thread records, main thread

    ZV_PathInitializer();

    ZV_EnvInitializer();

    ZV_FileLockInitializer();

    ZV_LoadKernelImports();  // optional system functions

    ZV_ExceptionInitializer();
}

}  // namespace
