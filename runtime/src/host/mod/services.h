// Small services of the Host shared by the emulated APIs.
#pragma once

#include <string>
#include <string_view>

#include "host/mod/host.h"

// The most messages the queue holds, as in Windows: a DOS game never reads
// the queue, so without a limit every mouse motion would stay in it.
inline constexpr size_t MESSAGE_QUEUE_LIMIT = 10'000;

// Hands the message to DirectInput, then appends it to the message queue
// unless the queue is full.
void post_message(GuestContext& c, const QueuedMessage& message);
// Sleeps, counting the time actually slept into `idle_seconds`.
void idle_sleep(GuestContext& c, Clock::duration duration);
// Milliseconds since the Host's clock start, cut to 32 bits.  The ninth call
// in a row (and every further one) that gets the same value first sleeps
// 200 microseconds, so a game polling the tick yields the processor.
uint32_t guest_tick_count(GuestContext& c);
// Paces the game at the rate it asks for (frames per second).
void request_frame_rate(GuestContext& c, double rate);
// False when the modification is switched off.
bool mod_enabled(const GuestContext& c, std::string_view name);
// RECOMP_COMMAND when set, else the command string composed at start.
std::string guest_command_line(const GuestContext& c);
