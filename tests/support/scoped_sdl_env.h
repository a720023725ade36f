// An environment variable set for a test, for the process and for SDL: a
// real SDL3 reads its own copy of the environment, taken when it first looks
// (at its start), so a later setenv doesn't reach it; our layer's SDL2 reads
// the process's.
#pragma once

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "sys/sdl.h"

class ScopedSdlEnv {
public:
    ScopedSdlEnv(const char* name, std::optional<std::string> value)
        : name_(name), old_(test_system::get_env(name)), env_(name, value) {
        tell_sdl(value);
    }
    ~ScopedSdlEnv() { tell_sdl(old_); }
    ScopedSdlEnv(const ScopedSdlEnv&) = delete;
    ScopedSdlEnv& operator=(const ScopedSdlEnv&) = delete;

private:
    void tell_sdl(const std::optional<std::string>& value) const {
        struct Environment;
        using Get = Environment* (*)();
        using Set = bool (*)(Environment*, const char*, const char*, bool);
        using Unset = bool (*)(Environment*, const char*);
        void* library = sdl_library();
        auto get = reinterpret_cast<Get>(sdl_symbol(library, "SDL_GetEnvironment"));
        auto set = reinterpret_cast<Set>(sdl_symbol(library, "SDL_SetEnvironmentVariable"));
        auto unset = reinterpret_cast<Unset>(sdl_symbol(library, "SDL_UnsetEnvironmentVariable"));
        if (get == nullptr || set == nullptr || unset == nullptr) return;
        Environment* environment = get();
        if (environment == nullptr) return;
        if (value) set(environment, name_, value->c_str(), true);
        else unset(environment, name_);
    }

    const char* name_;
    std::optional<std::string> old_;  // the value before, for SDL at the end
    ScopedEnv env_;
};
