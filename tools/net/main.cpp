// net: transfers data files to and from the registers (see tools/net/net.h).
#include "platform/signals.h"
#include "tools/net/net.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output must not end a transfer half-way, and
    // a local file that cannot grow (file-size limit) must show as a failed
    // write, reported for the node, not end the process without a word.
    platform::IgnoreBrokenPipe();
    platform::IgnoreFileSizeLimit();
    // An interrupted reception leaves no new version of the local file
    // behind; the file itself is only ever replaced whole.
    platform::RemoveRegisteredFilesOnInterrupt();
    return Net::Run(argc, argv);
}
