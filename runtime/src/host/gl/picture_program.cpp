// The picture program: one triangle, made from the vertex index alone, that
// covers the viewport with texture coordinates 0..1 across it.
#include "host/gl/gl.h"

#include <algorithm>

namespace {

// Corners (0,0), (2,0), (0,2) for vertices 0, 1, 2.  With u_turn set the
// triangle is mirrored top to bottom, so a picture stored top row first
// shows upright; without it texture row 0 is at the bottom, as in OpenGL's
// own render targets.
constexpr std::string_view PICTURE_VERTEX_SHADER = R"(#version 330 core
uniform int u_turn;
out vec2 v_at;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_at = corner;
    if (u_turn != 0) corner.y = 1.0 - corner.y;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Magenta is the 2D layers' key colour: with u_key set it lets the picture
// below show through.
constexpr std::string_view PICTURE_FRAGMENT_SHADER = R"(#version 330 core
uniform sampler2D u_picture;
uniform int u_key;
in vec2 v_at;
out vec4 o_color;
void main() {
    vec4 texel = texture(u_picture, v_at);
    if (u_key != 0 && texel.r > 0.99 && texel.g < 0.01 && texel.b > 0.99) discard;
    o_color = texel;
}
)";

void draw(const PictureProgram& program, const GlFunctions& gl, GLuint texture, bool turn, bool key) {
    gl.glUseProgram(program.program);
    gl.glUniform1i(program.turn_location, turn ? 1 : 0);
    gl.glUniform1i(program.key_location, key ? 1 : 0);
    gl.glBindVertexArray(program.vertex_array);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glColorMask(1, 1, 1, 1);
    gl.glDepthMask(0);
}

}  // namespace

std::variant<PictureProgram, std::string> present_program(const GlFunctions& gl) {
    auto linked = link_program(gl, PICTURE_VERTEX_SHADER, PICTURE_FRAGMENT_SHADER, {});
    if (auto* log = std::get_if<std::string>(&linked)) return *log;
    PictureProgram program;
    program.program = std::get<GLuint>(linked);
    gl.glGenVertexArrays(1, &program.vertex_array);
    program.turn_location = gl.glGetUniformLocation(program.program, "u_turn");
    program.key_location = gl.glGetUniformLocation(program.program, "u_key");
    return program;
}

void draw_picture(const PictureProgram& program, const GlFunctions& gl, GLuint texture, bool turn, bool key) {
    draw(program, gl, texture, turn, key);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glDisable(GL_SCISSOR_TEST);
}

void draw_keyed_rows(const PictureProgram& program, const GlFunctions& gl, GLuint texture,
                     std::optional<std::pair<GLint, GLsizei>> band) {
    draw(program, gl, texture, false, true);
    if (band) {
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(0, band->first, 32768, band->second);
    } else {
        gl.glDisable(GL_SCISSOR_TEST);
    }
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glDisable(GL_SCISSOR_TEST);
}

ViewportRect letterbox_fit(int w, int h, int aw, int ah) {
    const int64_t W = std::max(w, 1), H = std::max(h, 1);
    int64_t width = W, height = H;
    if (W * ah < H * aw) height = W * ah / aw;
    else width = H * aw / ah;
    return ViewportRect{int((w - width) / 2), int((h - height) / 2), int(width), int(height)};
}
