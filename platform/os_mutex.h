// A process-local, recursive operating-system mutex: the thread that holds it
// may lock it again and must unlock it as many times.
#pragma once

#include <mutex>

namespace platform {

class OsMutex {
public:
    void lock() { m_.lock(); }
    bool try_lock() { return m_.try_lock(); }
    void unlock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

}  // namespace platform
