// Test support: an environment variable set (or unset) for the life of one object, its old state
// put back when the object goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zvtest {

class ScopedEnv {
  public:
    // With no value the variable is unset.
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

}  // namespace zvtest
