// Mutex: the lock each record store owns. An unnamed operating-system mutex,
// private to the process and recursive: the thread that holds it may Enter
// again and must Leave once per Enter. Waiting is unbounded. It does not guard
// a file against other processes.
//
// Thread-safety: that is its purpose; Enter/TryEnter/Leave may be called from
// any thread. Not copyable.
#pragma once

#include "platform/os_mutex.h"

class Mutex {
public:
    // The name is accepted for the interface's sake; every mutex is unnamed.
    explicit Mutex(const char* name = nullptr);
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Enter();
    // True when the mutex was acquired at once.
    bool TryEnter();
    void Leave();

    static void Init();

private:
    platform::OsMutex handle;
};
