// Parts of the layer still to come answer nothing yet.
#include "sys/sdl3_layer.h"

namespace sdl3_layer {
std::span<const SymbolRow> video_rows() { return {}; }
std::span<const SymbolRow> render_rows() { return {}; }
std::span<const SymbolRow> event_rows() { return {}; }
std::span<const SymbolRow> dialog_rows() { return {}; }
sdl2::Window* unwrap(SDL_Window* window) { return reinterpret_cast<LayerWindow*>(window)->window; }
}  // namespace sdl3_layer
