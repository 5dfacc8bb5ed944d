#pragma once
// Checks of the engine's invariants, beside the state they guard: on where FIGURES_CHECKS is
// defined (Debug and the sanitizer builds, figure/CMakeLists.txt), and nothing at all otherwise.
// A failed check prints the condition and its place, then aborts.

#include <cstdio>
#include <cstdlib>

namespace figures {

[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace figures

#ifdef FIGURES_CHECKS
inline constexpr bool kFiguresChecks = true;
#define FIGURES_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : ::figures::checkFailed(#cond, __FILE__, __LINE__))
#else
inline constexpr bool kFiguresChecks = false;
// Not evaluated, but its names stay used.
#define FIGURES_CHECK(cond) static_cast<void>(sizeof(!(cond)))
#endif
