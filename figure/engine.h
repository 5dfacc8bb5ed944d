#pragma once
// The drawing engine: runs a sweep, the live figure or any sequence of PlotFigure calls and leaves
// exactly the pixels and the first error that the literal calls would, doing each distinct piece
// of work once. Samples are computed on worker threads; pixels are written on the calling thread
// in the literal order, in slices that the caller may stop between.

#include "figure/drawing_stop.h"
#include "figure/sample.h"
#include "figure/surface.h"
#include "figure/sweeps.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace figures {

// The process-wide default number of threads: every core the process may run on unless set; 0
// restores that.
unsigned engineThreads();
void setEngineThreads(unsigned threads);

// Threads that compute samples, the calling thread included (0 means engineThreads()), and
// where the drawing is cut short, if it is: it then leaves exactly what the literal calls leave
// when stopped there, and callsTotal() is stop->calls. With from, the drawing is its literal
// calls from that one on (at most the stop's calls), onto the canvas as the calls before left it:
// the canvas ends as after all the calls up to the stop. Its calls are counted from the first.
// A sweep may pause: a step ends once the calls before a pause are drawn, the canvas then exactly
// what the literal calls leave after them, and the next step goes on from there (pauses
// ascending, each from `from` to the stop's calls or the sweep's; a film's frames). The threads
// compute ahead meanwhile; a pause that cuts a run of calls or a k1 costs what a drawing from a
// call on costs there.
struct DrawingOptions {
    DrawingOptions(unsigned threads = 0, std::optional<DrawingStop> stop = std::nullopt,
                   std::uint64_t from = 0)
        : threads(threads), stop(stop), from(from)
    {
    }
    unsigned threads;
    std::optional<DrawingStop> stop;
    std::uint64_t from;
    std::vector<std::uint64_t> pauses;
};

// The work a drawing has done so far, for comparing it with the literal calls.
struct DrawingWork {
    std::uint64_t samplesComputed = 0;  // samples whose four coordinates were computed
    std::uint64_t halvesComputed = 0;   // x or y halves of samples computed to be shared
    std::uint64_t pixelWrites = 0;      // pixels written, outside the visible area included
    std::uint64_t sharedBatches = 0;    // batches of writes shared between threads
    // Of the samples and halves computed, those the vector path referred to the x87 instructions.
    std::uint64_t samplesReferred = 0;
    std::uint64_t halvesReferred = 0;

    // The work of two drawings together.
    DrawingWork& operator+=(const DrawingWork& other)
    {
        samplesComputed += other.samplesComputed;
        halvesComputed += other.halvesComputed;
        pixelWrites += other.pixelWrites;
        sharedBatches += other.sharedBatches;
        samplesReferred += other.samplesReferred;
        halvesReferred += other.halvesReferred;
        return *this;
    }
};

// One drawing, written onto a canvas by one or more calls of step(), always onto the same canvas.
// The process's worker pool helps once there is more than one slot of samples to compute; its
// threads keep computing ahead between slices (never touching the canvas), and the destructor
// waits only for the pieces they are computing. Threads that cannot be started are done without.
class Drawing {
public:
    // The sweep that a button runs with these values.
    Drawing(SweepVariant variant, const Parameters& values, DrawingOptions options = {});
    // The calls in order, as if each went to PlotFigure with the centre (640, 250).
    explicit Drawing(std::vector<PlotCall> calls, DrawingOptions options = {});
    // Both throw std::invalid_argument for a stop that does not fit (stopFits), or a from beyond
    // the stop or the calls; the sweep's for pauses out of order or out of its range, the calls'
    // for any pause.
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // Writes the next pixels until at least budget sample writes (two pixels each) have been made
    // or the drawing ends. At the first error it writes every pixel before it, marks the drawing
    // done and throws EInvalidOp or EZeroDivide, as PlotFigure would.
    void step(Surface& canvas, std::uint64_t budget);
    // The same, until the slice of time has passed; unless the drawing is done, it writes one
    // slot or plans past some calls first, however short the slice. Writes that wait to be shared
    // between threads may stay waiting for the next step, which writes them first (onto a canvas
    // resized in between, as onto the one they were made for); a drawing destroyed before then
    // lets go of them, leaving the canvas as the last step left it.
    void stepFor(Surface& canvas, std::chrono::nanoseconds slice);
    // Writes everything that is left.
    void run(Surface& canvas);
    // Ends the drawing with what has been written: done() and cancelled() are true from then on,
    // and step() writes nothing more than what earlier steps left waiting. Callable from any
    // thread; a step() in progress returns after its current slot. The workers stop at the next
    // step() or in the destructor.
    void cancel();

    // These are for the thread that calls step().
    bool done() const;
    // The pauses the steps have ended at so far; the canvas after the step that reached pause k
    // shows the first pauses[k - 1] calls.
    std::size_t pausesReached() const;
    // cancel() came before the drawing ended by itself.
    bool cancelled() const;
    // What ended the drawing: none if it ran to its end or was cancelled.
    FpError error() const;
    // Literal PlotFigure calls completed so far, and in all (a sweep's product of bounds, which may
    // be far beyond 2^64 and is then rounded). A failing call does not count as completed.
    long double callsDone() const;
    long double callsTotal() const;
    // The share of the drawing's work done, in [0, 1]: of its calls, or of its samples written
    // when it is a single call.
    double fractionDone() const;
    // What the canvas shows after the last step of a drawing that has not failed, as a drawing
    // cut short there draws it again: the calls done, and the part of the call or run of calls
    // being written. (A failed drawing is drawn again whole: it fails at the same place.)
    DrawingStop shown() const;
    // What the drawing computed and wrote so far.
    DrawingWork work() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace figures
