/*
 * Backs OsMutex with a heap-allocated std::recursive_mutex held through the opaque native_
 * pointer. The constructor creates it, the destructor deletes it, and each call forwards to it.
 */
#include "platform/os_mutex.h"

#include <mutex>

namespace platform {
namespace {
std::recursive_mutex& Native(void* p) { return *static_cast<std::recursive_mutex*>(p); }
}  // namespace

OsMutex::OsMutex() : native_(new std::recursive_mutex) {}
OsMutex::~OsMutex() { delete static_cast<std::recursive_mutex*>(native_); }
void OsMutex::lock() { Native(native_).lock(); }
bool OsMutex::try_lock() { return Native(native_).try_lock(); }
void OsMutex::unlock() { Native(native_).unlock(); }

}  // namespace platform
