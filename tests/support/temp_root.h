// Test support: a temporary product root for the lifetime of one object. The constructor makes
// a fresh folder under /tmp and points KORVO_DIR at it; the destructor puts the variable back
// as it was and removes the folder with everything in it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/temp_dir.h"

namespace korvotest {

class TempProductRoot {
public:
    TempProductRoot() {
        if (const char* old = std::getenv("KORVO_DIR")) old_ = old;
        setenv("KORVO_DIR", dir_.path().c_str(), 1);
    }
    ~TempProductRoot() {
        if (old_) {
            setenv("KORVO_DIR", old_->c_str(), 1);
        } else {
            unsetenv("KORVO_DIR");
        }
    }
    TempProductRoot(const TempProductRoot&) = delete;
    TempProductRoot& operator=(const TempProductRoot&) = delete;

    const std::string& path() const { return dir_.path(); }
    // The path of a file below the root.
    std::string operator/(const std::string& below) const { return dir_ / below; }

private:
    zvtest::TempDir dir_;
    std::optional<std::string> old_;
};

}  // namespace korvotest
