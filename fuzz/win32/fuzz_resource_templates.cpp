// libFuzzer target: any bytes as a menu template, an accelerator table and a
// dialog template, at any alignment.  Every parser must end and read only
// inside the bytes; a menu nests no deeper than its limit; a dialog cut
// short keeps a prefix of the items it had whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/dialog_box/dialog_internal.h"
#include "host/user32/resources.h"

namespace {
unsigned depth(const std::vector<MenuNode>& nodes) {
    unsigned deepest = 0;
    for (const MenuNode& n : nodes) deepest = std::max(deepest, depth(n.children));
    return nodes.empty() ? 0 : deepest + 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint32_t address = 0x400000 + (data[0] & 3);
    const std::span<const uint8_t> bytes(data + 1, size - 1);

    ResourceReader reader(bytes, address);
    if (depth(parse_menu_template(reader)) > MAX_MENU_DEPTH) std::abort();
    if (parse_accelerators(bytes).size() != std::min<std::size_t>(bytes.size() / 8, MAX_ACCELERATORS)) std::abort();

    const DialogTemplate whole = parse_dialog_template_bytes(bytes, address);
    for (const DialogItem& item : whole.items) (void)classify_control(item);
    const DialogTemplate cut = parse_dialog_template_bytes(bytes.first(bytes.size() / 2), address);
    if (cut.items.size() > whole.items.size()) std::abort();
    for (std::size_t i = 0; i < cut.items.size(); ++i)
        if (!(cut.items[i] == whole.items[i])) std::abort();
    return 0;
}
