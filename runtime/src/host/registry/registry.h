// The emulated registry, kept in recomp-registry.txt in the game folder.
#pragma once

struct RegistryStore {
    // Filled by its subsystem; until then the part has no state.
};
