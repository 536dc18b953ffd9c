// export: writes one data file as CSV or XML (see tools/export/export.h).
#include "platform/signals.h"
#include "tools/export/export.h"

int main(int argc, char** argv) {
    // A closed pipe or an exceeded file-size limit must show as a failed
    // write (message and status), not end the process without a word; an
    // interrupted run removes the output files it has not put in place.
    platform::IgnoreBrokenPipe();
    platform::IgnoreFileSizeLimit();
    platform::RemoveRegisteredFilesOnInterrupt();
    return Export::Run(argc, argv);
}
