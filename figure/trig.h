#pragma once
// Extended-precision sine, cosine and tangent.
//
// On x86 and x86-64 these are the processor's own x87 instructions, so that every result matches
// the processor bit for bit, including its behaviour for arguments beyond 2^63 (left unreduced).
// Other processors get a portable fallback from the C library, which may differ in the last bits.

namespace figures::trig {

#if defined(__x86_64__) || defined(__i386__)

inline long double sin(long double x)
{
    asm("fsin" : "+t"(x));
    return x;
}

inline long double cos(long double x)
{
    asm("fcos" : "+t"(x));
    return x;
}

inline long double tan(long double x)
{
    // fptan leaves tan(x) in st(1) and pushes 1.0; the 1.0 is popped. The push needs a free
    // stack register, which clobbering st(1) makes the compiler leave (with every register in use
    // the push would overflow the stack and give a NaN).
    asm("fptan\n\tfstp %%st(0)" : "+t"(x) : : "st(1)");
    return x;
}

#else

}  // namespace figures::trig
#include <cmath>
namespace figures::trig {

// Portable fallback: not bit-identical to the x87 results.
inline long double sin(long double x) { return std::sin(x); }
inline long double cos(long double x) { return std::cos(x); }
inline long double tan(long double x) { return std::tan(x); }

#endif

}  // namespace figures::trig
