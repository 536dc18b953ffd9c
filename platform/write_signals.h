// The signals by which the system would end a program that writes to a
// closed pipe or past its file-size limit. The tools turn them off at start,
// so that such a write fails like any other (an error the tool reports, with
// its exit status) instead of ending the process without a word.
//
// Thread-safety: call once at start, before any thread runs.
#pragma once

namespace platform {
void IgnoreWriteSignals();
}
