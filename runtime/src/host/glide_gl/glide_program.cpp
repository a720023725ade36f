// The Glide program: one vertex and one fragment stage that compute Glide's
// per-pixel pipeline on 0..255 numbers (texel, chroma key, alpha unit and
// test, colour unit, fog), and the render state of a run: scissor, masks,
// depth, blending, the program's uniforms and the texture's filtering.
#include <bit>
#include <cmath>

#include "host/glide_gl/glide_gl.h"

namespace {

// Positions in 640x480 units: guest row 0 lands in OpenGL's row 0.  With w
// 1 nothing is corrected for perspective; the fragment stage divides by the
// interpolated oow, as Glide does.
constexpr std::string_view GLIDE_VERTEX_SHADER = R"(#version 330 core
in vec3 a_position;
in vec4 a_color;
in vec2 a_texture;
uniform vec2 u_texture_scale;
noperspective out vec4 v_color;
noperspective out vec2 v_texture;
noperspective out float v_oow;
void main() {
    gl_Position = vec4(a_position.x / 320.0 - 1.0, a_position.y / 240.0 - 1.0, 0.0, 1.0);
    v_color = a_color;
    v_texture = a_texture * u_texture_scale;
    v_oow = a_position.z;
}
)";

// Colour, texture coordinates and oow are interpolated linearly on screen, and multiplying
// v_texture by w = 1 / v_oow restores the perspective. Either discard leaves colour and depth
// untouched. In combine, function 7 with factor 4 mixes by texel alpha: local 100, other 200 and
// texel alpha 51 give s = 0.2 and a result of 120. In the fog table, w = 2.5 has exponent 1 and
// step 1, so it falls in entry 5, between 16/7 and 16/6, with t = 0.5625. gl_FragDepth is needed
// because the vertex stage sets z to 0 for every vertex.
constexpr std::string_view GLIDE_FRAGMENT_SHADER = R"(#version 330 core
noperspective in vec4 v_color;
noperspective in vec2 v_texture;
noperspective in float v_oow;
uniform sampler2D u_texture;
uniform int u_textured;
uniform ivec4 u_color;  // function, factor, local, other
uniform ivec4 u_alpha;
uniform int u_color_invert;
uniform int u_alpha_invert;
uniform vec4 u_constant;  // R, G, B, A on 0..255
uniform int u_chroma;
uniform vec3 u_chroma_value;
uniform int u_alpha_test;
uniform float u_alpha_reference;
uniform int u_fog_mode;
uniform vec3 u_fog_color;
uniform float u_fog_table[64];
out vec4 o_color;

// One combine unit: the factor s on 0..1, the function, the clamp to
// 0..255, the invert.
vec3 combine(ivec4 unit, int invert, vec3 local, float local_alpha, vec3 other, float other_alpha,
             float texel_alpha) {
    vec3 s;
    switch (unit.y) {
        case 0: s = vec3(0.0); break;
        case 1: s = local / 255.0; break;
        case 2: s = vec3(other_alpha / 255.0); break;
        case 3: s = vec3(local_alpha / 255.0); break;
        case 4: s = vec3(texel_alpha / 255.0); break;
        case 9: s = (255.0 - local) / 255.0; break;
        case 10: s = vec3((255.0 - other_alpha) / 255.0); break;
        case 11: s = vec3((255.0 - local_alpha) / 255.0); break;
        case 12: s = vec3((255.0 - texel_alpha) / 255.0); break;
        default: s = vec3(1.0); break;
    }
    vec3 r;
    switch (unit.x) {
        case 0: r = vec3(0.0); break;
        case 2: r = vec3(local_alpha); break;
        case 3: r = other * s; break;
        case 4: r = other * s + local; break;
        case 5: r = other * s + local_alpha; break;
        case 6: r = (other - local) * s; break;
        case 7: r = (other - local) * s + local; break;
        case 8: r = (other - local) * s + local_alpha; break;
        case 9: r = -local * s; break;
        case 16: r = local - local * s; break;
        case 17: r = local_alpha - local * s; break;
        default: r = local; break;
    }
    r = clamp(r, 0.0, 255.0);
    return invert != 0 ? 255.0 - r : r;
}

bool passes(int function, float value, float reference) {
    switch (function) {
        case 0: return false;
        case 1: return value < reference;
        case 2: return value == reference;
        case 3: return value <= reference;
        case 4: return value > reference;
        case 5: return value != reference;
        case 6: return value >= reference;
    }
    return true;
}

// The w of fog-table entry i: 2^(3 + i / 4) / (8 - i % 4).
float fog_w(int i) { return intBitsToFloat((130 + i / 4) << 23) / float(8 - i % 4); }

// The fog table at w: four entries for every power of two of w from 1,
// interpolated.
float fog_table_value(float w) {
    int bits = floatBitsToInt(max(w, 1.0));
    int e = ((bits >> 23) & 255) - 127;
    float m = intBitsToFloat((bits & 0x007FFFFF) | 0x3F800000);
    int step = int(m >= 8.0 / 7.0) + int(m >= 8.0 / 6.0) + int(m >= 8.0 / 5.0);
    int i = min(4 * max(e, 0) + step, 62);
    float near = fog_w(i), far = fog_w(i + 1);
    float t = clamp((w - near) / (far - near), 0.0, 1.0);
    return u_fog_table[i] + (u_fog_table[i + 1] - u_fog_table[i]) * t;
}

void main() {
    float w = 1.0 / v_oow;
    vec4 texel = vec4(255.0);
    if (u_textured != 0) texel = texture(u_texture, v_texture * w) * 255.0;
    if (u_chroma != 0 && floor(texel.rgb + 0.5) == u_chroma_value) discard;

    float alpha_local = u_alpha.z == 1 ? u_constant.a : v_color.a;
    float alpha_other = u_alpha.w == 1 ? texel.a : (u_alpha.w == 2 ? u_constant.a : v_color.a);
    float alpha = combine(u_alpha, u_alpha_invert, vec3(alpha_local), alpha_local, vec3(alpha_other), alpha_other,
                          texel.a).x;
    if (!passes(u_alpha_test, alpha, u_alpha_reference)) discard;

    vec4 local = u_color.z == 1 ? u_constant : v_color;
    vec4 other = u_color.w == 1 ? texel : (u_color.w == 2 ? u_constant : v_color);
    vec3 colour = combine(u_color, u_color_invert, local.rgb, local.a, other.rgb, other.a, texel.a);

    int fog = u_fog_mode & 3;
    float f = 0.0;
    if (fog == 1) f = v_color.a / 255.0;
    else if (fog == 2) f = fog_table_value(w) / 255.0;
    if (f > 0.0) colour = colour + (u_fog_color - colour) * f;

    o_color = vec4(colour, alpha) / 255.0;
    gl_FragDepth = clamp(v_oow, 0.0, 1.0);
}
)";

// Gives one byte of a packed colour as 0..255, without dividing by 255, because that is the range
// the fragment stage works in.
float channel(uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 255); }

// The settings are unsigned while the shader's uniforms are signed, so the bits are passed on
// unchanged.
GLint as_int(uint32_t v) { return std::bit_cast<GLint>(v); }

}  // namespace

std::string_view glide_vertex_shader() { return GLIDE_VERTEX_SHADER; }
std::string_view glide_fragment_shader() { return GLIDE_FRAGMENT_SHADER; }

void GlideGl::look_up_uniforms() {
    // A uniform the linker dropped as unused gives -1, and the glUniform calls ignore that
    // location.
    auto at = [&](const char* name) { return gl_.glGetUniformLocation(program_, name); };
    // The fields are filled by position, so this order must match the declaration order in
    // Uniforms. A swapped pair would still compile and send values to the wrong uniform.
    u_ = Uniforms{at("u_texture_scale"), at("u_textured"),   at("u_color"),      at("u_alpha"),
                  at("u_color_invert"),  at("u_alpha_invert"), at("u_constant"),  at("u_chroma"),
                  at("u_chroma_value"),  at("u_alpha_test"),  at("u_alpha_reference"), at("u_fog_mode"),
                  at("u_fog_color"),     at("u_fog_table"),   at("u_texture")};
}

// Sets the whole state a run depends on, since an earlier run, clear, blit or 2D layer may have
// left something else. program_ must be in use when this is called, because the glUniform calls
// act on the current program.
void GlideGl::set_run_state(const GlideRenderState& state) {
    const GlideSettings& st = state.settings;
    const GlRect scissor = gl_scissor(st.clip, scale_);
    // Stays on after the run. clear_buffers and blit turn it off for themselves.
    gl_.glEnable(GL_SCISSOR_TEST);
    gl_.glScissor(scissor.x, scissor.y, scissor.width, scissor.height);

    const GLboolean colour = st.colour_mask ? 1 : 0;
    // One Glide flag covers all four channels, so with the mask off a run can still write depth
    // but no colour.
    gl_.glColorMask(colour, colour, colour, colour);

    if (st.depth_mode != 0) {
        gl_.glEnable(GL_DEPTH_TEST);
        gl_.glDepthFunc(gl_depth_function(st.depth_function));
        gl_.glDepthMask(st.depth_mask ? 1 : 0);
    } else if (st.depth_mask) {
        // OpenGL writes no depth while the depth test is off. Writing without comparing therefore
        // needs the test on with a function that passes everything.
        gl_.glEnable(GL_DEPTH_TEST);
        gl_.glDepthFunc(GL_ALWAYS);
        gl_.glDepthMask(1);
    } else {
        // Neither comparing nor writing. The closed depth mask also holds for a later glClear, so
        // clear_buffers opens it again.
        gl_.glDisable(GL_DEPTH_TEST);
        gl_.glDepthMask(0);
    }

    if (st.blend.plain_write()) {
        gl_.glDisable(GL_BLEND);
    } else {
        gl_.glEnable(GL_BLEND);
        gl_.glBlendFunc(gl_source_factor(st.blend.source), gl_destination_factor(st.blend.destination));
    }

    const CombineUnit &c = st.colour, &a = st.alpha;
    // The order function, factor, local, other is the one the shader reads as x, y, z, w.
    gl_.glUniform4i(u_.color, as_int(c.function), as_int(c.factor), as_int(c.local), as_int(c.other));
    gl_.glUniform4i(u_.alpha, as_int(a.function), as_int(a.factor), as_int(a.local), as_int(a.other));
    gl_.glUniform1i(u_.color_invert, c.invert ? 1 : 0);
    gl_.glUniform1i(u_.alpha_invert, a.invert ? 1 : 0);
    const uint32_t k = st.constant_colour;
    // The colour is packed with alpha in its top byte, while the shader takes R, G, B, A:
    // 0x80FF4000 is sent as 255, 64, 0, 128.
    gl_.glUniform4f(u_.constant, channel(k, 16), channel(k, 8), channel(k, 0), channel(k, 24));
    gl_.glUniform1i(u_.chroma, st.chroma_mode ? 1 : 0);
    // Sent as whole numbers, because the shader rounds the texel to whole numbers and compares for
    // equality. The top byte takes no part.
    gl_.glUniform3f(u_.chroma_value, channel(st.chroma_value, 16), channel(st.chroma_value, 8),
                    channel(st.chroma_value, 0));
    gl_.glUniform1i(u_.alpha_test, as_int(st.alpha_function));
    gl_.glUniform1f(u_.alpha_reference, st.alpha_reference);
    // The low two bits choose where the fog amount comes from: 1 the vertex alpha, 2 the fog
    // table, 0 and 3 no fog.
    gl_.glUniform1i(u_.fog_mode, as_int(st.fog_mode & 3));
    gl_.glUniform3f(u_.fog_color, channel(st.fog_colour, 16), channel(st.fog_colour, 8), channel(st.fog_colour, 0));
    // The table is read only in mode 2, so other runs skip the upload and leave the old entries in
    // place.
    if ((st.fog_mode & 3) == 2) {
        float table[64];
        // glUniform1fv reads floats, so the entries are converted here. They aren't divided by
        // 255, since the shader does that after interpolating.
        for (int i = 0; i < 64; ++i) table[i] = st.fog_table[i];
        gl_.glUniform1fv(u_.fog_table, 64, table);
    }

    // A texture without a usable level counts as none: u_textured becomes 0 and the shader works
    // with a texel of 255 in all four channels.
    const GLuint texture = state.texture && usable_levels(*state.texture) > 0 ? texture_for(state.texture) : 0;
    gl_.glUniform1i(u_.textured, texture != 0 ? 1 : 0);
    // The rest concerns the bound texture. An old texture scale may stay in the uniform, since an
    // untextured run doesn't sample.
    if (texture == 0) return;
    gl_.glBindTexture(GL_TEXTURE_2D, texture);
    // OpenGL keeps filter and wrap settings in the texture object, so a texture used by runs with
    // different settings has to be set again for each.
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, st.bilinear ? GL_LINEAR : GL_NEAREST);
    // Bilinear runs also blend between the two closest mipmap levels; the others take one texel
    // from the closest level.
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        st.bilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, st.s_clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, st.t_clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    // Maps 256 coordinate units, times the texture's own scale, to the 0..1 range that OpenGL
    // samples. With s_scale 1, an s of 128 after the perspective division gives 0.5, the middle of
    // the texture.
    gl_.glUniform2f(u_.texture_scale, 1.0f / (256.0f * state.texture->s_scale),
                    1.0f / (256.0f * state.texture->t_scale));
}
