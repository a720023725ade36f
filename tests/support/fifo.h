// Named pipes where the runtime expects files, and a way to call what would
// wait on one for ever so that the wait fails the test instead of hanging it
// (see support/test_system.h).  Windows has no FIFOs in folders: the tests
// that make one are Linux's only (labelled linux-only).
#pragma once

#include "support/test_system.h"

using test_system::ChildEnd;
using test_system::make_fifo;
using test_system::run_in_child;
