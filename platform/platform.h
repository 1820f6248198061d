// The operating-system layer: everything the tool asks of the OS, behind one
// interface, in a header per concept: error codes (errors.h), handles
// (handle.h), this and other processes and threads (process.h), the clock
// (clock.h), directories and files (files.h), the replacement of a file
// another program reads (replace.h). Each OS has one source file
// implementing it (posix.cpp, windows.cpp), and the build picks the one for
// its target, so no caller ever needs to know which OS it runs on;
// platform.cpp holds what the two share.
//
// Every OS handle is held by a Handle, owned by one object at a time.
#pragma once

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/process.h"
#include "platform/replace.h"

namespace ovix::platform {}  // namespace ovix::platform
