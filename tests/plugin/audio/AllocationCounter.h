#pragma once

#include <atomic>

// Sanitizer runtimes own malloc; counting is left out under them.
#if defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
        #define ZINTAR_COUNTS_ALLOCATIONS 0
    #endif
#endif
#if ! defined(ZINTAR_COUNTS_ALLOCATIONS) && (defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__))
    #define ZINTAR_COUNTS_ALLOCATIONS 0
#endif
#ifndef ZINTAR_COUNTS_ALLOCATIONS
    #define ZINTAR_COUNTS_ALLOCATIONS 1
#endif

// Counts heap allocations made by the calling thread while a scope is open. The test binary
// replaces the global operator new/delete and malloc/calloc/realloc to feed it.
struct AllocationCounter
{
    static std::atomic<long> count;
    static thread_local bool armed;

    struct Scope
    {
        Scope() { armed = true; }
        ~Scope() { armed = false; }
    };

    static void note() noexcept
    {
        if (armed)
            count.fetch_add (1, std::memory_order_relaxed);
    }
};
