/*
 * Pauses the calling thread through the Win32 Sleep.
 */
#include "platform/sleep.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace platform {

void Sleep(unsigned long milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace platform
