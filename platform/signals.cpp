#include "platform/signals.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/registered_files.h"

namespace platform {

namespace {

// A handful of files at a time is all any run keeps (the export's two
// outputs, the import's data file, a backup copy).
constexpr int kSlots = 8;
enum SlotState : int { FREE, FILLING, READY };
std::atomic<int> state[kSlots];
char paths[kSlots][PATH_MAX];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

}  // namespace

int RegisterFile(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = FREE;
        if (state[i].compare_exchange_strong(expected, FILLING)) {
            std::strcpy(paths[i], path);
            state[i].store(READY);
            return i;
        }
    }
    return -1;
}

void UnregisterFile(int slot) {
    if (slot >= 0 && slot < kSlots) state[slot].store(FREE);
}

void ForEachRegisteredFile(void (*remove)(const char* path)) {
    for (int i = 0; i < kSlots; ++i)
        if (state[i].load() == READY) remove(paths[i]);
}

}  // namespace platform
