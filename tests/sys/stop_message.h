// The message of the fatal error a call raises, for tests of the stops.
#pragma once

#include <string>
#include <utility>

#include "sys/fatal.h"

inline constexpr const char* NO_STOP = "(no stop)";

// Runs the call with fatal errors thrown; gives the message, or NO_STOP.
template <typename Call>
std::string stop_message(Call&& call) {
    FatalErrorsThrow throws;
    try {
        std::forward<Call>(call)();
    } catch (const FatalError& e) {
        return e.what();
    }
    return NO_STOP;
}
