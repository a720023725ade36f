// Seam until the OpenGL renderer lands: no game window offers an OpenGL
// context to Glide yet, so the processor draws, silently.
#include "host/glide/renderer.h"

GlRendererChoice open_gl_renderer(GuestContext&, unsigned) { return std::monostate{}; }
