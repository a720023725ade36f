// The game this program runs.
#pragma once

#include "loader/descriptor.h"

extern const GameDescriptor skyrend_descriptor;
