// import: builds a data file from CSV or XML (see tools/import/import.h).
#include "platform/signals.h"
#include "tools/import/import.h"

int main(int argc, char** argv) {
    // A file grown past the size limit must show as a failed write, so the
    // temporary file is removed and the failure reported, instead of ending
    // the process on the spot; an interrupted run removes it too.
    platform::IgnoreFileSizeLimit();
    platform::RemoveRegisteredFilesOnInterrupt();
    return Import::Run(argc, argv);
}
