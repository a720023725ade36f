// What a shell command prints on standard output.
#pragma once

#include "support/test_system.h"

using test_system::command_output;
