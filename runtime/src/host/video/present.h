// Frame presentation and pacing: the one place where the game's picture
// reaches the window, and where window events are polled.
#pragma once

struct GuestContext;

// Polls window events and presents the picture when one is due.
void present_frame(GuestContext& c);
// Sleeps until the next frame is due and records the frame time (seconds).
double pace_frame(GuestContext& c);
