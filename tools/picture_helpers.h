#pragma once
// The picture's bands made on the drawing's helpers: the renderer's platform::PictureRunner.

#include <functional>

namespace render {

// Runs work(i) for every i below count on the engine's pool, up to threads threads counting the
// calling thread, which works too: the helpers a drawing started are idle by the time its picture
// is written, and starting threads of its own would cost the picture more than its rows. Threads
// started here keep every signal blocked, so that signals reach the calling thread.
void runOnHelpers(unsigned count, unsigned threads, const std::function<void(unsigned)>& work);

}  // namespace render
