// Start-up of a program of the register side: loads the host settings and
// the start-up preferences into the process-wide variables of
// core/base/globals.h and the date settings of core/base/datetime.h. It sits
// above the catalogue because the preferences are read through it.
//
// Thread-safety: none. The variables are written on the caller's thread and
// read without locks.
#pragma once

#include "core/base/globals.h"

namespace Global {

// Merges "host.a" of the current directory into HostSettings (ends the
// process with status 1 when it cannot be opened), reads the date settings
// (DateTime::Date::Init) and then the sales preferences.
void Init();
// The same for callers that must not end the process (the comm library
// inside a host program): false when "host.a" cannot be opened, and then
// nothing is loaded or read.
bool TryInit();
// Fills the sales settings of core/base/globals.h from the preferences of
// section 0.
void ReadPreferences();

}  // namespace Global
