#include "figure/engine/batch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>

namespace figures::engine {
namespace {

// Layers at most: the parts of a batch written at once. With fewer than twelve parts the drawing's
// thread fills a batch faster than the parts are written and waits (write-bound sweep, 1280x800:
// 2.3 s at eight, 1.9 s at twelve); more would add merging faster than they take writes off each
// thread.
constexpr unsigned kMaxLayers = 12;
// The bytes all layers of a batch take at most when each is the whole canvas (32 MB): up to 2.7
// megapixels at twelve parts. On a larger canvas each part has a window of the canvas's top left
// corner, where most writes land, of 512 KB (1024 x 512 pixels), which stays in a core's cache
// beside the samples read; the part puts its writes beyond it, a few in a hundred of them (the
// least shifted passes spread over a few megapixels), into buckets by strip of rows, and after the
// parts one thread to a strip stores them onto the canvas in order, so that each thread's stores
// stay within a share of those pixels. With windows of 4 MB (2048 x 2048) the sweep 2000, 4, 4, 4,
// 32, 1 at 8192 x 8192 took about 1.1x the processor time; with 1 MB or 256 KB about the same.
constexpr std::size_t kPoolBytes = std::size_t{32} << 20;
constexpr std::size_t kWindowBytes = std::size_t{512} << 10;
constexpr std::uint32_t kMaxWindowWidth = 1024;
// The buckets of all parts of a batch, at most, for their writes beyond the windows, in chunks of
// 16 KB that a part's strips take as they fill (the sweep 2000, 4, 4, 4, 32, 1 at 8192 x 8192
// took 6.3 MB at most); a part that finds none left leaves the rest of its share to be looked at
// again by the strips.
constexpr std::size_t kBucketBytes = std::size_t{16} << 20;
// A write beyond the windows in a bucket: column, row (each below 2^24) and colour number.
constexpr std::uint32_t kMaxBucketSide = std::uint32_t{1} << 24;
constexpr std::uint64_t beyondWrite(std::uint32_t x, std::uint32_t y, std::uint8_t number)
{
    return std::uint64_t(x) | std::uint64_t(y) << 24 | std::uint64_t(number) << 56;
}
// A batch holds at most this many copied samples (16 MB), passes (512 KB of their classes) and
// figures (5 MB of their passes and starts): sweeps of small figures at many shifts make a few
// dozen writes a pass, so a bound on the writes alone would let millions wait. The batch's vectors
// are reserved at these sizes once and never grow past them.
constexpr std::size_t kBatchSamples = std::size_t{1} << 19;
constexpr std::size_t kBatchPasses = std::size_t{1} << 19;
constexpr std::size_t kBatchFigures = std::size_t{1} << 16;
// The stores of halves a batch keeps until it is written, at most, unless it keeps only one:
// small k1s come and go many to a batch, and their halves must not pile up with them.
constexpr std::size_t kBatchStoreBytes = std::size_t{24} << 20;

// The bounds in use: the defaults, or a test's.
std::atomic<std::size_t> gWholeBytes{kPoolBytes};
std::atomic<std::size_t> gWindowBytes{kWindowBytes};
std::atomic<std::size_t> gBucketBytes{kBucketBytes};

}  // namespace

void layerBytesForTesting(std::size_t whole, std::size_t window, std::size_t buckets)
{
    const bool defaults = whole == 0 && window == 0 && buckets == 0;
    gWholeBytes.store(defaults ? kPoolBytes : whole, std::memory_order_relaxed);
    gWindowBytes.store(defaults ? kWindowBytes : window, std::memory_order_relaxed);
    gBucketBytes.store(defaults ? kBucketBytes : buckets, std::memory_order_relaxed);
}

std::uint8_t LayeredBatch::colorNumber(Color color) const
{
    // From the last, which the next figure most likely shares.
    for (std::size_t n = colors_.size(); n > 0; --n)
        if (colors_[n - 1] == color)
            return static_cast<std::uint8_t>(n);
    return 0;
}

bool LayeredBatch::fits(const RawSample* s, std::size_t count, std::uint8_t passes, Color color,
                        const HalfStore* store) const
{
    if (figures_.empty())
        return true;
    if (store != nullptr && !stores_.empty() && stores_.back().get() != store
        && storeBytes_ + store->bytes() > kBatchStoreBytes)
        return false;
    if (classes_.size() + passes > kBatchPasses || figures_.size() == kBatchFigures)
        return false;
    if (colors_.size() == 255 && colorNumber(color) == 0)
        return false;
    return s == nullptr || (s == source_ && count <= sourceCount_)
           || arenaSize_ + count <= kBatchSamples;
}

RawSample* LayeredBatch::append(std::size_t count)
{
    if (arenaSize_ + count > arenaCapacity_) {
        // Made whole at the batch's bound, or at the size of a larger first figure, so that it
        // never grows while it holds samples: only an empty batch passes the bound.
        const std::size_t capacity = std::max(kBatchSamples, arenaSize_ + count);
        auto arena = std::make_unique_for_overwrite<RawSample[]>(capacity);
        std::copy_n(arena_.get(), arenaSize_, arena.get());
        arena_ = std::move(arena);
        arenaCapacity_ = capacity;
    }
    sourceFirst_ = arenaSize_;
    sourceCount_ = count;
    arenaSize_ += count;
    return arena_.get() + sourceFirst_;
}

void LayeredBatch::samples(const RawSample* s, std::size_t count)
{
    halfX_ = halfY_ = nullptr;
    if (s == source_ && count <= sourceCount_)
        return;
    std::copy_n(s, count, append(count));
    source_ = s;
}

void LayeredBatch::halves(const std::shared_ptr<HalfStore>& store, const HalfSample* x,
                          const HalfSample* y, const HalfBounds* xb, const HalfBounds* yb)
{
    if (stores_.empty() || stores_.back() != store) {
        stores_.push_back(store);
        storeBytes_ += store->bytes();
    }
    source_ = nullptr;
    halfX_ = x;
    halfY_ = y;
    halfXBounds_ = xb;
    halfYBounds_ = yb;
}

std::uint64_t LayeredBatch::add(std::size_t count, const std::uint8_t* classes, std::uint8_t passes,
                                Color color, const PixelRect& rect)
{
    if (count == 0 || passes == 0)
        return 0;
    if (figures_.capacity() < kBatchFigures) {
        figures_.reserve(kBatchFigures);
        starts_.reserve(kBatchFigures);
        classes_.reserve(kBatchPasses);
    }
    std::uint8_t number = colorNumber(color);
    if (number == 0) {
        colors_.push_back(color);
        number = static_cast<std::uint8_t>(colors_.size());
    }
    figures_.push_back({sourceFirst_, halfX_, halfY_, halfXBounds_, halfYBounds_,
                        static_cast<std::uint32_t>(count),
                        static_cast<std::uint32_t>(classes_.size()), passes, number, rect});
    starts_.push_back(samples_);
    classes_.insert(classes_.end(), classes, classes + passes);
    std::uint64_t writing = 0;
    for (std::uint8_t p = 0; p < passes; ++p)
        writing += passSamples(count, classes[p]);
    samples_ += writing;
    writes_ += 2 * writing;
    return 2 * writing;
}

void LayeredBatch::writeDirectly(BufferCanvas& canvas)
{
    for (const FigurePasses& r : figures_) {
        for (std::uint8_t p = 0; p < r.passes; ++p) {
            const Color color = colors_[r.colorNumber - 1u];
            if (r.x != nullptr)
                writeHalfSamples(canvas, r.x, r.y, r.count, classes_[r.cls + p], color);
            else
                writeSamples(canvas, arena_.get() + r.first, r.count, classes_[r.cls + p], color);
        }
        canvas.addChanged(rectOf(r, canvas.buffer().width, canvas.buffer().height));
    }
    finish();
}

PixelRect LayeredBatch::write(const PixelBuffer& buffer, unsigned parts, Ring& ring)
{
    start(buffer, parts, ring);
    return settle(ring);
}

void LayeredBatch::start(const PixelBuffer& buffer, unsigned parts, Ring& ring)
{
    prepare(buffer, parts);
    // The merge follows the parts on the helpers, so that this thread need not wait for it.
    ring.startTasks(
        parts_, [](void* self, unsigned i) { static_cast<LayeredBatch*>(self)->writePart(i); },
        this, strips_ + bands_,
        [](void* self, unsigned i) { static_cast<LayeredBatch*>(self)->merge(i); });
}

PixelRect LayeredBatch::settle(Ring& ring)
{
    ring.finishTasks();
    PixelRect rect = written();
    rect.right = std::min(rect.right, target_.width);
    rect.bottom = std::min(rect.bottom, target_.height);
    finish();
    return rect.left < rect.right && rect.top < rect.bottom ? rect : BufferCanvas::kNothing;
}

PixelRect LayeredBatch::rectOf(const FigurePasses& figure, std::int32_t width,
                               std::int32_t height) const
{
    if (figure.x == nullptr) {
        // Worked out for the canvas when the figure joined, which may be larger.
        const PixelRect r{figure.rect.left, figure.rect.top, std::min(figure.rect.right, width),
                          std::min(figure.rect.bottom, height)};
        return r.left < r.right && r.top < r.bottom ? r : BufferCanvas::kNothing;
    }
    return passRect(groupBoundsOf(*figure.xb, *figure.yb), classes_.data() + figure.cls,
                    figure.passes, width, height);
}

PixelRect LayeredBatch::written() const
{
    PixelRect all = BufferCanvas::kNothing;
    for (const PixelRect& r : changed_)
        all = unite(all, r);
    return all;
}

void LayeredBatch::prepare(const PixelBuffer& buffer, unsigned parts)
{
    parts_ = std::clamp(parts, 1u, kMaxLayers);
    const bool resized = buffer.width != buffer_.width || buffer.height != buffer_.height;
    if (resized)
        dropLayers();
    buffer_ = target_ = buffer;
    // The window: the whole canvas when every part's fits the bound, else the top left corner
    // (where the shifted coordinates crowd), at most 1024 wide and in whole tiles, within
    // kWindowBytes for each part, the pixels beyond it written in strips. Made anew (all 0) when
    // more is needed; layers that cannot be made leave none.
    const auto width = std::uint32_t(std::max(buffer.width, 0));
    const auto height = std::uint32_t(std::max(buffer.height, 0));
    const std::size_t whole = gWholeBytes.load(std::memory_order_relaxed);
    const std::size_t window = gWindowBytes.load(std::memory_order_relaxed);
    std::size_t pool = std::size_t(width) * height * parts_;
    strips_ = 0;
    if (pool <= whole) {
        windowWidth_ = width;
        windowHeight_ = height;
    } else {
        windowWidth_ = std::min(width, kMaxWindowWidth) / kTileSide * kTileSide;
        windowHeight_ = std::min<std::uint32_t>(height / kTileSide,
                                                window / std::max(windowWidth_, 1u) / kTileSide)
                        * kTileSide;
        pool = windowBytes() * parts_;
        strips_ = std::bit_ceil(parts_);
    }
    bands_ =
        std::max(1u, std::min<unsigned>(2 * parts_, (windowHeight_ + kTileSide - 1) / kTileSide));
    if (!layers_ || poolBytes_ < pool) {
        layers_.reset();
        poolBytes_ = 0;
        layers_.emplace(std::max<std::size_t>(pool, 1));
        poolBytes_ = pool;
    }
    // The layers are merged a row of each band at a time.
    if (rows_.size() < std::size_t(bands_) * windowWidth_)
        rows_.resize(std::size_t(bands_) * windowWidth_);
    changed_.assign(parts_, BufferCanvas::kNothing);
    if (strips_ > 0) {
        beyond_.assign(classes_.size(), 0);
        // Chunks of buckets, as many for each part, taken as they are written; none when there
        // is no memory for them or the canvas is too large for a bucket's writes.
        const std::size_t chunks = gBucketBytes.load(std::memory_order_relaxed)
                                   / (sizeof(std::uint64_t) * kBucketChunk) / parts_;
        chunks_ = width <= kMaxBucketSide && height <= kMaxBucketSide
                      ? std::uint32_t(std::min<std::size_t>(chunks, kNoChunk - 1))
                      : 0;
        const std::size_t all = std::size_t(chunks_) * parts_;
        if (bucketChunks_ < all) {
            buckets_.reset();
            links_.reset();
            bucketChunks_ = 0;
            buckets_.reset(new (std::nothrow) std::uint64_t[all * kBucketChunk]);
            links_.reset(new (std::nothrow) std::uint32_t[all]);
            if (buckets_ && links_)
                bucketChunks_ = all;
            else
                chunks_ = 0;
        }
        bucketsOf_.resize(parts_);
        for (unsigned part = 0; part < parts_; ++part) {
            Buckets& b = bucketsOf_[part];
            b.chunks = buckets_.get() + std::size_t(part) * chunks_ * kBucketChunk;
            b.links = links_.get() + std::size_t(part) * chunks_;
            b.room = chunks_;
            b.mask = strips_ - 1;
            std::fill_n(b.first, 16, kNoChunk);
            std::fill_n(b.last, 16, kNoChunk);
            std::fill_n(b.writes, 16, kBucketChunk);
            b.used = 0;
            b.spill = kNoSpill;
            b.beyond = b.full = false;
        }
    }
}

namespace {

// A part's layer when every part's is the whole canvas: a canvas of colour numbers, row by row.
struct WholeLayer {
    std::uint8_t* bytes;
    std::uint32_t w, h;
    static constexpr bool kBeyond = false;  // no pixel lies beyond it
    void setPixel(std::int32_t x, std::int32_t y, std::uint8_t number)
    {
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        if (ux < w && uy < h)
            bytes[std::size_t(uy) * w + ux] = number;
    }
};

// A part's layer on a larger canvas: its window of the canvas's top left corner, row by row, the
// writes beyond it on the canvas put into the part's buckets. The buckets lie apart, so that the
// layer's fields, which the stores of colour numbers cannot then change, stay in registers.
template <class Buckets>
struct WindowLayer {
    std::uint8_t* bytes;
    std::uint32_t w, h;
    std::uint32_t canvasWidth, canvasHeight;
    Buckets* buckets;
    static constexpr bool kBeyond = true;
    void setPixel(std::int32_t x, std::int32_t y, std::uint8_t number)
    {
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        if (ux < w && uy < h)
            bytes[std::size_t(uy) * w + ux] = number;
        else if (ux < canvasWidth && uy < canvasHeight)
            buckets->put(ux, uy, number);
    }
};

// The canvas beyond the windows, within w x h: the rows of one strip of tiles of kSide rows,
// strip mask + 1 apart.
template <std::uint32_t kSide>
struct BeyondWindows {
    std::uint32_t* bits;
    std::ptrdiff_t stride;
    std::uint32_t w, h, windowWidth, windowHeight, mask, strip;
    void setPixel(std::int32_t x, std::int32_t y, std::uint32_t value)
    {
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        if (ux < w && uy < h && (uy / kSide & mask) == strip
            && (ux >= windowWidth || uy >= windowHeight))
            bits[std::ptrdiff_t(uy) * stride + ux] = value;
    }
};

// Samples [begin, end) of a pass at class cls into layer, in colour number; the layer is taken
// and given back by value, so that its fields stay in registers while the stores of colour
// numbers, which may alias any memory, go on.
template <class Layer, class Value, class SampleAt>
Layer writeRange(Layer layer, std::uint64_t begin, std::uint64_t end, std::uint8_t cls,
                 Value colored, Value white, SampleAt sample)
{
    for (std::uint64_t i = begin; i < end; ++i)
        writeSample(layer, sample(i), cls, colored, white);
    return layer;
}

}  // namespace

void LayeredBatch::writePart(unsigned part)
{
    const auto w = static_cast<std::uint32_t>(buffer_.width);
    const auto h = static_cast<std::uint32_t>(buffer_.height);
    std::uint8_t* layer = layers_->data() + std::size_t(part) * windowBytes();
    if (strips_ == 0) {
        writePartInto(WholeLayer{layer, w, h}, part);
        return;
    }
    writePartInto(WindowLayer<Buckets>{layer, windowWidth_, windowHeight_, w, h, &bucketsOf_[part]},
                  part);
}

void LayeredBatch::Buckets::put(std::uint32_t x, std::uint32_t y, std::uint8_t number)
{
    beyond = true;
    if (full)
        return;
    const std::uint32_t strip = y / kTileSide & mask;
    std::uint32_t n = writes[strip];
    if (n == kBucketChunk) {
        if (used == room) {
            full = true;
            return;
        }
        const std::uint32_t chunk = used++;
        if (last[strip] == kNoChunk)
            first[strip] = chunk;
        else
            links[last[strip]] = chunk;
        links[chunk] = kNoChunk;
        last[strip] = chunk;
        n = 0;
    }
    chunks[std::size_t(last[strip]) * kBucketChunk + n] = beyondWrite(x, y, number);
    writes[strip] = n + 1;
}

template <class Layer>
void LayeredBatch::writePartInto(Layer layer, unsigned part)
{
    constexpr std::uint8_t white = 1;  // colors_[0]
    const std::uint64_t from = samples_ * part / parts_;
    const std::uint64_t to = samples_ * (part + 1) / parts_;
    PixelRect changed = BufferCanvas::kNothing;
    auto k = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin());
    for (k = k == 0 ? 0 : k - 1; k < figures_.size() && starts_[k] < to; ++k) {
        const FigurePasses& figure = figures_[k];
        changed = unite(changed, rectOf(figure, buffer_.width, buffer_.height));
        const RawSample* s = arena_.get() + figure.first;
        const std::uint8_t number = figure.colorNumber;
        // The figure's passes one after the other, each cut to what lies in [from, to).
        std::uint64_t at = starts_[k];
        for (std::uint8_t p = 0; p < figure.passes && at < to; ++p) {
            const std::uint8_t cls = classes_[figure.cls + p];
            const std::uint64_t length = passSamples(figure.count, cls);
            const std::uint64_t begin = std::max(at, from) - at;
            const std::uint64_t end = std::min(at + length, to) - at;
            const std::uint64_t pass = at;
            at += length;
            if (begin >= end)
                continue;
            if (figure.x != nullptr)
                layer = writeRange(
                    layer, begin, end, cls, number, white,
                    [x = figure.x, y = figure.y](std::uint64_t i) { return sampleOf(x[i], y[i]); });
            else
                layer = writeRange(layer, begin, end, cls, number, white,
                                   [s](std::uint64_t i) { return s[i]; });
            // A pass cut between two parts may be marked by both. The cut of the pass that found
            // a bucket full is written again from its start, after what its buckets hold of it:
            // the same writes again, which change nothing (docs/engine.md, rule 9).
            if constexpr (Layer::kBeyond) {
                Buckets& b = *layer.buckets;
                if (b.beyond)
                    std::atomic_ref(beyond_[figure.cls + p]).store(1, std::memory_order_relaxed);
                b.beyond = false;
                if (b.full && b.spill == kNoSpill)
                    b.spill = pass + begin;
            }
        }
    }
    // What the part wrote, the pixels beyond the windows included.
    changed_[part] = changed;
}

void LayeredBatch::retarget(const PixelBuffer& buffer)
{
    target_ = buffer.bits != nullptr ? buffer : PixelBuffer{};
}

void LayeredBatch::dropLayers()
{
    layers_.reset();
    poolBytes_ = 0;
    buffer_ = {};
}

void LayeredBatch::mergeLayers(unsigned band, const PixelRect& all)
{
    // Band band of the rows written, so that the bands share the merging evenly; each row of
    // colour numbers over the parts whose rectangle holds it, each part's row left 0 again.
    const std::int64_t rows = all.bottom - all.top;
    const auto top = static_cast<std::int32_t>(all.top + rows * band / bands_);
    const auto bottom = static_cast<std::int32_t>(all.top + rows * (band + 1) / bands_);
    std::array<std::uint32_t, 256> values{};
    for (std::size_t n = 0; n < colors_.size(); ++n)
        values[n + 1] = pixelValue(colors_[n], target_.format);
    const std::int32_t left = all.left;
    const std::size_t length = std::size_t(all.right - all.left);
    std::uint8_t* row = rows_.data() + std::size_t(band) * windowWidth_;
    for (std::int32_t y = top; y < bottom; ++y) {
        const std::size_t offset = std::size_t(y) * windowWidth_ + std::size_t(left);
        std::fill_n(row, length, std::uint8_t{0});
        for (unsigned part = 0; part < parts_; ++part) {
            const PixelRect& r = changed_[part];
            if (y < r.top || y >= r.bottom)
                continue;
            std::uint8_t* from = layers_->data() + std::size_t(part) * windowBytes() + offset;
            for (std::size_t x = 0; x < length; ++x)
                row[x] = from[x] != 0 ? from[x] : row[x];
            std::fill_n(from, length, std::uint8_t{0});
        }
        // Onto the canvas the batch was written for, or, resized since, as much of it as that
        // still holds.
        if (y >= target_.height || left >= target_.width)
            continue;
        std::uint32_t* to = target_.bits + std::ptrdiff_t(y) * target_.stride + left;
        const std::size_t visible = std::min(length, std::size_t(target_.width - left));
        for (std::size_t x = 0; x < visible; ++x)
            if (row[x] != 0)
                to[x] = values[row[x]];
    }
}

template <class Canvas>
Canvas LayeredBatch::writeBeyondFrom(Canvas canvas, std::uint64_t from, std::uint64_t to,
                                     const std::array<std::uint32_t, 256>& values) const
{
    auto k = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin());
    for (k = k == 0 ? 0 : k - 1; k < figures_.size() && starts_[k] < to; ++k) {
        const FigurePasses& figure = figures_[k];
        const RawSample* s = arena_.get() + figure.first;
        const std::uint32_t colored = values[figure.colorNumber];
        std::uint64_t at = starts_[k];
        for (std::uint8_t p = 0; p < figure.passes && at < to; ++p) {
            const std::uint8_t cls = classes_[figure.cls + p];
            const std::uint64_t length = passSamples(figure.count, cls);
            const std::uint64_t begin = std::max(at, from) - at;
            const std::uint64_t end = std::min(at + length, to) - at;
            at += length;
            if (begin >= end || beyond_[figure.cls + p] == 0)
                continue;
            if (figure.x != nullptr)
                canvas = writeRange(
                    canvas, begin, end, cls, colored, values[1],
                    [x = figure.x, y = figure.y](std::uint64_t i) { return sampleOf(x[i], y[i]); });
            else
                canvas = writeRange(canvas, begin, end, cls, colored, values[1],
                                    [s](std::uint64_t i) { return s[i]; });
        }
    }
    return canvas;
}

void LayeredBatch::writeBeyond(unsigned strip)
{
    // Onto the canvas the batch was written for, or, resized since, as much of it as that still
    // holds: part by part, what its bucket for the strip holds, then, if one of its buckets
    // filled, its share of the sequence from there, each pass that may reach beyond the windows.
    const std::int32_t width = std::min(buffer_.width, target_.width);
    const std::int32_t height = std::min(buffer_.height, target_.height);
    if (width <= 0 || height <= 0)
        return;
    std::array<std::uint32_t, 256> values{};
    for (std::size_t n = 0; n < colors_.size(); ++n)
        values[n + 1] = pixelValue(colors_[n], target_.format);
    BeyondWindows<kTileSide> canvas{target_.bits,          target_.stride, std::uint32_t(width),
                                    std::uint32_t(height), windowWidth_,   windowHeight_,
                                    strips_ - 1,           strip};
    std::uint32_t* const bits = target_.bits;
    const std::ptrdiff_t stride = target_.stride;
    for (unsigned part = 0; part < parts_; ++part) {
        const Buckets& b = bucketsOf_[part];
        for (std::uint32_t c = b.first[strip]; c != kNoChunk; c = b.links[c]) {
            const std::uint64_t* bucket = b.chunks + std::size_t(c) * kBucketChunk;
            const std::uint32_t n = c == b.last[strip] ? b.writes[strip] : kBucketChunk;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint64_t write = bucket[i];
                const auto x = std::uint32_t(write & (kMaxBucketSide - 1));
                const auto y = std::uint32_t(write >> 24 & (kMaxBucketSide - 1));
                if (x < std::uint32_t(width) && y < std::uint32_t(height))
                    bits[std::ptrdiff_t(y) * stride + x] = values[write >> 56];
            }
        }
        if (b.spill != kNoSpill)
            canvas = writeBeyondFrom(canvas, b.spill, samples_ * (part + 1) / parts_, values);
    }
}

void LayeredBatch::merge(unsigned task)
{
    if (task < strips_) {
        writeBeyond(task);
        return;
    }
    PixelRect all = written();
    all.right = std::min(all.right, std::int32_t(windowWidth_));
    all.bottom = std::min(all.bottom, std::int32_t(windowHeight_));
    if (all.left >= all.right || all.top >= all.bottom)
        return;
    mergeLayers(task - strips_, all);
}

void LayeredBatch::finish()
{
    arenaSize_ = 0;
    forgetSamples();
    stores_.clear();
    storeBytes_ = 0;
    figures_.clear();
    classes_.clear();
    starts_.clear();
    colors_.assign(1, kWhite);
    samples_ = writes_ = 0;
}

}  // namespace figures::engine
