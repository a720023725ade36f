// comctl32.dll: the common-controls start and the image lists, answered so a
// program's set-up runs through; the runtime draws no common controls.
#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/user32/functions.h"
#include "host/user32/user32.h"

namespace {

void ImageList_Create(GuestContext& c) { hle_return(c, c.host->new_handle(), 5); }

}  // namespace

HleHandler resolve_comctl32(std::string_view function) {
    if (function == "#17") return fixed_answer<0, 0>;  // InitCommonControls
    if (function == "ImageList_Create") return ImageList_Create;
    if (function == "ImageList_ReplaceIcon") return fixed_answer<0, 3>;
    return nullptr;
}
