#include "host/dplay/dplay.h"

#include "host/mod/imports.h"

namespace {

constexpr uint32_t E_FAIL = 0x80004005u;
// The program was not started by a lobby.
constexpr uint32_t DPERR_NOTLOBBIED = 0x8877042Eu;


// AddRef, Release, EnumAddressTypes (enumerates nothing) and
// GetConnectionSettings.
constexpr ComMethodRow LOBBY_ROWS[] = {
    {0x04, 1, fixed_answer<1, 1>},
    {0x08, 1, fixed_answer<0, 1>},
    {0x18, 5, fixed_answer<0, 5>},
    {0x20, 4, fixed_answer<DPERR_NOTLOBBIED, 4>},
};

// DirectPlayLobbyCreateA(guid, out lobby, outer, data, size): every call
// builds a vtable of its own.
void create_lobby(GuestContext& c) {
    const uint32_t vtable = make_com_vtable(c, "IDirectPlayLobby", 16, LOBBY_ROWS);
    store_u32(c, stack_arg(c, 2), new_guest_object(c, vtable));
    hle_return(c, 0, 5);
}

}  // namespace

HleHandler resolve_dplayx(std::string_view function) {
    if (function == "#1") return fixed_answer<E_FAIL, 3>;  // DirectPlayCreate
    if (function == "#2") return fixed_answer<E_FAIL, 2>;  // DirectPlayEnumerateA
    if (function == "#4") return create_lobby;
    return nullptr;
}
