/* Test support: a library preloaded (LD_PRELOAD) into a program that a test starts as a process
 * of its own, which makes that program meet a kernel without SO_PASSRIGHTS (before Linux 6.16):
 * setsockopt(SOL_SOCKET, SO_PASSRIGHTS) fails with ENOPROTOOPT, as such a kernel answers, so a
 * socket cannot refuse the descriptors a sender passes. Every other call goes to the system.
 * The program itself is unchanged: the test sees the path it takes on such a kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PASSRIGHTS
#define SO_PASSRIGHTS 83
#endif

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    if (level == SOL_SOCKET && name == SO_PASSRIGHTS) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return (int)syscall(SYS_setsockopt, fd, level, name, value, length);
}
