// Test support for the key and provisioning components: a temporary product root (KORVO_DIR
// pointing at it for the life of the object, with an "etc" folder and the default provisioning
// file loaded from it), and a runner for code that must run in a process of its own.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/child_process.h"
#include "framework/provisioning.h"
#include "runtime/errors.h"
#include "runtime/temp_dir.h"

namespace zvtest {

class ProductRoot {
  public:
    ProductRoot() {
        if (const char* old = std::getenv("KORVO_DIR")) old_ = old;
        setenv("KORVO_DIR", dir_.path().c_str(), 1);
        mkdir(etc().c_str(), 0700);
        EXPECT_EQ(ZV_ProvisionLoad(provisioning().c_str()), ZV_OK);
    }
    ~ProductRoot() {
        if (old_)
            setenv("KORVO_DIR", old_->c_str(), 1);
        else
            unsetenv("KORVO_DIR");
    }
    ProductRoot(const ProductRoot&) = delete;
    ProductRoot& operator=(const ProductRoot&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    std::string etc() const { return dir_ / "etc"; }
    std::string provisioning() const { return dir_ / "etc/provisioning.ini"; }

  private:
    TempDir dir_;
    std::optional<std::string> old_;
};

// Sets (or with no value unsets) an environment variable and puts the old state back after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The names of the entries of folder, without "." and "..".
inline std::set<std::string> names_in(const std::string& folder) {
    const std::vector<std::string> names = dir_entries(folder);
    return {names.begin(), names.end()};
}

// Runs body in a forked child, which ends with body's result as its exit code (0 for success;
// a body names each failure with a code of its own). Returns that code; a child that did not
// exit normally answers as fwtest::RunInChild says (never 0).
inline int run_in_child(const std::function<int()>& body) { return fwtest::RunInChild(body); }

}  // namespace zvtest
