#pragma once

namespace qz::batchmaths
{
// The two ways of a batch function: a fast path that gives the C library's own results several
// inputs at a time, where the processor has it and a check at start-up has found the results the
// same, and the library itself, input by input, everywhere else. Library is the plain function
// that every platform builds; the fast one exists only inside `#if QZ_X86_SIMD`.
//
// A FastPath is constructed during static initialisation. Before that (a caller in another file's
// static initialisation) it is all zeros, and calls go to the library.
template <auto Library> class FastPath
{
public:
    using Function = decltype (Library);

    // No fast path on this platform: every call goes to the library.
    constexpr FastPath() noexcept = default;

    // Calls go to fast when matchesLibrary, else to the library.
    FastPath (Function fast, bool matchesLibrary) noexcept : fast (matchesLibrary ? fast : nullptr) {}

    template <typename... Args> void operator() (Args... args) const noexcept
    {
        if (fast != nullptr)
            fast (args...);
        else
            Library (args...);
    }

    bool isFast() const noexcept { return fast != nullptr; }

private:
    Function fast = nullptr;
};
} // namespace qz::batchmaths
