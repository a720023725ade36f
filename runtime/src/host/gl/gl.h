// OpenGL 3.3 core as the runtime reaches it: a table of entry points loaded
// by name (nothing links an OpenGL library), the small routines that build
// shaders, programs and textures on it, and the picture program, which draws
// one texture over the whole viewport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

using GLenum = uint32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLuint = uint32_t;
using GLfloat = float;
using GLdouble = double;
using GLchar = char;
using GLubyte = uint8_t;
using GLsizeiptr = std::ptrdiff_t;

inline constexpr GLenum GL_TRIANGLES = 0x0004;
inline constexpr GLenum GL_ONE = 1;
inline constexpr GLenum GL_SRC_ALPHA = 0x0302;
inline constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
inline constexpr GLenum GL_DEPTH_TEST = 0x0B71;
inline constexpr GLenum GL_BLEND = 0x0BE2;
inline constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
inline constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
inline constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_RGB = 0x1907;
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLenum GL_RENDERER = 0x1F01;
inline constexpr GLenum GL_VERSION = 0x1F02;
inline constexpr GLenum GL_NEAREST = 0x2600;
inline constexpr GLenum GL_LINEAR = 0x2601;
inline constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
inline constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000;
inline constexpr GLenum GL_RGB8 = 0x8051;
inline constexpr GLenum GL_RGBA8 = 0x8058;
inline constexpr GLenum GL_BGRA = 0x80E1;
inline constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
inline constexpr GLenum GL_TEXTURE_MAX_LEVEL = 0x813D;
inline constexpr GLenum GL_UNSIGNED_SHORT_5_6_5 = 0x8363;
inline constexpr GLenum GL_TEXTURE0 = 0x84C0;
inline constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
inline constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
inline constexpr GLenum GL_LINK_STATUS = 0x8B82;
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;

// Render targets, depth, blending and mipmaps, for the Glide renderer.
inline constexpr GLenum GL_ZERO = 0;
inline constexpr GLenum GL_DEPTH_BUFFER_BIT = 0x0100;
inline constexpr GLenum GL_NEVER = 0x0200;
inline constexpr GLenum GL_LESS = 0x0201;
inline constexpr GLenum GL_EQUAL = 0x0202;
inline constexpr GLenum GL_LEQUAL = 0x0203;
inline constexpr GLenum GL_GREATER = 0x0204;
inline constexpr GLenum GL_NOTEQUAL = 0x0205;
inline constexpr GLenum GL_GEQUAL = 0x0206;
inline constexpr GLenum GL_ALWAYS = 0x0207;
inline constexpr GLenum GL_SRC_COLOR = 0x0300;
inline constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
inline constexpr GLenum GL_DST_COLOR = 0x0306;
inline constexpr GLenum GL_ONE_MINUS_DST_COLOR = 0x0307;
inline constexpr GLenum GL_FLOAT = 0x1406;
inline constexpr GLenum GL_DEPTH_COMPONENT = 0x1902;
inline constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
inline constexpr GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
inline constexpr GLenum GL_REPEAT = 0x2901;
inline constexpr GLenum GL_TEXTURE_LOD_BIAS = 0x8501;
inline constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
inline constexpr GLenum GL_STREAM_DRAW = 0x88E0;
inline constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
inline constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
inline constexpr GLenum GL_DEPTH_COMPONENT32F = 0x8CAC;
inline constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
inline constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLenum GL_DEPTH_ATTACHMENT = 0x8D00;

// The 56 entry points, in loading order: (result, name, parameters).
#define RECOMP_GL_FUNCTIONS(X)                                                                                     \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                         \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                          \
    X(void, glEnable, (GLenum capability))                                                                         \
    X(void, glDisable, (GLenum capability))                                                                        \
    X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                               \
    X(void, glClearDepth, (GLdouble depth))                                                                        \
    X(void, glClear, (GLbitfield mask))                                                                            \
    X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))                        \
    X(void, glDepthMask, (GLboolean flag))                                                                         \
    X(void, glDepthFunc, (GLenum function))                                                                        \
    X(void, glBlendFunc, (GLenum source, GLenum destination))                                                      \
    X(void, glGenTextures, (GLsizei count, GLuint * textures))                                                     \
    X(void, glDeleteTextures, (GLsizei count, const GLuint* textures))                                             \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                                        \
    X(void, glActiveTexture, (GLenum unit))                                                                        \
    X(void, glTexImage2D,                                                                                          \
      (GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,             \
       GLenum format, GLenum type, const void* pixels))                                                            \
    X(void, glTexSubImage2D,                                                                                       \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,    \
       const void* pixels))                                                                                        \
    X(void, glTexParameteri, (GLenum target, GLenum name, GLint value))                                            \
    X(void, glTexParameterf, (GLenum target, GLenum name, GLfloat value))                                          \
    X(void, glPixelStorei, (GLenum name, GLint value))                                                             \
    X(void, glReadPixels,                                                                                          \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels))                 \
    X(void, glGenFramebuffers, (GLsizei count, GLuint * framebuffers))                                             \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                                \
    X(void, glFramebufferTexture2D,                                                                                \
      (GLenum target, GLenum attachment, GLenum texture_target, GLuint texture, GLint level))                      \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                                           \
    X(void, glBlitFramebuffer,                                                                                     \
      (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,    \
       GLenum filter))                                                                                             \
    X(GLuint, glCreateShader, (GLenum kind))                                                                       \
    X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* sources, const GLint* lengths))     \
    X(void, glCompileShader, (GLuint shader))                                                                      \
    X(void, glGetShaderiv, (GLuint shader, GLenum name, GLint * value))                                            \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log))                     \
    X(GLuint, glCreateProgram, ())                                                                                 \
    X(void, glAttachShader, (GLuint program, GLuint shader))                                                       \
    X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name))                              \
    X(void, glLinkProgram, (GLuint program))                                                                       \
    X(void, glGetProgramiv, (GLuint program, GLenum name, GLint * value))                                          \
    X(void, glGetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log))                   \
    X(void, glUseProgram, (GLuint program))                                                                        \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name))                                           \
    X(void, glUniform1i, (GLint location, GLint value))                                                            \
    X(void, glUniform1f, (GLint location, GLfloat value))                                                          \
    X(void, glUniform2f, (GLint location, GLfloat x, GLfloat y))                                                   \
    X(void, glUniform3f, (GLint location, GLfloat x, GLfloat y, GLfloat z))                                        \
    X(void, glUniform4f, (GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w))                             \
    X(void, glUniform4i, (GLint location, GLint x, GLint y, GLint z, GLint w))                                     \
    X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* values))                                  \
    X(void, glGenVertexArrays, (GLsizei count, GLuint * arrays))                                                   \
    X(void, glBindVertexArray, (GLuint array))                                                                     \
    X(void, glGenBuffers, (GLsizei count, GLuint * buffers))                                                       \
    X(void, glBindBuffer, (GLenum target, GLuint buffer))                                                          \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                        \
    X(void, glEnableVertexAttribArray, (GLuint index))                                                             \
    X(void, glVertexAttribPointer,                                                                                 \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* offset))           \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                                               \
    X(const GLubyte*, glGetString, (GLenum name))                                                                  \
    X(GLenum, glGetError, ())

struct GlFunctions {
#define RECOMP_GL_MEMBER(result, name, parameters) result(*name) parameters = nullptr;
    RECOMP_GL_FUNCTIONS(RECOMP_GL_MEMBER)
#undef RECOMP_GL_MEMBER
};

// Finds an entry point by name (SDL_GL_GetProcAddress's form).
using GlLookup = void (*(*)(const char* name))();

// The whole table, or none when an entry point is missing: then "this OpenGL
// has no {name}" is on standard error and no later name was asked for.
std::optional<GlFunctions> load_gl_functions(GlLookup lookup);

// Text from the driver: bytes that aren't valid UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// glGetString's text; empty when the driver gives none.
std::string gl_string(const GlFunctions& gl, GLenum name);

// A compiled shader, or the compiler's log.
std::variant<GLuint, std::string> compile_shader(const GlFunctions& gl, GLenum kind, std::string_view source);
// A linked program, or the log of the step that failed; attribute i is bound
// to location i before linking.
std::variant<GLuint, std::string> link_program(const GlFunctions& gl, std::string_view vertex_source,
                                               std::string_view fragment_source,
                                               std::initializer_list<const char*> attributes);
// A new texture with that filter, edge clamping and no mipmaps, left bound.
GLuint create_texture(const GlFunctions& gl, GLenum filter);

struct PictureProgram {
    GLuint program = 0;
    GLint turn_location = -1;  // u_turn: texture row 0 at the top
    GLint key_location = -1;   // u_key: magenta is discarded
    GLuint vertex_array = 0;
};

std::variant<PictureProgram, std::string> present_program(const GlFunctions& gl);
// Draws the texture over the viewport; the caller sets viewport, frame
// buffer and blending.
void draw_picture(const PictureProgram& program, const GlFunctions& gl, GLuint texture, bool turn, bool key);
// Keyed drawing of OpenGL's own render targets (row 0 at the bottom), only
// inside the band of rows (first row, height) when one is given.
void draw_keyed_rows(const PictureProgram& program, const GlFunctions& gl, GLuint texture,
                     std::optional<std::pair<GLint, GLsizei>> band);

struct ViewportRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewportRect&) const = default;
};
// The largest rectangle of the aspect aw:ah centred in a w x h area.
ViewportRect letterbox_fit(int w, int h, int aw, int ah);
