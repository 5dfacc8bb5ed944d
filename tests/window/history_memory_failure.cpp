// The undo history while memory runs out: each allocation a new state makes (a step recorded
// after an undo, a key's state in place of the newest) fails in turn. The call either makes the
// state, or throws std::bad_alloc with the history as it was: no state lost, none half made.
// The allocator is replaced for the whole program, so this runs as a program of its own; under
// AddressSanitizer, which owns malloc, only operator new fails.

#include "window/canvas_history.h"

#include "failing_allocator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long> gCount{0};
std::atomic<long> gFailAt{-1};

}  // namespace

bool failing_allocator::failNow()
{
    if (!gArmed.load(std::memory_order_relaxed))
        return false;
    return gCount.fetch_add(1) == gFailAt.load();
}

namespace {

using Texts = CanvasHistory::Texts;

QImage pictureOf(int i)
{
    QImage picture(60 + 4 * i, 40, QImage::Format_RGB32);
    picture.fill(0xFF000000);
    for (int y = 0; y < picture.height(); y += i + 1)
        for (int x = i; x < picture.width(); x += 2)
            picture.setPixel(x, y, i % 2 ? 0xFFFF0000 : 0xFF12AB34);
    return picture;
}

Texts textsOf(int i) { return {QString::number(i), "1", "1", "1", "16", "0"}; }

// The history holds states of these numbers, oldest first, the current one at index.
bool holds(CanvasHistory& history, const std::vector<int>& states, std::size_t index)
{
    if (history.states() != states.size() || history.index() != index)
        return false;
    while (history.undo()) {
    }
    bool same = true;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const CanvasHistory::State& state = *history.current();
        same = same && state.picture == pictureOf(states[i]) && state.texts == textsOf(states[i]);
        if (i + 1 < states.size() && !history.redo())
            return false;
    }
    while (history.index() > index)
        history.undo();
    return same;
}

struct Case {
    const char* name;
    std::function<void(CanvasHistory&)> before;  // the history before the call
    std::vector<int> was;                        // its states
    std::size_t wasIndex;
    int next;  // the state the call is given
    std::function<bool(CanvasHistory&, const QImage&, const Texts&)> call;
    std::vector<int> is;  // the states after it
    std::size_t isIndex;
};

}  // namespace

int main()
{
    const auto recordAll = [](std::vector<int> numbers) {
        return [numbers](CanvasHistory& history) {
            for (int i : numbers)
                history.record(pictureOf(i), textsOf(i), {});
        };
    };
    const Case cases[] = {
        {"a key's state in place of the newest",
         recordAll({0, 1, 2}),
         {0, 1, 2},
         2,
         3,
         [](CanvasHistory& h, const QImage& p, const Texts& t) {
             return h.replaceNewest(p, t, {});
         },
         {0, 1, 3},
         2},
        {"a key's state in place of the only one",
         recordAll({0}),
         {0},
         0,
         3,
         [](CanvasHistory& h, const QImage& p, const Texts& t) {
             return h.replaceNewest(p, t, {});
         },
         {3},
         0},
        {"a key's state back to the one before",
         recordAll({0, 1, 2}),
         {0, 1, 2},
         2,
         1,
         [](CanvasHistory& h, const QImage& p, const Texts& t) {
             return !h.replaceNewest(p, t, {});
         },
         {0, 1},
         1},
        {"a step after an undo",
         [&](CanvasHistory& h) {
             recordAll({0, 1, 2})(h);
             h.undo();
         },
         {0, 1, 2},
         1,
         4,
         [](CanvasHistory& h, const QImage& p, const Texts& t) { return h.record(p, t, {}); },
         {0, 1, 4},
         2},
    };
    int failed = 0;
    for (const Case& c : cases) {
        long failures = 0;
        for (long k = 0;; ++k) {
            CanvasHistory history;
            c.before(history);
            // Made before memory runs out: only the call's own allocations fail.
            const QImage picture = pictureOf(c.next);
            const Texts texts = textsOf(c.next);
            gCount = 0;
            gFailAt = k;
            gArmed = true;
            bool threw = false, result = false;
            try {
                result = c.call(history, picture, texts);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            gArmed = false;
            const bool reached = gCount > k;
            gFailAt = -1;
            if (threw) {
                ++failures;
                if (!holds(history, c.was, c.wasIndex)) {
                    std::fprintf(stderr,
                                 "FAILED: %s, allocation %ld failing: the history changed\n",
                                 c.name, k);
                    ++failed;
                }
            } else if (!result || !holds(history, c.is, c.isIndex)) {
                std::fprintf(stderr, "FAILED: %s, allocation %ld failing: not the state made\n",
                             c.name, k);
                ++failed;
            }
            if (!reached)
                break;
        }
        if (failures == 0) {
            std::fprintf(stderr, "FAILED: %s: no failing allocation was met\n", c.name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
