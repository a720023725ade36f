// A program of our own laid out in guest memory the way the 3dfx editions
// reach Glide: a run of call slots, each a 5-byte call of one gate routine,
// and a table of pointers to the Glide names in capitals, in slot order,
// beginning with "_GRAADRAWLINE@8".  A call through a slot runs as the
// translated slot does: it pushes its own return address and enters the gate.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/guest_context.h"
#include "glide/glide_gate.h"
#include "host/mod/guest_strings.h"

// The names of a table as the game keeps it: the 50 in capitals, some that
// only the stubs answer, in an order of our own.
inline std::vector<std::string> glide_table_names() {
    return {"_GRAADRAWLINE@8",         "_GRSSTQUERYHARDWARE@4",    "_GRSSTQUERYBOARDS@4",
            "_GRSSTWINOPEN@28",        "_GRSSTSCREENWIDTH@0",      "_GRSSTSCREENHEIGHT@0",
            "_GRLFBLOCK@24",           "_GRLFBUNLOCK@8",           "_GRBUFFERCLEAR@12",
            "_GRBUFFERSWAP@4",         "_GUCOLORCOMBINEFUNCTION@4", "_GUFOGGENERATELINEAR@12",
            "_GUTEXALLOCATEMEMORY@60", "_GUTEXDOWNLOADMIPMAP@12",  "_GUTEXSOURCE@4",
            "_GUTEXMEMRESET@0",        "_GUTEXMEMQUERYAVAIL@4",    "_GRTEXMINADDRESS@4",
            "_GRTEXMAXADDRESS@4",      "_GRTEXTEXTUREMEMREQUIRED@8", "_GRTEXCALCMEMREQUIRED@16",
            "_GRTEXDOWNLOADMIPMAP@16", "_GRTEXDOWNLOADTABLE@12",   "_GRTEXSOURCE@16",
            "_GRTEXFILTERMODE@12",     "_GRTEXCLAMPMODE@12",       "_GRCOLORCOMBINE@20",
            "_GRALPHACOMBINE@20",      "_GRALPHABLENDFUNCTION@16", "_GRALPHATESTFUNCTION@4",
            "_GRALPHATESTREFERENCEVALUE@4", "_GRCHROMAKEYMODE@4",  "_GRCHROMAKEYVALUE@4",
            "_GRCONSTANTCOLORVALUE@4", "_GRCULLMODE@4",            "_GRDEPTHBUFFERMODE@4",
            "_GRDEPTHBUFFERFUNCTION@4", "_GRDEPTHMASK@4",          "_GRCOLORMASK@8",
            "_GRFOGMODE@4",            "_GRFOGCOLORVALUE@4",       "_GRFOGTABLE@4",
            "_GRCLIPWINDOW@16",        "_GRDRAWTRIANGLE@12",       "_GRAADRAWTRIANGLE@24",
            "_GRDRAWPOLYGONVERTEXLIST@8", "_GRDRAWPLANARPOLYGONVERTEXLIST@8", "_GRAADRAWPOLYGONVERTEXLIST@8",
            "_GRDRAWPOLYGON@12",       "_GRDRAWPLANARPOLYGON@12",  "_GRAADRAWPOLYGON@12",
            "_GRGLIDEINIT@0",          "_GRGLIDESHUTDOWN@0",       "_GRSSTWINCLOSE@0"};
}

class GlideProgram {
public:
    // Lays the program out in the 16 MiB window at `window`, its gate at
    // window + gate_offset.  Nothing else of the window is written.
    GlideProgram(GuestContext& c, uint32_t window, std::vector<std::string> names, uint32_t gate_offset = 0x1000)
        : c_(c), window_(window), gate_(window + gate_offset), names_(std::move(names)) {
        slots_ = window + 0x2000;
        table_ = window + 0x8000;
        uint32_t text = window + 0x9000;
        for (uint32_t i = 0; i < names_.size(); ++i) {
            const uint32_t slot = slots_ + 5 * i;
            store_u8(c, slot, 0xE8);
            store_u32(c, slot + 1, gate_ - (slot + 5));
            write_guest_str(c, text, names_[i]);
            store_u32(c, table_ + 4 * i, text);
            text += static_cast<uint32_t>(names_[i].size()) + 1;
        }
    }

    uint32_t gate() const { return gate_; }
    uint32_t table() const { return table_; }
    uint32_t slot(std::string_view name) const {
        for (uint32_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return slots_ + 5 * i;
        throw std::invalid_argument("no slot for " + std::string(name));
    }
    uint32_t slot_index(uint32_t i) const { return slots_ + 5 * i; }

    // The game's call into a slot: arguments pushed last first, its return
    // address, then the slot's own call of the gate.  Gives EAX; the Glide
    // service must have returned to the game with its arguments removed.
    uint32_t call(uint32_t slot, std::initializer_list<uint32_t> args) {
        const uint32_t esp = c_.esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) guest_push(c_, *it);
        guest_push(c_, kGameReturn);
        guest_push(c_, slot + 5);
        glide_gate(c_, gate_);
        if (c_.next_eip != kGameReturn) throw std::runtime_error("the Glide call didn't return to the game");
        removed_ = (c_.esp - (esp - 4 * static_cast<uint32_t>(args.size()))) / 4;
        c_.esp = esp;
        return c_.eax;
    }
    uint32_t call(std::string_view name, std::initializer_list<uint32_t> args = {}) {
        return call(slot(name), args);
    }
    // The argument words the last call's service removed.
    uint32_t removed() const { return removed_; }
    static constexpr uint32_t kGameReturn = 0x00402468;

private:
    GuestContext& c_;
    uint32_t window_, gate_, slots_ = 0, table_ = 0, removed_ = 0;
    std::vector<std::string> names_;
};
