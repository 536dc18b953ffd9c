#include "platform/console.h"

namespace platform {

// A Windows console shows the OEM code page: the tools' CP850 bytes go out
// as they are, whatever locale variables the environment holds.
bool ConsoleIsUtf8() { return false; }

}  // namespace platform
