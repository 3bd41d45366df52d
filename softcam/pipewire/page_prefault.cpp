#include "page_prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace reeltwine::softcam {

void prefault_for_writing(void* data, std::size_t size)
{
    if (!data || size == 0)
        return;
    auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto const begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    auto const end = reinterpret_cast<std::uintptr_t>(data) + size;
#ifdef MADV_POPULATE_WRITE
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // Kernels before 5.14: a write of each page's own byte faults it in just the same.
    auto* const first = static_cast<std::uint8_t volatile*>(data);
    *first = *first;
    for (auto at = begin + page; at < end; at += page) {
        auto* const byte = reinterpret_cast<std::uint8_t volatile*>(at);
        *byte = *byte;
    }
}

} // namespace reeltwine::softcam
