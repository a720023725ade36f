// An environment variable set for a test, restored afterwards.
#pragma once

#include <optional>
#include <string>

#include "support/test_system.h"

// Sets an environment variable for the life of the object (unset: nullopt).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(test_system::get_env(name)) {
        if (value) test_system::set_env(name, *value);
        else test_system::unset_env(name);
    }
    ~ScopedEnv() {
        if (old_) test_system::set_env(name_, *old_);
        else test_system::unset_env(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};
