#include "platform/os_mutex.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// A Win32 mutex object is recursive by nature: the owning thread's waits
// succeed at once and each one needs its own release.
namespace platform {

OsMutex::OsMutex() : native_(CreateMutexA(nullptr, FALSE, nullptr)) {}
OsMutex::~OsMutex() {
    if (native_ != nullptr) CloseHandle(native_);
}
void OsMutex::lock() { WaitForSingleObject(native_, INFINITE); }
bool OsMutex::try_lock() { return WaitForSingleObject(native_, 0) == WAIT_OBJECT_0; }
void OsMutex::unlock() { ReleaseMutex(native_); }

}  // namespace platform
