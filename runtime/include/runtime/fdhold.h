// A file descriptor held for the life of an object.
//
// ZV_FdHold owns one descriptor (or none: -1) and closes it at its end, so a routine that opens
// folders and files one step at a time returns from any step without leaking one. It is moved,
// never copied: a moved-from hold holds nothing. The close at the end (and in reset and in a
// move assignment) is a plain close(2) whose result is dropped: a caller that must learn a
// close's result (a file whose last write it vouches for) takes the descriptor with release()
// and closes it itself. A negative descriptor is held as "none" and never closed.
//
// Ownership: the constructor, reset and the address from put() give the hold the descriptor;
// release gives it back to the caller. get() lends it: the caller must not close it. An object
// is used by one thread at a time.
#pragma once

#include <unistd.h>

#include <utility>

class ZV_FdHold {
  public:
    // Holds nothing.
    ZV_FdHold() = default;
    // Holds fd (a negative one: nothing), such as the result of open(2) as it stands.
    explicit ZV_FdHold(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~ZV_FdHold() { reset(); }

    ZV_FdHold(ZV_FdHold&& other) noexcept : fd_(other.release()) {}
    // Closes what this held and takes what other held.
    ZV_FdHold& operator=(ZV_FdHold&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ZV_FdHold(const ZV_FdHold&) = delete;
    ZV_FdHold& operator=(const ZV_FdHold&) = delete;

    // The descriptor held, or -1; still held.
    int get() const noexcept { return fd_; }

    // Gives the descriptor up without closing it: the caller owns it now. The descriptor, or -1
    // when none was held; the hold then holds nothing.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (unless it is fd itself) and holds fd (a negative one: nothing).
    void reset(int fd = -1) noexcept {
        if (fd < 0) fd = -1;
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) ::close(old);
    }

    // For a C-style call that returns a descriptor through an int* out-parameter: closes the
    // descriptor held and gives the address the call writes the new one to (it stays -1 when
    // the call writes nothing). Whatever is written there is held, as reset(fd) would.
    int* put() noexcept {
        reset();
        return &fd_;
    }

  private:
    int fd_ = -1;
};
