// A drawing that outlives main(): a global one, stepped once with the pool's threads helping
// and destroyed at exit after the pool's own exit hook. The process must end cleanly: no hang,
// no use of freed memory, no leak (the sanitizer build reports either as a failure).

#include "figure/engine.h"
#include "figure/engine/pool.h"

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<figures::Drawing> gDrawing;

}  // namespace

int main()
{
    using namespace figures;
    // Larger than one step, so that the pool's threads are still attached at exit.
    const Parameters v{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1};
    gDrawing = std::make_unique<Drawing>(SweepVariant::normal, v, DrawingOptions{4});
    static MemorySurface canvas(1280, 800);
    gDrawing->step(canvas, 200000);
    if (gDrawing->done() || engine::WorkerPool::instance().threads() == 0) {
        std::fprintf(stderr, "the drawing ended or had no helpers: nothing is left for exit\n");
        return 1;
    }
    return 0;
}
