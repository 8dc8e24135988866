// The runtime's start-up keeps descriptors 0 to 2 open, so no socket of the process gets 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "transport/tcplib.h"

namespace {

constexpr const char* kProbe = "KORVO_STDFD_PROBE";
constexpr int kProbePassed = 42;

// In the probe process (started with descriptor 0 closed): descriptor 0 is the null device and
// sockets get descriptors above 2.
int probe() {
    struct stat zero {}, null {};
    if (fstat(0, &zero) != 0 || stat("/dev/null", &null) != 0) return 1;
    if (!S_ISCHR(zero.st_mode) || zero.st_rdev != null.st_rdev) return 2;
    const int listener = TCP_AcceptConnection("127.0.0.1", 0);
    if (listener <= 2) return 3;
    return kProbePassed;
}

TEST(StandardDescriptors, AClosedDescriptorZeroIsTheNullDeviceBeforeMain) {
    if (std::getenv(kProbe) != nullptr) std::_Exit(probe());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(0);
        setenv(kProbe, "1", 1);
        execl("/proc/self/exe", "transport_tests",
              "--gtest_filter=StandardDescriptors.AClosedDescriptorZeroIsTheNullDeviceBeforeMain",
              static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kProbePassed);
}

}  // namespace
