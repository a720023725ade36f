// The process environment as text.  Variables are read on any thread but set
// only on the main thread before the game thread starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The variable's value when it is set and holds valid UTF-8; none otherwise.
std::optional<std::string> env_text(const char* name);
// Whether the variable is set, with any value (an empty one too).
bool env_is_set(const char* name);
// Sets (or replaces) the variable.
void env_set(const char* name, std::string_view value);

bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence at bytes[i] (1 for ASCII), or
// 0 when none starts there (overlong forms and surrogates aren't).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

// The arguments the process was started with, after the program's name.
// One the system's text can't say in UTF-8 (a lone surrogate of Windows'
// UTF-16) is bytes that aren't valid UTF-8, as Linux's invalid bytes are.
std::vector<std::string> process_arguments();
// main's arguments after the program's name, as UTF-8: where the system's
// own text of them is wider than main's bytes (Windows), that text, as long
// as argv holds this process's arguments.
std::vector<std::string> utf8_arguments(int argc, char** argv);
// The file of the running program, when the system can say.
std::optional<std::filesystem::path> running_executable();
