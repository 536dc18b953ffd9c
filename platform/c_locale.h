// Number reading in the "C" locale whatever the process locale is: a point
// is the decimal separator even when the program runs under a locale with a
// comma.
// Thread-safety: affects no other thread; safe from any thread.
#pragma once

namespace platform {

// strtod in the "C" locale: the value of the longest leading number of
// `text` (0.0 when there is none); `end`, when not null, receives the first
// character not read.
double StrtodC(const char* text, char** end);

}  // namespace platform
