#pragma once

// The one place that asks which compiler and processor the build is for. Everything below has a
// plain C++ path beside it, which is what other compilers and processors build.
//
// QZ_X86_SIMD: an x86-64 target and a compiler (GCC or Clang) that can compile single functions
// for a wider instruction set than the build's baseline. Code inside `#if QZ_X86_SIMD` may use the
// intrinsics of <immintrin.h> in functions marked with one of the QZ_TARGET_* attributes, and must
// call them only after the matching check in CpuFeatures.h.
//
// QZ_VECTOR_TYPES: the compiler's vector extensions (vector_size types and their element-wise
// arithmetic, __builtin_convertvector), which GCC and Clang share.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define QZ_X86_SIMD 1
    #include <immintrin.h>
    #define QZ_TARGET_AVX2 __attribute__ ((target ("avx2")))
    #define QZ_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
    #define QZ_TARGET_AVX512 __attribute__ ((target ("avx2,avx512f,avx512vl")))
#else
    #define QZ_X86_SIMD 0
#endif

#if defined(__GNUC__) || defined(__clang__)
    #define QZ_VECTOR_TYPES 1
    #define QZ_ALWAYS_INLINE __attribute__ ((always_inline)) inline
#elif defined(_MSC_VER)
    #define QZ_VECTOR_TYPES 0
    #define QZ_ALWAYS_INLINE __forceinline
#else
    #define QZ_VECTOR_TYPES 0
    #define QZ_ALWAYS_INLINE inline
#endif
