// The sort of a store's row index by key: insertion-sorted runs of 32, then a
// bottom-up merge (O(n log n), no recursion; equal keys end in an unspecified
// order). A template over the key order, so that DataFile<T> gets it with T's
// order inlined: it is the hot loop of opening a large file.
//
// Thread-safety: works only on the arrays it is given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Sorts the `n` entries of `rows` by less(a, b) on the entries' values.
template <class Less>
void SortRowIndex(std::uint32_t* rows, std::size_t n, Less less) {
    std::uint32_t* a = rows;
    constexpr std::size_t RUN = 32;
    for (std::size_t s = 0; s < n; s += RUN) {
        const std::size_t e = std::min(n, s + RUN);
        for (std::size_t i = s + 1; i < e; ++i) {
            const std::uint32_t v = a[i];
            std::size_t j = i;
            for (; j > s && less(v, a[j - 1]); --j) a[j] = a[j - 1];
            a[j] = v;
        }
    }
    if (n <= RUN) return;
    std::vector<std::uint32_t> buffer(n);
    std::uint32_t* src = a;
    std::uint32_t* dst = buffer.data();
    for (std::size_t width = RUN; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            std::size_t i = lo, j = mid, k = lo;
            if (j < hi && less(src[j], src[j - 1])) {
                while (i < mid && j < hi) dst[k++] = less(src[j], src[i]) ? src[j++] : src[i++];
            }
            std::copy(src + i, src + mid, dst + k);
            k += mid - i;
            std::copy(src + j, src + hi, dst + k);
        }
        std::swap(src, dst);
    }
    if (src != a) std::copy(src, src + n, a);
}
