// A process-local, recursive operating-system mutex: the thread that holds it
// may lock it again and must unlock it as many times. Unnamed, so it never
// guards anything against other processes.
//
// Thread-safety: that is its purpose; lock/try_lock/unlock from any thread.
// Not copyable.
#pragma once

namespace platform {

class OsMutex {
public:
    OsMutex();
    ~OsMutex();
    OsMutex(const OsMutex&) = delete;
    OsMutex& operator=(const OsMutex&) = delete;

    // Waits without a time limit.
    void lock();
    // True when the mutex was acquired at once.
    bool try_lock();
    void unlock();

private:
    void* native_;  // the operating system's mutex object
};

}  // namespace platform
