#include "runtime/fdhold.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// A pipe whose write end the test hands to holds: the read end tells whether that end is still
// open somewhere (a read waits: EAGAIN) or closed everywhere (a read finds the end: 0).
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_end = ends[0];
            write_end = ends[1];
        }
    }
    ~Pipe() {
        if (read_end < 0) return;
        // A write end no hold took (a read still waits on it) is closed here.
        char byte;
        if (read(read_end, &byte, 1) < 0 && errno == EAGAIN) close(write_end);
        close(read_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool write_end_open() const {
        char byte;
        const ssize_t n = read(read_end, &byte, 1);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == EAGAIN))
            << "read gave " << n << ", errno " << errno;
        return n < 0;
    }
};

// Two pipes whose write ends the cases hand to holds.
class FdHold : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(first.read_end, 0);
        ASSERT_GE(second.read_end, 0);
    }
    Pipe first;
    Pipe second;
};

TEST_F(FdHold, ClosesWhatItHoldsAtItsEnd) {
    {
        const ZV_FdHold hold(first.write_end);
        EXPECT_EQ(hold.get(), first.write_end);
        EXPECT_TRUE(first.write_end_open());
    }
    EXPECT_FALSE(first.write_end_open());
}

TEST_F(FdHold, ReleaseGivesTheDescriptorUpOpen) {
    int taken = -1;
    {
        ZV_FdHold hold(first.write_end);
        taken = hold.release();
        EXPECT_EQ(hold.get(), -1);
        EXPECT_EQ(hold.release(), -1);
    }
    EXPECT_EQ(taken, first.write_end);
    EXPECT_TRUE(first.write_end_open());
    close(taken);
    EXPECT_FALSE(first.write_end_open());
}

TEST_F(FdHold, ResetClosesTheOldAndHoldsTheNew) {
    ZV_FdHold hold(first.write_end);
    hold.reset(second.write_end);
    EXPECT_FALSE(first.write_end_open());
    EXPECT_TRUE(second.write_end_open());
    EXPECT_EQ(hold.get(), second.write_end);
    // The descriptor it already holds stays open.
    hold.reset(second.write_end);
    EXPECT_TRUE(second.write_end_open());
    hold.reset();
    EXPECT_FALSE(second.write_end_open());
    EXPECT_EQ(hold.get(), -1);
}

TEST_F(FdHold, MoveHandsTheDescriptorOnOnce) {
    {
        ZV_FdHold from(first.write_end);
        ZV_FdHold to(std::move(from));
        EXPECT_EQ(from.get(), -1);  // NOLINT(bugprone-use-after-move): a moved-from hold is empty
        EXPECT_EQ(to.get(), first.write_end);
        ZV_FdHold other(second.write_end);
        other = std::move(to);  // closes what other held
        EXPECT_FALSE(second.write_end_open());
        EXPECT_TRUE(first.write_end_open());
        EXPECT_EQ(other.get(), first.write_end);
    }
    EXPECT_FALSE(first.write_end_open());
}

TEST_F(FdHold, PutTakesAnOutParameter) {
    ZV_FdHold hold(first.write_end);
    int* out = hold.put();
    EXPECT_FALSE(first.write_end_open());
    EXPECT_EQ(*out, -1);
    *out = second.write_end;  // as a C-style open call writes it
    EXPECT_EQ(hold.get(), second.write_end);
    EXPECT_TRUE(second.write_end_open());
    hold.reset();
    EXPECT_FALSE(second.write_end_open());
}

TEST_F(FdHold, ANegativeDescriptorIsNone) {
    ZV_FdHold hold(-5);
    EXPECT_EQ(hold.get(), -1);
    hold.reset(-2);
    EXPECT_EQ(hold.get(), -1);
    EXPECT_EQ(hold.release(), -1);
}

}  // namespace
