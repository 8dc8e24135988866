// Test support: a temporary product root for the lifetime of one object. The constructor makes
// a fresh folder under /tmp and points KORVO_DIR at it; the destructor puts the variable back
// as it was and removes the folder with everything in it.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace korvotest {

class TempProductRoot {
public:
    TempProductRoot() {
        char pattern[] = "/tmp/korvo-root-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path_ = pattern;
        if (const char* old = std::getenv("KORVO_DIR")) old_ = old;
        setenv("KORVO_DIR", path_.c_str(), 1);
    }
    ~TempProductRoot() {
        if (old_) {
            setenv("KORVO_DIR", old_->c_str(), 1);
        } else {
            unsetenv("KORVO_DIR");
        }
        nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempProductRoot(const TempProductRoot&) = delete;
    TempProductRoot& operator=(const TempProductRoot&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file below the root.
    std::string operator/(const std::string& below) const { return path_ + "/" + below; }

private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*) {
        std::remove(path);
        return 0;
    }

    std::string path_;
    std::optional<std::string> old_;
};

}  // namespace korvotest
