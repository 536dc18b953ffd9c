// The table of files to remove when the process is interrupted (see
// platform/signals.h), shared by the interruption handlers of every system.
// Lock-free: a handler may read it at any moment.
#pragma once

namespace platform {

// Calls `remove` with the path of every registered file.
void ForEachRegisteredFile(void (*remove)(const char* path));

}  // namespace platform
