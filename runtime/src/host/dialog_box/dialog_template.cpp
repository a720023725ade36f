// RT_DIALOG templates, plain and extended, and what kind of control each
// item is.
#include <fmt/format.h>

#include "host/dialog_box/dialog_internal.h"
#include "host/mod/text.h"
#include "host/user32/resources.h"

namespace {
// When this bit is set, font fields follow the title. They must be read past, or the items would
// be read from the wrong place.
constexpr uint32_t DS_SETFONT = 0x40;
// Bytes an item needs from its start before it is read at all.
constexpr uint64_t kItemMinimum = 18;

// Turns the predefined class numbers into names, so classify_control can compare names alone. An
// unknown number keeps a readable form: 0x86 gives "#134".
std::string atom_class(uint16_t atom) {
    switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return fmt::format("#{}", atom);
    }
}

// A field that is 0xFFFF and a 16-bit number, or a NUL-terminated name.
std::optional<uint16_t> ordinal(ResourceReader& r) {
    // Peeks first, because without the 0xFFFF mark this word is already the first character of a
    // name and must stay for wstr.
    if (r.peek_u16() != 0xFFFF) return std::nullopt;
    r.skip(2);
    return r.u16();
}

std::string class_name(ResourceReader& r) {
    if (auto atom = ordinal(r)) return atom_class(*atom);
    return r.wstr();
}

std::string item_text(ResourceReader& r) {
    // The '#' form matters beyond the dump: classify_control takes a static control with such text
    // for a picture.
    if (auto number = ordinal(r)) return fmt::format("#{}", *number);
    return r.wstr();
}

// Sign-extended, as coordinates may be negative: 0xFFFF is -1.
int32_t i16(ResourceReader& r) { return static_cast<int16_t>(r.u16()); }
}  // namespace

DialogTemplate parse_dialog_template_bytes(std::span<const uint8_t> bytes, uint32_t address) {
    ResourceReader r(bytes, address);
    DialogTemplate t;
    // An extended template starts with the words 1 and 0xFFFF, where a plain one has its style.
    // The size is tested first so that a short resource isn't indexed past its end.
    const bool extended = bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
    if (extended) {
        r.skip(8);  // version, signature, help id
        r.u32();    // extended style
        // The two forms hold the style and the extended style in opposite order, here and in each
        // item.
        t.style = r.u32();
    } else {
        t.style = r.u32();
        r.u32();  // extended style
    }
    const uint16_t count = r.u16();
    r.u16();  // x
    r.u16();  // y
    t.width = i16(r);
    t.height = i16(r);
    // Called just to move past the field, be it empty, a number or a name. The result is dropped.
    class_name(r);  // menu
    class_name(r);  // class
    // A title given as a number is read past, and the title stays empty.
    if (!ordinal(r)) t.title = r.wstr();
    if (t.style & DS_SETFONT) {
        r.u16();  // point size
        if (extended) r.skip(4);  // weight, italic, charset
        if (!ordinal(r)) r.wstr();  // typeface
    }
    // A header cut short still gives a template, with no items.
    if (r.overrun()) return t;

    for (uint32_t k = 0; k < count; ++k) {
        // Items start on 4-byte boundaries, while the texts and creation data before them may end
        // anywhere.
        r.align4();
        // The count comes from the resource and may be larger than what is there, so the data left
        // also ends the loop.
        if (r.overrun() || r.remaining() < kItemMinimum) break;
        DialogItem item;
        if (extended) {
            r.u32();  // help id
            r.u32();  // extended style
            item.style = r.u32();
        } else {
            item.style = r.u32();
            r.u32();  // extended style
        }
        item.x = i16(r);
        item.y = i16(r);
        item.cx = i16(r);
        item.cy = i16(r);
        // The id is 32 bits wide in an extended template and 16 in a plain one.
        item.id = extended ? r.u32() : r.u16();
        item.class_name = class_name(r);
        item.text = item_text(r);
        // Reads the length word, then jumps over that many bytes. A length of 0 moves past the
        // word alone.
        r.skip(r.u16());  // creation data
        // An item cut off by the resource's end is not kept.
        if (r.overrun()) break;
        t.items.push_back(std::move(item));
    }
    return t;
}

std::optional<DialogTemplate> parse_dialog_template(const GuestContext& c, uint32_t id) {
    auto resource = find_resource(c, RT_DIALOG, id);
    // No value means the resource is missing. A damaged one still gives a template, with the items
    // read up to the damage.
    if (!resource) return std::nullopt;
    return parse_dialog_template_bytes(resource_bytes(c, *resource), resource->address);
}

ControlKind classify_control(const DialogItem& item) {
    const std::string name = ascii_lower(item.class_name);
    ControlKind k;
    if (name == "button") {
        k.kind = ControlKind::Button;
        // The low four bits hold the button type. `own` marks the types that change their tick
        // themselves when clicked, which click_control relies on. Any type not listed becomes a
        // push button.
        switch (item.style & 0xF) {
        case 2:
        case 5: k.button = ButtonKind::Check; break;
        case 3:
        case 6: k.button = ButtonKind::Check, k.own = true; break;
        case 4: k.button = ButtonKind::Radio; break;
        case 9: k.button = ButtonKind::Radio, k.own = true; break;
        case 7: k.button = ButtonKind::Frame; break;
        default: k.button = ButtonKind::Push; break;
        }
    } else if (name == "edit") {
        k.kind = ControlKind::Edit;
    } else if (name == "static") {
        const uint32_t type = item.style & 0x1F;
        // Types 3 and 0xE are the icon and bitmap styles. A leading '#' is what item_text makes of
        // a resource number.
        const bool picture = type == 3 || type == 0xE || (!item.text.empty() && item.text[0] == '#');
        k.kind = picture ? ControlKind::Picture : ControlKind::Words;
    } else if (name == "listbox") {
        k.kind = ControlKind::List;
    } else if (name == "msctls_trackbar32") {
        k.kind = ControlKind::Slider;
    }
    return k;
}

std::string control_kind_name(const ControlKind& k) {
    switch (k.kind) {
    case ControlKind::Button:
        switch (k.button) {
        case ButtonKind::Push: return "Button(Push)";
        case ButtonKind::Check: return fmt::format("Button(Check {{ own: {} }})", k.own);
        case ButtonKind::Radio: return fmt::format("Button(Radio {{ own: {} }})", k.own);
        case ButtonKind::Frame: return "Button(Frame)";
        }
        break;
    case ControlKind::Words: return "Words";
    case ControlKind::Picture: return "Picture";
    case ControlKind::Edit: return "Edit";
    case ControlKind::List: return "List";
    case ControlKind::Slider: return "Slider";
    case ControlKind::Other: return "Other";
    }
    return "Other";
}
