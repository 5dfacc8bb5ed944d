#include "figure/engine/write.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace figures::engine {
namespace {

// Layers at most: the parts of a batch written at once, and the bytes they may take. With fewer
// than twelve parts the drawing's thread fills a batch faster than the parts are written and
// waits (write-bound sweep, 1280x800: 2.3 s at eight, 1.9 s at twelve); more would add merging
// faster than they take writes off each thread. Twelve layers of 1280x800 are 12 MB, which stay in
// the processor's cache as they are written; a larger canvas gets fewer, but at least two.
constexpr unsigned kMaxLayers = 12;
constexpr std::size_t kLayerBytes = std::size_t{24} << 20;
// A batch is written once it holds this many pixel writes (a few milliseconds of writing on all
// threads, so that merging the layers, one pass over each, costs little beside it), or before it
// would hold more than this many copied samples (16 MB), passes (512 KB of their classes) or
// figures (5 MB of their runs and starts): sweeps of small figures at many shifts make a few dozen
// writes a pass, so the writes alone would let millions wait. The batch's vectors are reserved at
// these sizes once and never grow past them.
constexpr std::uint64_t kBatchWrites = 1 << 25;
constexpr std::size_t kBatchSamples = std::size_t{1} << 19;
constexpr std::size_t kBatchPasses = std::size_t{1} << 19;
constexpr std::size_t kBatchRuns = std::size_t{1} << 16;
// The stores of halves a batch keeps until it is written, at most, unless it keeps only one:
// small k1s come and go many to a batch, and their halves must not pile up with them.
constexpr std::size_t kBatchStoreBytes = std::size_t{24} << 20;
// Fewer writes than this are written on the drawing's thread alone: sharing them costs more
// (waking threads, merging layers) than it saves.
constexpr std::uint64_t kSharedWrites = 1 << 18;
// Only figures written at this many shifts or more wait in the batch: their samples are copied
// once and written many times; a figure written once is written at once, as copying it costs
// about as much as writing it.
constexpr std::uint8_t kSharedPasses = 4;
// Sharing pays only with this many helpers: with fewer, the drawing's thread writes a part
// itself and the helpers, busy writing, leave the samples uncomputed.
constexpr unsigned kSharingHelpers = 3;
// Nor before a drawing has made this many writes (about ten milliseconds of them): the layers'
// memory, touched for the first time, and their merging cost a smaller drawing more than sharing
// saves it. At 2^27 "View Normal" 400, 2, 2, 2, 16, Gravity 1 (2.7 x 10^7 writes) never shared.
constexpr std::uint64_t kSharingAfter = std::uint64_t{1} << 22;
// A drawing expected to make this many writes shares them from the first: the writes made before
// kSharingAfter would take the drawing's thread ten milliseconds that sharing saves.
constexpr std::uint64_t kSharedFromTheStart = std::uint64_t{1} << 24;
std::atomic<std::uint64_t> gSharingAfter{kSharingAfter};

}  // namespace

SampleBounds boundsOf(const RawSample* s, std::size_t count)
{
    SampleBounds b;
    for (const RawSample* end = s + count; s != end; ++s)
        b.add(*s);
    return b;
}

SampleBounds boundsOf(const HalfBounds& x, const HalfBounds& y)
{
    return {{x.lo1, y.lo1, x.lo2, y.lo2}, {x.hi1, y.hi1, x.hi2, y.hi2}};
}

namespace {

// The range [lo, hi] of one coordinate of a pass, and whether it is known: a logical shift keeps
// the order of unsigned values, so the shifted bounds hold every shifted coordinate as long as
// they stay below 2^31, where cutting to 32 bits changes nothing. Beyond, any value may occur.
struct Range {
    std::int64_t lo;
    std::int64_t hi;
};

constexpr Range kAnyValue{INT32_MIN, INT32_MAX};

// The range of one coordinate over passes whose classes lie in [first, last] (none the zero
// class); offset is added after the shift, at 32 bits. A value the offset wraps past 2^31 - 1
// becomes negative, off the canvas, so the range still holds every visible one.
Range shifted(std::uint64_t lo, std::uint64_t hi, std::uint8_t first, std::uint8_t last,
              std::int32_t offset)
{
    if (hi >> first >= std::uint64_t{1} << 31)
        return kAnyValue;
    return {static_cast<std::int64_t>(lo >> last) + offset,
            static_cast<std::int64_t>(hi >> first) + offset};
}

PixelRect clipped(Range x, Range y, std::int32_t width, std::int32_t height)
{
    const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(x.lo, 0));
    const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(x.hi + 1, width));
    const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(y.lo, 0));
    const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(y.hi + 1, height));
    if (left >= right || top >= bottom)
        return BufferCanvas::kNothing;
    return {left, top, right, bottom};
}

PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    if (a.left >= a.right)
        return b;
    if (b.left >= b.right)
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

PixelRect passRect(const SampleBounds& b, const std::uint8_t* classes, std::size_t count,
                   std::int32_t width, std::int32_t height)
{
    if (b.lo[0] > b.hi[0])
        return BufferCanvas::kNothing;
    // The zero class writes (0, 0) and the white (200, -180), above every canvas.
    PixelRect rect = BufferCanvas::kNothing;
    std::uint8_t first = kZeroClass;
    std::uint8_t last = 0;
    for (std::size_t p = 0; p < count; ++p) {
        if (classes[p] == kZeroClass) {
            rect = clipped({0, 0}, {0, 0}, width, height);
        } else {
            first = std::min(first, classes[p]);
            last = std::max(last, classes[p]);
        }
    }
    if (first > last)
        return rect;
    const PixelRect coloured = clipped(shifted(b.lo[0], b.hi[0], first, last, 0),
                                       shifted(b.lo[1], b.hi[1], first, last, 0), width, height);
    const PixelRect white =
        clipped(shifted(b.lo[2], b.hi[2], first, last, kWhiteOffsetX),
                shifted(b.lo[3], b.hi[3], first, last, kWhiteOffsetY), width, height);
    return unite(rect, unite(coloured, white));
}

void shareWritesAfterForTesting(std::uint64_t writes)
{
    gSharingAfter.store(writes == 0 ? kSharingAfter : writes, std::memory_order_relaxed);
}

ZeroedBytes::ZeroedBytes(std::size_t size) : bytes_(nullptr, Release{size})
{
#if defined(__linux__)
    // In whole huge pages where the system offers them: a few page faults in place of one every
    // 4 KB, which the threads writing their layers at once would otherwise queue up on.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t length = (std::max<std::size_t>(size, 1) + kHugePage - 1) & ~(kHugePage - 1);
    void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (at + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (start > at)
        munmap(p, start - at);
    if (start + length < at + length + kHugePage)
        munmap(reinterpret_cast<void*>(start + length), at + kHugePage - start);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    bytes_.get_deleter().size = length;
    p = reinterpret_cast<void*>(start);
#else
    void* p = std::calloc(std::max<std::size_t>(size, 1), 1);
    if (p == nullptr)
        throw std::bad_alloc();
#endif
    bytes_.reset(static_cast<std::uint8_t*>(p));
}

void ZeroedBytes::Release::operator()(std::uint8_t* bytes) const
{
#if defined(__linux__)
    munmap(bytes, size);
#else
    std::free(bytes);
#endif
}

std::uint8_t LayeredBatch::colourNumber(Color color) const
{
    // From the last, which the next figure most likely shares.
    for (std::size_t n = colours_.size(); n > 0; --n)
        if (colours_[n - 1] == color)
            return static_cast<std::uint8_t>(n);
    return 0;
}

bool LayeredBatch::fits(const RawSample* s, std::size_t count, std::uint8_t passes, Color color,
                        const PartStore* store) const
{
    if (runs_.empty())
        return true;
    if (store != nullptr && !stores_.empty() && stores_.back().get() != store
        && storeBytes_ + store->bytes() > kBatchStoreBytes)
        return false;
    if (classes_.size() + passes > kBatchPasses || runs_.size() == kBatchRuns)
        return false;
    if (colours_.size() == 255 && colourNumber(color) == 0)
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

void LayeredBatch::halves(const std::shared_ptr<PartStore>& store, const HalfSample* x,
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
    if (runs_.capacity() < kBatchRuns) {
        runs_.reserve(kBatchRuns);
        starts_.reserve(kBatchRuns);
        classes_.reserve(kBatchPasses);
    }
    std::uint8_t colour = colourNumber(color);
    if (colour == 0) {
        colours_.push_back(color);
        colour = static_cast<std::uint8_t>(colours_.size());
    }
    runs_.push_back({sourceFirst_, halfX_, halfY_, halfXBounds_, halfYBounds_,
                     static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(classes_.size()),
                     passes, colour, rect});
    starts_.push_back(samples_);
    classes_.insert(classes_.end(), classes, classes + passes);
    std::uint64_t writing = 0;
    for (std::uint8_t p = 0; p < passes; ++p)
        writing += classes[p] == kZeroClass ? 1 : count;
    samples_ += writing;
    writes_ += 2 * writing;
    return 2 * writing;
}

void LayeredBatch::writeDirectly(BufferCanvas& canvas)
{
    for (const Run& r : runs_) {
        for (std::uint8_t p = 0; p < r.passes; ++p) {
            const Color color = colours_[r.colour - 1u];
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
        this, bands_, [](void* self, unsigned i) { static_cast<LayeredBatch*>(self)->merge(i); });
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

PixelRect LayeredBatch::rectOf(const Run& run, std::int32_t width, std::int32_t height) const
{
    if (run.x == nullptr) {
        // Worked out for the canvas when the run joined, which may be larger.
        const PixelRect r{run.rect.left, run.rect.top, std::min(run.rect.right, width),
                          std::min(run.rect.bottom, height)};
        return r.left < r.right && r.top < r.bottom ? r : BufferCanvas::kNothing;
    }
    return passRect(boundsOf(*run.xb, *run.yb), classes_.data() + run.cls, run.passes, width,
                    height);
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
    const auto size = static_cast<std::size_t>(buffer.width) * std::size_t(buffer.height);
    const auto fit = static_cast<unsigned>(
        std::clamp<std::size_t>(kLayerBytes / std::max<std::size_t>(size, 1), 2, kMaxLayers));
    parts_ = std::clamp(parts, 1u, fit);
    bands_ = std::max(1u, std::min<unsigned>(2 * parts_, std::uint32_t(buffer.height)));
    const bool resized = buffer.width != buffer_.width || buffer.height != buffer_.height;
    // At a new size only as many as this batch writes: a larger canvas may take fewer. All in
    // one block, made anew (all 0) when more are needed; one that cannot be made leaves none.
    if (resized || layerCount_ < parts_) {
        layers_.reset();
        layerCount_ = 0;
        buffer_ = {};
        layers_.emplace(size * parts_);
        layerCount_ = parts_;
    }
    // A row of colour numbers for each band, whatever the parts and the size were before.
    const std::size_t rowBytes = std::size_t(bands_) * std::size_t(buffer.width);
    if (rows_.size() < rowBytes)
        rows_.resize(rowBytes);
    buffer_ = target_ = buffer;
    changed_.assign(parts_, BufferCanvas::kNothing);
}

void LayeredBatch::writePart(unsigned part)
{
    const std::uint64_t from = samples_ * part / parts_;
    const std::uint64_t to = samples_ * (part + 1) / parts_;
    std::uint8_t* layer = layers_->data() + std::size_t(part) * layerBytes();
    const std::ptrdiff_t width = buffer_.width;
    const auto w = static_cast<std::uint32_t>(buffer_.width);
    const auto h = static_cast<std::uint32_t>(buffer_.height);
    auto write = [&](std::int32_t x, std::int32_t y, std::uint8_t colour) {
        if (static_cast<std::uint32_t>(x) < w && static_cast<std::uint32_t>(y) < h)
            layer[y * width + x] = colour;
    };
    constexpr std::uint8_t white = 1;  // colours_[0]
    PixelRect changed = BufferCanvas::kNothing;
    auto k = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), from) - starts_.begin());
    for (k = k == 0 ? 0 : k - 1; k < runs_.size() && starts_[k] < to; ++k) {
        const Run& run = runs_[k];
        changed = unite(changed, rectOf(run, buffer_.width, buffer_.height));
        const RawSample* s = arena_.get() + run.first;
        auto writeRange = [&](std::uint64_t begin, std::uint64_t end, std::uint8_t cls,
                              auto sample) {
            for (std::uint64_t i = begin; i < end; ++i) {
                const SamplePixels px = samplePixels(sample(i), cls);
                write(px.x1, px.y1, run.colour);
                write(px.x2, px.y2, white);
            }
        };
        // The run's passes one after the other, each cut to what lies in [from, to).
        std::uint64_t at = starts_[k];
        for (std::uint8_t p = 0; p < run.passes && at < to; ++p) {
            const std::uint8_t cls = classes_[run.cls + p];
            const std::uint64_t length = cls == kZeroClass ? 1 : run.count;
            const std::uint64_t begin = std::max(at, from) - at;
            const std::uint64_t end = std::min(at + length, to) - at;
            at += length;
            if (begin >= end)
                continue;
            if (cls == kZeroClass) {
                // Its white pixel, (200, -180), lies above every canvas.
                write(0, 0, run.colour);
                continue;
            }
            if (run.x != nullptr)
                writeRange(begin, end, cls, [x = run.x, y = run.y](std::uint64_t i) {
                    return RawSample{x[i].c1, y[i].c1, x[i].c2, y[i].c2};
                });
            else
                writeRange(begin, end, cls, [s](std::uint64_t i) { return s[i]; });
        }
    }
    changed_[part] = changed;
}

void LayeredBatch::retarget(const PixelBuffer& buffer)
{
    target_ = buffer.bits != nullptr ? buffer : PixelBuffer{};
}

void LayeredBatch::dropLayers()
{
    layers_.reset();
    layerCount_ = 0;
    buffer_ = {};
}

void LayeredBatch::merge(unsigned band)
{
    // Band band of the rows written, so that the bands share the merging evenly.
    const PixelRect all = written();
    if (all.left >= all.right)
        return;
    const std::int64_t rows = all.bottom - all.top;
    const auto top = static_cast<std::int32_t>(all.top + rows * band / bands_);
    const auto bottom = static_cast<std::int32_t>(all.top + rows * (band + 1) / bands_);
    std::array<std::uint32_t, 256> values{};
    for (std::size_t n = 0; n < colours_.size(); ++n)
        values[n + 1] = pixelValue(colours_[n], target_.format);
    const std::int32_t left = all.left;
    const std::size_t length = std::size_t(all.right - all.left);
    std::uint8_t* row = rows_.data() + std::size_t(band) * std::size_t(buffer_.width);
    for (std::int32_t y = top; y < bottom; ++y) {
        const std::ptrdiff_t offset = std::ptrdiff_t(y) * buffer_.width + left;
        // The last colour number of each pixel over the parts, each part's row left 0 again.
        std::fill_n(row, length, std::uint8_t{0});
        for (unsigned part = 0; part < parts_; ++part) {
            const PixelRect& r = changed_[part];
            if (y < r.top || y >= r.bottom)
                continue;
            std::uint8_t* from = layers_->data() + std::size_t(part) * layerBytes() + offset;
            for (std::size_t x = 0; x < length; ++x)
                row[x] = from[x] != 0 ? from[x] : row[x];
            std::fill_n(from, length, std::uint8_t{0});
        }
        // Onto the canvas the batch was written for, or, resized since, as much of it as that
        // still holds.
        if (y >= target_.height || left >= target_.width)
            continue;
        std::uint32_t* to = target_.bits + y * target_.stride + left;
        const std::size_t visible = std::min(length, std::size_t(target_.width - left));
        for (std::size_t x = 0; x < visible; ++x)
            if (row[x] != 0)
                to[x] = values[row[x]];
    }
}

void LayeredBatch::finish()
{
    arenaSize_ = 0;
    forgetSamples();
    stores_.clear();
    storeBytes_ = 0;
    runs_.clear();
    classes_.clear();
    starts_.clear();
    colours_.assign(1, kWhite);
    samples_ = writes_ = 0;
}

void Writer::begin(Surface& canvas, Ring& ring)
{
    sharingAfter_ =
        expectedWrites_ >= kSharedFromTheStart ? 0 : gSharingAfter.load(std::memory_order_relaxed);
    const PixelBuffer before = buffer_ ? buffer_->buffer() : PixelBuffer{};
    buffer_.emplace(canvas.pixels());
    virtual_.emplace(canvas);
    ring_ = &ring;
    if (!held_)
        return;
    // The batch the last step left the helpers writing goes onto the canvas as it is now: its
    // calls are done only once it is there.
    held_ = false;
    LayeredBatch& flying = batches_[1 - joining_];
    const PixelBuffer& now = buffer_->buffer();
    if (now.width == before.width && now.height == before.height) {
        flying.retarget(now);
        ring_->releaseThen();
        return;
    }
    // Its layers are of the old size: it is written again.
    ring_->dropThen();
    ring_->finishTasks();
    inFlight_ = false;
    flying.dropLayers();
    if (flying.writes() < kSharedWrites || ring_->helpers() == 0 || !buffer_->offered()) {
        flying.writeDirectly(*buffer_);
        return;
    }
    try {
        buffer_->addChanged(flying.write(now, ring_->helpers() + 1, *ring_));
    } catch (...) {
        // No memory for new layers: written here alone, which needs none, before what follows.
        flying.writeDirectly(*buffer_);
        throw;
    }
}

bool Writer::waiting(long double& callsBefore) const
{
    if (held_)
        callsBefore = batchCalls_[1 - joining_];
    else if (!batches_[joining_].empty())
        callsBefore = batchCalls_[joining_];
    else
        return false;
    return true;
}

void Writer::settle()
{
    if (!inFlight_)
        return;
    inFlight_ = false;
    held_ = false;
    buffer_->addChanged(batches_[1 - joining_].settle(*ring_));
}

void Writer::flush()
{
    settle();
    if (batch().empty())
        return;
    if (batch().writes() < kSharedWrites || ring_->helpers() == 0) {
        batch().writeDirectly(*buffer_);
        return;
    }
    buffer_->addChanged(batch().write(buffer_->buffer(), ring_->helpers() + 1, *ring_));
    ++sharedBatches_;
}

bool Writer::writing() const { return inFlight_ && ring_->tasksPending(); }

void Writer::handOver()
{
    settle();
    if (batch().writes() < kSharedWrites || ring_->helpers() == 0) {
        flush();
        return;
    }
    batch().start(buffer_->buffer(), ring_->helpers(), *ring_);
    ++sharedBatches_;
    inFlight_ = true;
    joining_ = 1 - joining_;
}

void Writer::flushDirectly()
{
    // The helpers' parts are finished and merged first, which allocates nothing either.
    settle();
    if (!batch().empty())
        batch().writeDirectly(*buffer_);
}

void Writer::leaveWriting()
{
    if (inFlight_ && ring_->holdThen())
        held_ = true;
    else
        settle();
}

void Writer::abandon()
{
    if (!inFlight_)
        return;
    // Its parts may still be running on the helpers; nothing more goes onto the canvas, and the
    // layers, not left 0, go with the batch.
    ring_->dropThen();
    ring_->finishTasks();
    inFlight_ = held_ = false;
}

void Writer::end(Surface& canvas, bool failed)
{
    if (failed)
        flushDirectly();
    else if (!held_)
        settle();
    PixelRect rect;
    if (buffer_ && buffer_->takeChanged(rect))
        canvas.pixelsChanged(rect);
}

void Writer::release()
{
    batches_ = {};
    cache_ = {};
    scratch_ = {};
}

std::uint64_t Writer::write(Slot& slot, Cutter& cutter, Progress& progress)
{
    std::uint64_t writes = 0;
    for (std::size_t k = 0; k < slot.segments.size(); ++k) {
        // The slot's samples, the cache and the scratch are filled anew from segment to segment.
        batch().forgetSamples();
        const Segment& seg = slot.segments[k];
        Entry& entry = *seg.entry;
        const Job& job = entry.job;
        joinCalls_ = job.callsBefore;
        batching_ = entry.mode != Mode::stream && job.passes != nullptr
                    && job.passes->count >= kSharedPasses;
        if (entry.mode == Mode::fail)
            fail(job.countError, job.callsBefore, progress);
        if (entry.mode == Mode::halves) {
            writes += writeGroup(job, progress);
            cutter.release();
            continue;
        }
        const bool fails = slot.errorSegment == static_cast<std::int32_t>(k);
        const RawSample* samples = slot.samples.data() + seg.offset;
        const std::size_t count =
            static_cast<std::size_t>((fails ? slot.errorSample : seg.i1) - seg.i0);
        bool last = seg.i1 == job.n;
        switch (entry.mode) {
        case Mode::whole: {
            if (fails) {
                pass(samples, count, rect(samples, count, &job.passes->first, 1), job.passes->first,
                     job.color);
                fail(slot.error, job.callsBefore, progress);
            }
            const PixelRect r = rect(samples, count, job.passes->cls.data(), job.passes->count);
            passes(samples, count, r, *job.passes, job.color);
            writes += count * job.passes->count;
            break;
        }
        case Mode::stream:
            pass(samples, count, rect(samples, count, &entry.stream[seg.pass], 1),
                 entry.stream[seg.pass], job.color);
            writes += count;
            progress.figureDone = double(seg.i0 + std::int64_t(count)) / job.n;
            if (fails)
                fail(slot.error, job.callsBefore, progress);
            last = last && seg.pass + 1 == entry.streamCount;
            break;
        case Mode::cache: {
            if (cache_.empty())
                cacheBounds_ = {};
            cache_.insert(cache_.end(), samples, samples + count);
            if (buffer_->offered())
                for (std::size_t i = 0; i < count; ++i)
                    cacheBounds_.add(samples[i]);
            if (fails) {
                pass(cache_.data(), cache_.size(),
                     passRect(cacheBounds_, &job.passes->first, 1, kAnySize, kAnySize),
                     job.passes->first, job.color);
                fail(slot.error, job.callsBefore, progress);
            }
            if (last) {
                const PixelRect r = passRect(cacheBounds_, job.passes->cls.data(),
                                             job.passes->count, kAnySize, kAnySize);
                passes(cache_.data(), cache_.size(), r, *job.passes, job.color);
                writes += cache_.size() * job.passes->count;
                cache_.clear();
            }
            break;
        }
        case Mode::fail:
        case Mode::halves: break;
        }
        if (last) {
            progress.callsDone = job.callsAfter;
            cutter.release();
        }
    }
    return writes;
}

PixelRect Writer::rect(const RawSample* s, std::size_t count, const std::uint8_t* classes,
                       std::size_t passes) const
{
    if (!buffer_->offered())
        return BufferCanvas::kNothing;
    return passRect(boundsOf(s, count), classes, passes, kAnySize, kAnySize);
}

bool Writer::sharing() const
{
    return batching_ && pixelWrites_ >= sharingAfter_ && ring_->helpers() >= kSharingHelpers;
}

void Writer::passes(const RawSample* s, std::size_t count, const PixelRect& rect,
                    const PassList& list, Color color)
{
    if (buffer_->offered() && !sharing()) {
        // Written at once, the passes share one look at what waits and one rectangle.
        flush();
        for (std::uint8_t p = 0; p < list.count; ++p)
            pixelWrites_ += writeSamples(*buffer_, s, count, list.cls[p], color);
        buffer_->addChanged(rect);
        return;
    }
    if (!buffer_->offered()) {
        for (std::uint8_t p = 0; p < list.count; ++p)
            pixelWrites_ += writeSamples(*virtual_, s, count, list.cls[p], color);
        return;
    }
    share(s, count, rect, list.cls.data(), list.count, color);
}

void Writer::share(const RawSample* s, std::size_t count, const PixelRect& rect,
                   const std::uint8_t* classes, std::uint8_t passes, Color color)
{
    if (!batch().fits(s, count, passes, color))
        handOver();
    if (batch().empty())
        batchCalls_[joining_] = joinCalls_;
    batch().samples(s, count);
    added(batch().add(count, classes, passes, color, rect));
}

void Writer::shareHalves(const Job& job, std::uint32_t i, const HalfSample* x,
                         const HalfSample* y, std::size_t count)
{
    const PassList& list = *job.passes;
    if (!batch().fits(nullptr, 0, list.count, job.color, job.parts.get()))
        handOver();
    if (batch().empty())
        batchCalls_[joining_] = groupFigure(job, i).callsBefore;
    batch().halves(job.parts, x, y, &job.parts->bounds[job.xSet + i],
                   &job.parts->bounds[job.ySet + i]);
    added(batch().add(count, list.cls.data(), list.count, job.color, BufferCanvas::kNothing));
}

void Writer::added(std::uint64_t writes)
{
    pixelWrites_ += writes;
    if (batch().writes() >= kBatchWrites)
        handOver();
}

void Writer::pass(const RawSample* s, std::size_t count, const PixelRect& rect, std::uint8_t cls,
                  Color color)
{
    if (!buffer_->offered()) {
        pixelWrites_ += writeSamples(*virtual_, s, count, cls, color);
        return;
    }
    if (sharing()) {
        share(s, count, rect, &cls, 1, color);
    } else {
        flush();  // what waits comes first
        pixelWrites_ += writeSamples(*buffer_, s, count, cls, color);
        buffer_->addChanged(rect);
    }
}

std::uint64_t Writer::writeGroup(const Job& job, Progress& progress)
{
    // The figures share their phases: a zero phase fails the first.
    if (FpError e = phaseError(job.figure); e != FpError::none)
        fail(e, job.callsBefore, progress);
    std::uint64_t writes = 0;
    const HalfSample* x = job.parts->halves.get() + job.xHalf;
    const HalfSample* y = job.parts->halves.get() + job.yHalf;
    for (std::uint32_t i = 0; i < job.figures; ++i) {
        const std::int32_t n = job.parts->figures[job.firstFigure + i].n;
        writes += writeHalves(job, i, x, y, n, progress);
        x += n;
        y += n;
    }
    progress.callsDone = job.callsAfter;
    return writes;
}

std::uint64_t Writer::writeHalves(const Job& job, std::uint32_t i, const HalfSample* x,
                                  const HalfSample* y, std::int32_t count, Progress& progress)
{
    const HalfBounds& xb = job.parts->bounds[job.xSet + i];
    const HalfBounds& yb = job.parts->bounds[job.ySet + i];
    const SampleBounds bounds = boundsOf(xb, yb);
    const auto n = static_cast<std::size_t>(count);
    if (!xb.failed && !yb.failed && buffer_->offered()) {
        // Nothing to find: the passes, here or in the batch, read the halves themselves.
        if (sharing()) {
            shareHalves(job, i, x, y, n);
            return n * job.passes->count;
        }
        flush();
        for (std::uint8_t p = 0; p < job.passes->count; ++p)
            pixelWrites_ += writeHalfSamples(*buffer_, x, y, n, job.passes->cls[p], job.color);
        buffer_->addChanged(
            passRect(bounds, job.passes->cls.data(), job.passes->count, kAnySize, kAnySize));
        return n * job.passes->count;
    }
    joinCalls_ = groupFigure(job, i).callsBefore;
    scratch_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (FpError e = combineHalves(x[k], y[k], scratch_[k]); e != FpError::none) {
            pass(scratch_.data(), k, passRect(bounds, &job.passes->first, 1, kAnySize, kAnySize),
                 job.passes->first, job.color);
            fail(e, joinCalls_, progress);
        }
    }
    const PixelRect r =
        passRect(bounds, job.passes->cls.data(), job.passes->count, kAnySize, kAnySize);
    passes(scratch_.data(), scratch_.size(), r, *job.passes, job.color);
    return scratch_.size() * job.passes->count;
}

void Writer::fail(FpError error, long double callsBefore, Progress& progress)
{
    // Sharing would need memory for its layers, and an allocation failing there would replace
    // the drawing's error.
    flushDirectly();
    progress.error = error;
    progress.callsDone = callsBefore;
    throwFpError(error);
}

}  // namespace figures::engine
