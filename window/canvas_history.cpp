#include "window/canvas_history.h"

#include "platform/colors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr QRgb kBlack = platform::toQRgb(platform::clBlack);

// The palette's colours are those whose channels are each 0 or 255 (the canvas's six among them):
// the index is a bit a channel.
constexpr QRgb paletteColour(unsigned index)
{
    return 0xFF000000u | (index & 1 ? 0xFF0000u : 0) | (index & 2 ? 0x00FF00u : 0)
           | (index & 4 ? 0x0000FFu : 0);
}

// Takes the top bit of red, green and blue as bits 0, 1 and 2, so 0xFFFF00FF gives 1 + 4 = 5.
// Other colours get an index too (0xFF800000 gives 1), so the caller must turn the index back into
// a colour and compare.
unsigned paletteIndex(QRgb pixel)
{
    return (pixel >> 23 & 1) | (pixel >> 14 & 2) | (pixel >> 5 & 4);
}

// The count pixels of row y from x on, opaque, with black beyond the picture.
void readRow(const QImage& picture, int x, int y, int count, QRgb* out)
{
    // Stays 0 when the row or x lies outside the picture, so the whole output turns black.
    int inside = 0;
    if (y < picture.height() && x < picture.width()) {
        inside = std::min(count, picture.width() - x);
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y)) + x;
        for (int i = 0; i < inside; ++i)
            out[i] = row[i] | 0xFF000000u;
    }
    std::fill(out + inside, out + count, kBlack);
}

// The smallest rectangle outside which a and b agree, in the larger of their sizes.
QRect differingRect(const QImage& a, const QImage& b)
{
    const int width = std::max(a.width(), b.width());
    const int height = std::max(a.height(), b.height());
    const auto columns = static_cast<std::size_t>(width);
    std::vector<QRgb> rowA(columns), rowB(columns);
    // Starts inside out, so that left < right holds at the end only if some row differed.
    int left = width, right = 0, top = height, bottom = 0;
    for (int y = 0; y < height; ++y) {
        readRow(a, 0, y, width, rowA.data());
        readRow(b, 0, y, width, rowB.data());
        if (std::memcmp(rowA.data(), rowB.data(), std::size_t(width) * sizeof(QRgb)) == 0)
            continue;
        int first = 0;
        // Needs no bounds check: the row is known to differ, so this scan and the one from the
        // right both stop inside it. With differences at columns 3 and 7, first is 3 and last is
        // 7, giving a width of 5.
        while (rowA[std::size_t(first)] == rowB[std::size_t(first)])
            ++first;
        int last = width - 1;
        while (rowA[std::size_t(last)] == rowB[std::size_t(last)])
            --last;
        left = std::min(left, first);
        right = std::max(right, last + 1);
        top = std::min(top, y);
        bottom = y + 1;
    }
    return left < right ? QRect(left, top, right - left, bottom - top) : QRect();
}

// What the heap takes for an array's bytes (none for an empty one, which shares Qt's null data).
std::size_t allocated(const QByteArray& bytes)
{
    return bytes.capacity() == 0
               ? 0
               : std::size_t(bytes.capacity()) + 1 + CanvasHistory::kAllocationOverhead;
}

std::size_t allocated(const QString& text)
{
    return text.capacity() == 0 ? 0
                                : (std::size_t(text.capacity()) + 1) * sizeof(QChar)
                                      + CanvasHistory::kAllocationOverhead;
}

}  // namespace

std::size_t CanvasHistory::Difference::bytes() const
{
    return allocated(was.bytes) + allocated(is.bytes);
}

std::size_t CanvasHistory::Step::bytes() const
{
    // The texts are counted as if each had its own copy, though they often share the inputs'.
    std::size_t total =
        sizeof(Step) + kAllocationOverhead + sizeof(void*) + recipeBytes + fromPrevious.bytes();
    for (const QString& text : texts)
        total += allocated(text);
    return total;
}

std::size_t CanvasHistory::recipeBytes(const RecipeMark& mark, const RecipeMark* before)
{
    if (!mark.recipe)
        return 0;
    // Twice a step: a vector's room grows to twice what it holds.
    constexpr std::size_t kStep = 2 * sizeof(figures::RecipeStep);
    if (before && before->recipe == mark.recipe)
        return mark.steps > before->steps ? (mark.steps - before->steps) * kStep : 0;
    // The recipe itself, in the block it shares with its count of owners.
    return sizeof(figures::Recipe) + 2 * sizeof(long) + kAllocationOverhead + mark.steps * kStep;
}

CanvasHistory::Block CanvasHistory::encode(const QImage& picture, const QRect& rect)
{
    Block block;
    const qsizetype pixels = qsizetype(rect.width()) * rect.height();
    QByteArray raw(pixels * qsizetype(sizeof(QRgb)), Qt::Uninitialized);
    auto* rgb = reinterpret_cast<QRgb*>(raw.data());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        readRow(picture, rect.left(), y, rect.width(),
                rgb + qsizetype(y - rect.top()) * rect.width());
    QByteArray indices(pixels, Qt::Uninitialized);
    auto* index = reinterpret_cast<unsigned char*>(indices.data());
    for (qsizetype i = 0; i < pixels && block.palette; ++i) {
        index[i] = static_cast<unsigned char>(paletteIndex(rgb[i]));
        block.palette = paletteColour(index[i]) == rgb[i];
    }
    block.bytes = qCompress(block.palette ? indices : raw, 1);
    // It gives nothing when it runs out of memory.
    if (block.bytes.isEmpty() && pixels > 0)
        throw std::bad_alloc();
    // qCompress leaves the room it took for the uncompressed bytes: hundreds of kilobytes a step
    // kept for nothing.
    block.bytes.squeeze();
    return block;
}

bool CanvasHistory::blockFits(const Block& block, const QRect& rect)
{
    if (rect.isEmpty())
        return true;
    if (block.bytes.size() < 4)
        return false;
    // qCompress's bytes start with the size uncompressed, big-endian; zlib gives at most 1032
    // bytes a byte.
    const auto* b = reinterpret_cast<const unsigned char*>(block.bytes.constData());
    const std::uint64_t claimed =
        std::uint64_t(b[0]) << 24 | std::uint64_t(b[1]) << 16 | std::uint64_t(b[2]) << 8 | b[3];
    const std::uint64_t pixels = std::uint64_t(rect.width()) * std::uint64_t(rect.height());
    return claimed == (block.palette ? pixels : pixels * sizeof(QRgb))
           && claimed <= std::uint64_t(block.bytes.size()) * 1032;
}

void CanvasHistory::applyTo(QImage& picture, QSize size, const QRect& rect, const Block& block)
{
    if (picture.size() != size) {
        QImage resized(size, QImage::Format_RGB32);
        if (resized.isNull() && !size.isEmpty())
            throw std::bad_alloc();
        resized.fill(kBlack);
        const int rows = std::min(size.height(), picture.height());
        const auto rowBytes = std::size_t(std::min(size.width(), picture.width())) * sizeof(QRgb);
        for (int y = 0; y < rows; ++y)
            std::memcpy(resized.scanLine(y), picture.constScanLine(y), rowBytes);
        picture = std::move(resized);
    }
    if (rect.isEmpty())
        return;
    const QByteArray bytes = qUncompress(block.bytes);
    const qsizetype pixels = qsizetype(rect.width()) * rect.height();
    if (bytes.size() != (block.palette ? pixels : pixels * qsizetype(sizeof(QRgb))))
        throw std::bad_alloc();  // the only way our own compressed bytes fail to come back
    const auto* indices = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* rgb = reinterpret_cast<const QRgb*>(bytes.constData());
    const QRect inside = rect & QRect(QPoint(0, 0), size);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const qsizetype at =
            qsizetype(y - rect.top()) * rect.width() + (inside.left() - rect.left());
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y)) + inside.left();
        if (block.palette) {
            for (int x = 0; x < inside.width(); ++x)
                row[x] = paletteColour(indices[at + x]);
        } else {
            std::memcpy(row, rgb + at, std::size_t(inside.width()) * sizeof(QRgb));
        }
    }
}

void CanvasHistory::apply(QImage& current, QSize size, const QRect& rect, const Block& block)
{
    // Built apart and put in place only when whole, so that a failure leaves the state as it was.
    QImage picture = current.copy();
    if (picture.isNull() && !current.isNull())
        throw std::bad_alloc();
    applyTo(picture, size, rect, block);
    current = std::move(picture);
}

std::uint64_t CanvasHistory::newSerial()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void CanvasHistory::restoreSteps(std::deque<Step> steps, std::size_t index, QImage current)
{
    steps_ = std::move(steps);
    index_ = index;
    bytes_ = 0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        steps_[i].recipeBytes = recipeBytes(steps_[i].recipe, i ? &steps_[i - 1].recipe : nullptr);
        bytes_ += steps_[i].bytes();
    }
    current_ = {std::move(current), steps_[index_].texts, steps_[index_].recipe};
    canvasVersion_.reset();
}

QImage CanvasHistory::opaqueOf(const QImage& picture)
{
    QImage opaque = picture.format() == QImage::Format_RGB32
                        ? picture.copy()
                        : picture.convertToFormat(QImage::Format_RGB32);
    if (opaque.isNull() && !picture.isNull())
        throw std::bad_alloc();
    return opaque;
}

std::optional<CanvasHistory::Step> CanvasHistory::stepAfter(const State* base, const QImage& opaque,
                                                            const Texts& texts,
                                                            const RecipeMark& recipe)
{
    const QRect changed = base ? differingRect(base->picture, opaque) : QRect();
    // Undoing it would change nothing the user sees.
    if (base && changed.isEmpty() && texts == base->texts)
        return std::nullopt;
    Step step{texts, recipe, {}};
    step.recipeBytes = recipeBytes(step.recipe, base ? &base->recipe : nullptr);
    if (base) {
        Difference& d = step.fromPrevious;
        d.before = base->picture.size();
        d.after = opaque.size();
        d.rect = changed;
        if (!d.rect.isEmpty()) {
            d.was = encode(base->picture, d.rect);
            d.is = encode(opaque, d.rect);
        }
    }
    return step;
}

void CanvasHistory::put(std::size_t at, Step step, QImage opaque, const Texts& texts,
                        RecipeMark recipe)
{
    // In the place of the state at `at` when there is one, which asks the heap for nothing, so
    // that a failure leaves the history as it was; the states after it go.
    if (at < steps_.size()) {
        bytes_ -= steps_[at].bytes();
        steps_[at] = std::move(step);
        bytes_ += steps_[at].bytes();
        while (steps_.size() > at + 1) {
            bytes_ -= steps_.back().bytes();
            steps_.pop_back();
        }
    } else {
        steps_.push_back(std::move(step));
        bytes_ += steps_.back().bytes();
    }
    index_ = steps_.size() - 1;
    current_ = {std::move(opaque), texts, std::move(recipe)};
    // The oldest states go first; the current one always stays.
    while (bytes_ > budget_ && steps_.size() > 1) {
        bytes_ -= steps_.front().bytes();
        steps_.pop_front();
        // The new oldest needs no difference, and holds its recipe's first steps on its own.
        Step& oldest = steps_.front();
        bytes_ -= oldest.bytes();
        oldest.fromPrevious = {};
        oldest.recipeBytes = recipeBytes(oldest.recipe, nullptr);
        bytes_ += oldest.bytes();
        --index_;
    }
}

bool CanvasHistory::record(const QImage& picture, const Texts& texts, RecipeMark recipe)
{
    QImage opaque = opaqueOf(picture);
    // The states to redo stay when it is no step.
    std::optional<Step> step = stepAfter(current(), opaque, texts, recipe);
    if (!step)
        return false;
    put(steps_.empty() ? 0 : index_ + 1, std::move(*step), std::move(opaque), texts,
        std::move(recipe));
    return true;
}

bool CanvasHistory::replaceNewest(const QImage& picture, const Texts& texts, RecipeMark recipe)
{
    if (steps_.empty() || index_ + 1 != steps_.size())
        return record(picture, texts, std::move(recipe));
    // All that may fail comes first: the history changes only once the new state is whole.
    QImage opaque = opaqueOf(picture);
    if (steps_.size() == 1) {
        put(0, *stepAfter(nullptr, opaque, texts, recipe), std::move(opaque), texts,
            std::move(recipe));
        return true;
    }
    // The state before the newest, which the new one then follows; one equal to it is no step.
    State before{current_.picture, steps_[index_ - 1].texts, steps_[index_ - 1].recipe};
    const Difference& d = steps_.back().fromPrevious;
    apply(before.picture, d.before, d.rect, d.was);
    std::optional<Step> step = stepAfter(&before, opaque, texts, recipe);
    if (!step) {
        bytes_ -= steps_.back().bytes();
        steps_.pop_back();
        --index_;
        current_ = std::move(before);
        return false;
    }
    put(index_, std::move(*step), std::move(opaque), texts, std::move(recipe));
    return true;
}

// A step's difference leads to it from the one before, so undo applies the old pixels of the step
// it leaves, and redo the new pixels of the step it enters. The returned pointer is to current_,
// which the next undo, redo or record overwrites.
const CanvasHistory::State* CanvasHistory::undo()
{
    if (!canUndo())
        return nullptr;
    const Difference& d = steps_[index_].fromPrevious;
    // Comes before the index moves, so if it throws, the history still stands at the same state.
    apply(current_.picture, d.before, d.rect, d.was);
    --index_;
    current_.texts = steps_[index_].texts;
    current_.recipe = steps_[index_].recipe;
    return &current_;
}

const CanvasHistory::State* CanvasHistory::redo()
{
    if (!canRedo())
        return nullptr;
    ++index_;
    const Difference& d = steps_[index_].fromPrevious;
    apply(current_.picture, d.after, d.rect, d.is);
    current_.texts = steps_[index_].texts;
    current_.recipe = steps_[index_].recipe;
    return &current_;
}
