// Seam until the window menus and runtime dialogs land: the steps "menu",
// "pick", "dialog", "press", "slide" and "line" have nothing to act on yet.
// The Win32 dialog work replaces this file with the real steps.
#include <fmt/format.h>

#include "host/script/steps.h"

void step_menu_or_dialog(const ScriptStep& step) {
    fmt::print("the runtime has no window menu or dialogs yet, so {} did nothing\n", step.text);
}
