/*
 * Defines the counter's shared state and, when counting is on, replaces malloc, calloc, realloc
 * and the global new operators so each call first reports to AllocationCounter::note and then
 * allocates through glibc's own entry points. Every delete frees through std::free, matching those
 * allocations.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

std::atomic<long> AllocationCounter::count { 0 };
// Per thread, so a scope opened on one thread ignores allocations made on others.
thread_local bool AllocationCounter::armed = false;

#if ZINTAR_COUNTS_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);

void* malloc (size_t size)
{
    AllocationCounter::note();
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    AllocationCounter::note();
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    AllocationCounter::note();
    return __libc_realloc (p, size);
}
}

void* operator new (std::size_t size)
{
    AllocationCounter::note();
    // A zero-size request asks for one byte so each new still returns a distinct non-null pointer.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif
