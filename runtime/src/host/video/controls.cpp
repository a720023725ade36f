// The dialog view: its layout, its picture and one frame of its input.
#include "host/video/controls.h"

bool dialog_rows_equal(const std::vector<DialogRow>& a, const std::vector<DialogRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].kind != b[i].kind || a[i].selectable != b[i].selectable) return false;
    return true;
}
