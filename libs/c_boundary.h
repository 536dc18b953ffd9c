// The C boundary of the shared libraries for host programs (zelbrin_file,
// zelbrin_comm): what every exported function needs so that nothing of C++
// crosses into a host's C frames and nothing is written past a host's buffer.
//
// - Guarded runs the body of an export and turns any exception into the
//   export's failure result (or into nothing, for a void export).
// - CopyOut copies a text into a host buffer of a given length, cut to fit
//   and always terminated.
// - ToResult clamps an unsigned count to the int32_t results of the exports.
//
// The build side is zelbrin_shared_library (cmake/ZelbrinBuild.cmake): hidden
// visibility and an exact export list.
//
// Thread-safety: pure functions; no shared state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace CBoundary {

// Runs body and gives its result, or `failure` if anything is thrown.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Runs body; anything thrown is dropped.
template <typename Body>
void Guarded(Body body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// Copies at most length - 1 bytes of text into buffer and fills the rest of
// its `length` bytes with NUL, so the last byte is always the terminator. The
// caller has checked buffer (not null) and length (at least 1).
inline void CopyOut(std::string_view text, char* buffer, std::int32_t length) {
    const auto size = static_cast<std::size_t>(length);
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    std::memset(buffer + n, 0, size - n);
}

// `value`, or INT32_MAX when it does not fit.
inline std::int32_t ToResult(unsigned value) {
    return static_cast<std::int32_t>(
        std::min<unsigned>(value, static_cast<unsigned>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace CBoundary
