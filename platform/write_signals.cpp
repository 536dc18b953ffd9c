/*
 * Ignores SIGPIPE and SIGXFSZ where the platform defines them.
 */
#include "platform/write_signals.h"

#include <csignal>

namespace platform {

void IgnoreWriteSignals() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace platform
