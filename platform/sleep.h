// Pause of the calling thread in milliseconds, resumed after signals until the
// whole time has passed.
#pragma once

namespace platform {
void Sleep(unsigned long milliseconds);
}
