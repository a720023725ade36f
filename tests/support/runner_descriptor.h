// The game descriptor of a test runner: a title, the runner's editions and
// their routine tables; every option, renderer, language and disc row empty.
#pragma once

#include <span>
#include <string_view>

#include "loader/descriptor.h"

inline GameDescriptor runner_descriptor(std::string_view title, std::string_view description,
                                        std::string_view default_command, std::span<const EditionFile> files,
                                        std::span<const RoutineTable> tables) {
    GameDescriptor d{};
    d.title = title;
    d.version = "test";
    d.description = description;
    d.default_command = default_command;
    d.edition_files = files;
    d.routine_tables = tables;
    d.rebuild_hint = "build the tests again";
    return d;
}
