// Seam until disc images can be opened: no image opens, so a chosen or
// dropped image is taken like any other path (its folder).
#include "host/launcher/launcher_internal.h"

bool disc_image_opens(std::string_view) { return false; }
