// The C++ part of the C host program built with HOST_HOOKS
// (zelbrin_comm_cxx_host): faults that a host written in C++ brings into the
// library's calls.
//
// - HostThrow throws a C++ exception; called from the host's message
//   callback, it leaves the callback into the library's frames, as a C++
//   host's callback that throws does.
// - HostFailAllocations makes every allocation through operator new fail
//   with std::bad_alloc while it is on. The library's references to operator
//   new bind to this program's definitions (the executable comes first in
//   the dynamic linker's search), so its allocations fail too, as when memory
//   runs out.
//
// Thread-safety: the host is single-threaded; the switch is a plain flag.
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

bool failAllocations = false;

void* Allocate(std::size_t size) {
    if (failAllocations) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

extern "C" void HostThrow(const char* kind) {
    const std::string_view what = kind;
    if (what == "bad_alloc") throw std::bad_alloc();
    if (what == "system_error") throw std::system_error(std::make_error_code(std::errc::io_error), "host");
    if (what == "runtime_error") throw std::runtime_error("host");
    throw 7;
}

extern "C" void HostFailAllocations(int on) { failAllocations = on != 0; }

// Every replaceable form that allocates, so that no block comes from one
// allocator and goes back to another.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
