#pragma once
// Passes written by several threads at once into layers, and merged onto the canvas in order.

#include "figure/engine/memory.h"
#include "figure/engine/pixels.h"
#include "figure/engine/plan.h"
#include "figure/engine/ring.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace figures::engine {

// For tests: the bytes of whole layers a batch may take, those of the parts' windows otherwise,
// and those of the parts' buckets of writes beyond the windows (all 0: the defaults).
void layerBytesForTesting(std::size_t whole, std::size_t window, std::size_t buckets = 0);

// Passes waiting to be written by several threads at once, with exactly the result of writing
// them one after the other: the sequence is cut into consecutive parts, each written into a
// private layer that keeps, per pixel, the batch's number for the colour of its last write there
// (0: none); the layers are then merged in part order, band by band, a later part's pixel
// winning, and left all 0 again. A layer takes a byte a pixel, so that the layers of a batch stay
// in the processor's cache while it is written. On a canvas too large for every part's whole
// layer, a layer is the canvas's top left corner, where the shifted coordinates crowd: each part
// puts its writes beyond it into buckets by strip of rows, and after the parts each strip is
// written straight onto the canvas by one thread from its buckets, part by part (for a part that
// found no room left, the strip goes over the rest of its share of the sequence again, skipping
// the passes that do not reach beyond the windows). The passes' samples are copied, so that the
// slots they came from can be computed again meanwhile; halves, which are never computed again, are
// read where they are, their store kept until the batch is written. Why the merge leaves the
// literal order's pixels: docs/engine.md, rule 9.
class LayeredBatch {
public:
    // Samples for the passes that follow, copied unless they are those of the pass before.
    void samples(const RawSample* s, std::size_t count);
    // The same for samples put together from x and y halves of store that met no error, whose
    // sets have the bounds xb and yb; the passes' rect is then worked out from these, by the
    // threads that write them.
    void halves(const std::shared_ptr<HalfStore>& store, const HalfSample* x, const HalfSample* y,
                const HalfBounds* xb, const HalfBounds* yb);
    // Passes over the first count of those samples at the shift classes given, one after the
    // other, in color, which write within rect; returns the pixel writes they make.
    std::uint64_t add(std::size_t count, const std::uint8_t* classes, std::uint8_t passes,
                      Color color, const PixelRect& rect);
    // The passes added from now on use new samples even if their address was seen before.
    void forgetSamples()
    {
        source_ = nullptr;
        halfX_ = halfY_ = nullptr;
        halfXBounds_ = halfYBounds_ = nullptr;
    }

    // Whether passes over these samples (nullptr: halves of store, which are not copied) in color
    // may join the batch without passing its bounds of samples, passes, colours and stores held;
    // always true when the batch is empty.
    bool fits(const RawSample* s, std::size_t count, std::uint8_t passes, Color color,
              const HalfStore* store = nullptr) const;
    bool empty() const { return figures_.empty(); }
    std::uint64_t writes() const { return writes_; }

    // Writes the batch into buffer in parts, on the ring's threads, and returns the rectangle
    // written; the batch is empty afterwards.
    PixelRect write(const PixelBuffer& buffer, unsigned parts, Ring& ring);
    // The same in two halves: start() has the ring's helpers write the parts into the layers and
    // then merge them into the buffer while the calling thread goes on (with another batch, and
    // leaving the buffer alone); settle() takes its share of what remains, waits for the rest
    // and returns the rectangle written.
    void start(const PixelBuffer& buffer, unsigned parts, Ring& ring);
    PixelRect settle(Ring& ring);
    // The parts started are merged into buffer instead: the canvas they were written for,
    // wherever its pixels are now, or resized (what lies beyond either size is left alone).
    // Before the merge begins.
    void retarget(const PixelBuffer& buffer);
    // Lets go of the layers, which parts started and never merged leave written: the batch can
    // then be written again, onto a canvas of another size.
    void dropLayers();
    // The same on the calling thread alone, straight into canvas.
    void writeDirectly(BufferCanvas& canvas);

private:
    // The passes of one figure: over count samples from arena_[first] or put together from
    // halves x and y (when x is set), at the shift classes
    // classes_[cls ...], passes of them, in colour number colorNumber. In the sequence of writes
    // each pass makes count sample writes, but the zero class only one (all of its samples
    // write the same two pixels).
    struct FigurePasses {
        std::size_t first;
        const HalfSample* x;
        const HalfSample* y;
        const HalfBounds* xb;  // with x: the bounds of the halves' sets
        const HalfBounds* yb;
        std::uint32_t count;
        std::uint32_t cls;
        std::uint8_t passes;
        std::uint8_t colorNumber;
        PixelRect rect;
    };

    // The batch's number for color, 1 to 255; 0 if it has none and all are given.
    std::uint8_t colorNumber(Color color) const;
    // Room for count more samples at the arena's end.
    RawSample* append(std::size_t count);
    void prepare(const PixelBuffer& buffer, unsigned parts);
    void writePart(unsigned part);
    template <class Layer>
    void writePartInto(Layer layer, unsigned part);
    // The then tasks: strips of the pixels beyond the windows, then the windows' bands.
    void merge(unsigned task);
    // Band band of the rows of the layers within all, the rectangle the parts wrote.
    void mergeLayers(unsigned band, const PixelRect& all);
    // The batch's writes beyond the windows onto the rows of tiles strip, strips_ apart.
    void writeBeyond(unsigned strip);
    // The writes beyond the windows of the sequence's writes [from, to) onto canvas, in order,
    // over the passes marked.
    template <class Canvas>
    Canvas writeBeyondFrom(Canvas canvas, std::uint64_t from, std::uint64_t to,
                           const std::array<std::uint32_t, 256>& values) const;
    // What the figure's passes write on a canvas of width x height.
    PixelRect rectOf(const FigurePasses& figure, std::int32_t width, std::int32_t height) const;
    // The union of changed_: what the parts wrote.
    PixelRect written() const;
    // Empties the batch, keeping its memory for the next.
    void finish();

    std::unique_ptr<RawSample[]> arena_;
    std::size_t arenaSize_ = 0;
    std::size_t arenaCapacity_ = 0;
    const RawSample* source_ = nullptr;
    std::size_t sourceFirst_ = 0;
    std::size_t sourceCount_ = 0;
    const HalfSample* halfX_ = nullptr;  // the halves of the passes that follow, if set
    const HalfSample* halfY_ = nullptr;
    const HalfBounds* halfXBounds_ = nullptr;
    const HalfBounds* halfYBounds_ = nullptr;
    std::vector<std::shared_ptr<HalfStore>> stores_;  // of the halves read
    std::size_t storeBytes_ = 0;                      // their bytes
    std::vector<FigurePasses> figures_;
    std::vector<std::uint8_t> classes_;
    std::vector<std::uint64_t> starts_;  // of each figure in the sequence of sample writes
    std::vector<Color> colors_{kWhite};  // colour number n is colors_[n - 1]
    std::uint64_t samples_ = 0;
    std::uint64_t writes_ = 0;

    PixelBuffer buffer_;  // the canvas the layers are the size of
    PixelBuffer target_;  // the canvas they are merged into
    unsigned parts_ = 0;
    unsigned bands_ = 0;
    // The layers, a byte a pixel: part p's window, the canvas's top left windowWidth_ x
    // windowHeight_ pixels (all of it when every part's whole layer fits), lies row by row at
    // p x windowBytes(). Between batches they are all 0. With strips_ > 0 the pixels beyond the
    // windows are written by writeBeyond(), strip s the rows of tiles of kTileSide rows whose
    // index is s modulo strips_ (a power of 2).
    static constexpr std::int32_t kTileSide = 32;
    std::optional<ZeroedBytes> layers_;
    std::size_t poolBytes_ = 0;
    std::uint32_t windowWidth_ = 0;
    std::uint32_t windowHeight_ = 0;
    std::size_t windowBytes() const { return std::size_t(windowWidth_) * windowHeight_; }
    unsigned strips_ = 0;
    // By pass: whether the parts wrote a pixel of it beyond the windows (atomic_ref), which a
    // strip writes again after a full bucket, skipping the rest.
    std::vector<std::uint8_t> beyond_;
    // The buckets of writes beyond the windows: part p's chunks_ chunks of kBucketChunk writes
    // each (a pixel's column, row and colour number: beyondWrite()) lie from p x chunks_ x
    // kBucketChunk, and its strips take them as they fill, each strip's chained in order through
    // links_ (from p x chunks_). A part that finds no chunk left in the pass cut [at, ...) of the
    // sequence puts no more in any, and its spill is at: the strips write its share from there
    // again.
    static constexpr std::uint32_t kBucketChunk = 2048;
    static constexpr std::uint32_t kNoChunk = ~std::uint32_t{0};
    static constexpr std::uint64_t kNoSpill = ~std::uint64_t{0};
    std::unique_ptr<std::uint64_t[]> buckets_;
    std::unique_ptr<std::uint32_t[]> links_;  // by chunk: the strip's next, or kNoChunk
    std::size_t bucketChunks_ = 0;            // of all parts, made
    std::uint32_t chunks_ = 0;                // of each part
    // A part's buckets, which its layer puts the writes beyond the windows into.
    struct alignas(64) Buckets {
        std::uint64_t* chunks;  // the part's, and their links
        std::uint32_t* links;
        std::uint32_t room;  // chunks
        std::uint32_t mask;  // strips_ - 1
        // By strip: its first and last chunk (kNoChunk: none), and the writes in the last
        // (kBucketChunk when it has none or no room).
        std::uint32_t first[16], last[16], writes[16];
        std::uint32_t used;   // chunks taken
        std::uint64_t spill;  // kNoSpill: every write beyond the windows is in the buckets
        bool beyond;          // a write lay beyond the windows on the canvas, in the pass cut
        bool full;            // a write found no room: no more are put in
        // The write of number at column x and row y, in its strip's bucket if there is room.
        void put(std::uint32_t x, std::uint32_t y, std::uint8_t number);
    };
    std::vector<Buckets> bucketsOf_;  // by part
    std::vector<PixelRect> changed_;  // by part
    std::vector<std::uint8_t> rows_;  // a row of colour numbers for each band, with whole layers
};

}  // namespace figures::engine
