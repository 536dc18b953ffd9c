// export: writes one data file as CSV or XML (see tools/export/export.h).
#include "platform/write_signals.h"
#include "tools/export/export.h"

int main(int argc, char** argv) {
    // A closed pipe or an exceeded file-size limit must show as a failed
    // write (message and status), not end the process without a word.
    platform::IgnoreWriteSignals();
    return Export::Run(argc, argv);
}
