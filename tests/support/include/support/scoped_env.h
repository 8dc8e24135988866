// Test support: an environment variable set (or unset) for the life of one object, its old state
// put back when the object goes. Both go through the runtime's environment lock (ZV_EnvSet), as
// the runtime's own reads do, so a fixture may set a variable while a thread of an earlier test
// (the file pool's workers, which look at TZ) still runs.
#pragma once

#include <optional>
#include <string>

#include "runtime/env.h"
#include "runtime/memory.h"

namespace zvtest {

class ScopedEnv {
  public:
    // With no value the variable is unset.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        char* old = nullptr;
        if (ZV_EnvGetDup(&old, name) == 0 && old != nullptr) {
            old_ = old;
            ZV_MemFree(old);
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) {
        ZV_EnvSet(name_.c_str(), value ? value->c_str() : nullptr);
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace zvtest
