#include "figure/engine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace figures::engine {

ZeroedBytes::ZeroedBytes(std::size_t size, Pages pages) : bytes_(nullptr, Release{size})
{
#if defined(__linux__)
    // In whole huge pages where the system offers them: a few page faults in place of one every
    // 4 KB, which the threads first writing the block at once would otherwise queue up on. The
    // mapping takes a huge page more, so that one aligned to them fits in it.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const bool huge = pages == Pages::huge;
    const std::size_t length =
        huge ? (std::max<std::size_t>(size, 1) + kHugePage - 1) & ~(kHugePage - 1)
             : std::max<std::size_t>(size, 1);
    const std::size_t slack = huge ? kHugePage : 0;
    void* p =
        mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    if (huge) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t start = (at + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        if (start > at)
            munmap(p, start - at);
        if (start + length < at + length + kHugePage)
            munmap(reinterpret_cast<void*>(start + length), at + kHugePage - start);
        madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
        p = reinterpret_cast<void*>(start);
    }
    bytes_.get_deleter().size = length;
#else
    (void)pages;
    void* p = std::calloc(std::max<std::size_t>(size, 1), 1);
    if (p == nullptr)
        throw std::bad_alloc();
#endif
    bytes_.reset(static_cast<std::uint8_t*>(p));
}

void ZeroedBytes::Release::operator()(std::uint8_t* bytes) const
{
#if defined(__linux__)
    munmap(bytes, size);
#else
    std::free(bytes);
#endif
}

}  // namespace figures::engine
