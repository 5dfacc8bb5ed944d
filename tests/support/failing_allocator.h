#pragma once
// The program's allocator replaced, so that an allocation fails whenever
// failing_allocator::failNow(), which the program defines, says so. Included by one source file
// of a test program of its own (it defines the allocation functions for the whole program).
// Under a sanitizer that owns malloc (AddressSanitizer, ThreadSanitizer) only operator new
// fails.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_allocator {
// Called at every allocation: true makes it fail.
bool failNow();
}  // namespace failing_allocator

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
void* operator new(std::size_t n)
{
    if (failing_allocator::failNow())
        throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept
{
    if (failing_allocator::failNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (failing_allocator::failNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    if (failing_allocator::failNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif
