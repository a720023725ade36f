// Seam until the launcher window lands: there is never a window, so the game
// starts with the settings it was given, and no launcher picture is drawn.
#include "host/launcher/launcher.h"

void launcher_pictures(const GameDescriptor&, const LaunchSettings&) {}

LaunchResult run_launcher(const GameDescriptor&, const LaunchSettings& settings) {
    return {LaunchOutcome::NoWindow, settings};
}
