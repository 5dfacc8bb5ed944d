#pragma once
// The exit statuses of figures-render.

namespace render {

// Drawn and written.
inline constexpr int kExitDrawn = 0;
// A usage error, a --replay file that holds no recipe, a file that cannot be written, or memory
// or another resource that ran out.
inline constexpr int kExitUsage = 2;
// A step raised an error; the picture holds the pixels drawn up to it.
inline constexpr int kExitDrawingError = 3;

// Ended by signal (SIGINT 130, SIGTERM 143, SIGHUP 129) before the picture was put in place.
constexpr int exitForSignal(int signal) { return 128 + signal; }

}  // namespace render
