#include "host/gl/gl.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

std::optional<GlFunctions> load_gl_functions(GlLookup lookup) {
    GlFunctions gl;
#define RECOMP_GL_LOAD(result, name, parameters)                                       \
    gl.name = reinterpret_cast<decltype(gl.name)>(lookup(#name));                      \
    if (gl.name == nullptr) {                                                          \
        fmt::print(stderr, "this OpenGL has no {}\n", #name);                          \
        std::fflush(stderr);                                                           \
        return std::nullopt;                                                           \
    }
    RECOMP_GL_FUNCTIONS(RECOMP_GL_LOAD)
#undef RECOMP_GL_LOAD
    return gl;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= bytes.size();
        uint32_t code = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; valid && k < length; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) valid = false;
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string gl_string(const GlFunctions& gl, GLenum name) {
    const GLubyte* text = gl.glGetString(name);
    if (text == nullptr) return {};
    return lossy_utf8(reinterpret_cast<const char*>(text));
}

namespace {

// A shader's or program's log: what the driver wrote into 2,048 bytes.
std::string info_log(void (*get_log)(GLuint, GLsizei, GLsizei*, GLchar*), GLuint id) {
    std::vector<GLchar> buffer(2048, 0);
    GLsizei written = 0;
    get_log(id, GLsizei(buffer.size()), &written, buffer.data());
    size_t n = written < 0 ? 0 : std::min<size_t>(size_t(written), buffer.size());
    return lossy_utf8(std::string_view(buffer.data(), n));
}

}  // namespace

std::variant<GLuint, std::string> compile_shader(const GlFunctions& gl, GLenum kind, std::string_view source) {
    GLuint shader = gl.glCreateShader(kind);
    const GLchar* text = source.data();
    const auto length = GLint(source.size());
    gl.glShaderSource(shader, 1, &text, &length);
    gl.glCompileShader(shader);
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 0) return shader;
    return info_log(gl.glGetShaderInfoLog, shader);
}

std::variant<GLuint, std::string> link_program(const GlFunctions& gl, std::string_view vertex_source,
                                               std::string_view fragment_source,
                                               std::initializer_list<const char*> attributes) {
    GLuint program = gl.glCreateProgram();
    auto vertex = compile_shader(gl, GL_VERTEX_SHADER, vertex_source);
    if (auto* log = std::get_if<std::string>(&vertex)) return *log;
    gl.glAttachShader(program, std::get<GLuint>(vertex));
    auto fragment = compile_shader(gl, GL_FRAGMENT_SHADER, fragment_source);
    if (auto* log = std::get_if<std::string>(&fragment)) return *log;
    gl.glAttachShader(program, std::get<GLuint>(fragment));
    GLuint index = 0;
    for (const char* name : attributes) gl.glBindAttribLocation(program, index++, name);
    gl.glLinkProgram(program);
    GLint status = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 0) return program;
    return info_log(gl.glGetProgramInfoLog, program);
}

GLuint create_texture(const GlFunctions& gl, GLenum filter) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return texture;
}
