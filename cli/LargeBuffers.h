// Large buffers of the image readers, each filled once from start to end (a
// file's bytes, an image's pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cli {

// Room for `size` bytes in all, the new part in transparent huge pages where
// the system offers them: a 24-megapixel image takes about 17,000 page faults
// in 4 KiB pages (some 50 ms here) and 36 in 2 MiB ones. A hint: nothing
// changes where it is not taken.
inline void reserveForFilling(std::vector<uint8_t>* bytes, size_t size) {
    if (size <= bytes->capacity()) return;
    bytes->reserve(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes->data());
    const uintptr_t first = (start + bytes->size() + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t last = (start + size) & ~(hugePage - 1);
    if (size >= 4 * hugePage && last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Grows `bytes` to `size` value-initialised bytes, in reserveForFilling's room.
inline void growForFilling(std::vector<uint8_t>* bytes, size_t size) {
    reserveForFilling(bytes, size);
    bytes->resize(size);
}

}  // namespace cli
