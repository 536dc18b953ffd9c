// import: builds a data file from CSV or XML (see tools/import/import.h).
#include <csignal>

#include "tools/import/import.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file grown past the size limit must show as a failed write, so the
    // temporary file is removed and the failure reported, instead of ending
    // the process on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return Import::Run(argc, argv);
}
