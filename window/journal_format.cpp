/*
 * Writes the journal's records to a byte array and rebuilds a session from such bytes. On the
 * writing side a Record reserves its frame, the append functions fill in the content, and the
 * frame is completed as the Record goes out of scope. On the reading side readJournal() first
 * collects steps, recipe lines, the picture and the kept range by number, and links them once the
 * bytes are used up. Writer and reader share no description of the layout, so a change of field
 * order in one needs the same change in the other.
 */
#include "window/journal_format.h"

#include <QString>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace journal {

namespace {

constexpr char kMagic[] = "Figures journal\n";
// Without the closing zero of the literal: 16 bytes of magic, so the header is 16 + 4 = 20 bytes.
constexpr std::size_t kMagicSize = sizeof(kMagic) - 1;
constexpr std::size_t kHeaderSize = kMagicSize + 4;
constexpr std::size_t kFrameSize = 8;        // length and CRC-32
constexpr std::uint32_t kMaxText = 1 << 16;  // of an input's text, in UTF-8

// These values are stored in the journal, so renumbering them makes existing journals unreadable.
// None is 0, which is what u8() gives for an empty content, so an empty record falls to the
// reader's default case.
enum Kind : std::uint8_t { kStep = 1, kRecipe = 2, kPicture = 3, kState = 4 };

void put32(QByteArray& out, std::uint32_t value)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char(value >> shift & 0xFF));
}

void put64(QByteArray& out, std::uint64_t value)
{
    put32(out, std::uint32_t(value));
    put32(out, std::uint32_t(value >> 32));
}

void putBytes(QByteArray& out, QByteArrayView bytes)
{
    put32(out, std::uint32_t(bytes.size()));
    out.append(bytes);
}

void putSize(QByteArray& out, QSize size)
{
    // An invalid QSize has sides of -1, which would go out as 0xFFFFFFFF and be refused by side();
    // it is written as 0 x 0.
    put32(out, std::uint32_t(std::max(size.width(), 0)));
    put32(out, std::uint32_t(std::max(size.height(), 0)));
}

void putBlock(QByteArray& out, const CanvasHistory::Block& block)
{
    out.append(char(block.palette ? 1 : 0));
    putBytes(out, block.bytes);
}

std::uint32_t crcOf(const char* data, std::size_t size)
{
    return std::uint32_t(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), uInt(size)));
}

// Frames the content written after start in out: its length and CRC-32 go before it.
class Record {
public:
    // start_ is taken before the eight placeholder bytes go in. The kind byte follows them, so it
    // counts in the length and the CRC-32: a state record has 1 + 3 * 8 = 25 bytes of content and
    // takes 33.
    Record(QByteArray& out, Kind kind) : out_(out), start_(out.size())
    {
        put64(out_, 0);
        out_.append(char(kind));
    }
    // Length and checksum are known only now. The record must be destroyed before anything else is
    // appended to out, or those bytes would count as its content. Offsets are kept rather than
    // pointers, since appending may move the array's storage.
    ~Record()
    {
        const qsizetype content = start_ + qsizetype(kFrameSize);
        const auto length = std::uint32_t(out_.size() - content);
        const std::uint32_t crc = crcOf(out_.constData() + content, length);
        for (int i = 0; i < 4; ++i) {
            out_[start_ + i] = char(length >> (8 * i) & 0xFF);
            out_[start_ + 4 + i] = char(crc >> (8 * i) & 0xFF);
        }
    }

private:
    QByteArray& out_;
    qsizetype start_;
};

// Reads a record's content; any read beyond it makes it bad.
class Cursor {
public:
    explicit Cursor(QByteArrayView bytes) : bytes_(bytes) {}
    bool bad() const { return bad_; }
    bool atEnd() const { return at_ == bytes_.size(); }
    std::uint32_t u32()
    {
        // After a failed read the cursor stays bad and gives zeros, so callers can read several
        // fields and ask bad() once, before they use them.
        if (!take(4))
            return 0;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | std::uint8_t(bytes_[at_ - 4 + i]);
        return value;
    }
    std::uint64_t u64()
    {
        // The low half is read in a statement of its own: the operands of | have no fixed order,
        // and the halves could change places.
        const std::uint64_t low = u32();
        return low | std::uint64_t(u32()) << 32;
    }
    std::uint8_t u8() { return take(1) ? std::uint8_t(bytes_[at_ - 1]) : 0; }
    // Bytes of a length given first, no more than limit.
    QByteArrayView bytes(std::uint32_t limit)
    {
        const std::uint32_t size = u32();
        if (size > limit || !take(size)) {
            bad_ = true;
            return {};
        }
        // A view into the journal's bytes, not a copy; whoever keeps it longer than those must
        // copy it.
        return bytes_.sliced(at_ - size, size);
    }
    // A side of a picture, within maxPixels and a recipe's side.
    int side()
    {
        const std::uint32_t value = u32();
        // Compared while unsigned, so a value that would be negative as an int is refused too. The
        // product of two sides is checked against maxPixels in readSize().
        if (value > std::uint32_t(figures::Recipe::kMaxSide))
            bad_ = true;
        return bad_ ? 0 : int(value);
    }
    void fail() { bad_ = true; }

private:
    bool take(std::size_t count)
    {
        // Compares with what is left instead of adding count to at_, so a huge count cannot
        // overflow. at_ moves only after the check and never passes the end.
        if (bad_ || std::size_t(bytes_.size() - at_) < count) {
            bad_ = true;
            return false;
        }
        at_ += qsizetype(count);
        return true;
    }
    QByteArrayView bytes_;
    qsizetype at_ = 0;
    bool bad_ = false;
};

// A step as read, its previous state and recipe still plain numbers. They are looked up after the
// last record, when the kept range is known.
struct StepRecord {
    CanvasHistory::Texts texts;
    std::uint64_t previous = 0;
    std::uint64_t recipe = 0;
    std::uint64_t recipeSteps = 0;
    CanvasHistory::Difference difference;
};

QSize readSize(Cursor& in, std::int64_t maxPixels)
{
    const int width = in.side();
    const int height = in.side();
    // Multiplied in 64 bits, as two sides may overflow an int.
    if (std::int64_t(width) * height > maxPixels)
        in.fail();
    return {width, height};
}

CanvasHistory::Block readBlock(Cursor& in, const QRect& rect)
{
    CanvasHistory::Block block;
    const std::uint8_t palette = in.u8();
    if (palette > 1)
        in.fail();
    block.palette = palette == 1;
    // Copied, so that the block can outlive the journal's bytes in the session's history.
    block.bytes = in.bytes(std::uint32_t(kMaxBytes)).toByteArray();
    if (!CanvasHistory::blockFits(block, rect))
        in.fail();
    return block;
}

}  // namespace

QByteArray header(std::uint32_t version)
{
    QByteArray out(kMagic, qsizetype(kMagicSize));
    put32(out, version);
    return out;
}

// The fields go in the order the reader's kStep case takes them. No count of texts is written: the
// reader fills its own Texts, so both sides must hold the same number.
void appendStep(QByteArray& out, const CanvasHistory::Step& step, std::uint64_t previous,
                std::uint64_t recipe)
{
    Record record(out, kStep);
    put64(out, step.serial);
    put64(out, previous);
    for (const QString& text : step.texts)
        putBytes(out, text.toUtf8());
    put64(out, recipe);
    put64(out, recipe ? step.recipe.steps : 0);
    const CanvasHistory::Difference& d = step.fromPrevious;
    putSize(out, d.before);
    putSize(out, d.after);
    // Read back with side(), which refuses a negative coordinate.
    put32(out, std::uint32_t(d.rect.x()));
    put32(out, std::uint32_t(d.rect.y()));
    putSize(out, d.rect.size());
    putBlock(out, d.was);
    putBlock(out, d.is);
}

// With lines a, b, c under id, a keep of 2 and the one step d leave a, b, d.
void appendRecipe(QByteArray& out, std::uint64_t id, std::uint64_t keep,
                  std::span<const figures::RecipeStep> steps)
{
    Record record(out, kRecipe);
    put64(out, id);
    put64(out, keep);
    put32(out, std::uint32_t(steps.size()));
    for (const figures::RecipeStep& step : steps)
        putBytes(out, QByteArray::fromStdString(figures::stepText(step)));
}

void appendPicture(QByteArray& out, std::uint64_t serial, const QImage& picture)
{
    Record record(out, kPicture);
    put64(out, serial);
    putSize(out, picture.size());
    putBlock(out, CanvasHistory::encode(picture, picture.rect()));
}

void appendState(QByteArray& out, std::uint64_t oldest, std::uint64_t newest, std::uint64_t current)
{
    Record record(out, kState);
    put64(out, oldest);
    put64(out, newest);
    put64(out, current);
}

std::variant<Session, Problem> readJournal(QByteArrayView bytes, std::int64_t maxPixels)
{
    if (bytes.size() > kMaxBytes)
        return Problem::tooLarge;
    // The size is tested first, so memcmp never reads past a short input. An empty journal counts
    // as cut off, a short or foreign one as damaged.
    if (std::size_t(bytes.size()) < kHeaderSize
        || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0)
        return bytes.size() == 0 ? Problem::truncated : Problem::damaged;
    if (Cursor version(bytes.sliced(qsizetype(kMagicSize), 4)); version.u32() != kVersion)
        return Problem::otherVersion;

    std::map<std::uint64_t, StepRecord> steps;
    std::map<std::uint64_t, std::vector<std::string>> recipes;
    // Lines held now in all recipes together; kMaxLines bounds this sum, not each recipe alone.
    std::size_t recipeLines = 0;
    std::optional<std::uint64_t> pictureSerial;
    QImage picture;
    struct Kept {
        std::uint64_t oldest, newest, current;
    };
    std::optional<Kept> kept;
    bool endsWithState = false;
    qsizetype at = qsizetype(kHeaderSize);
    while (at < bytes.size()) {
        if (std::size_t(bytes.size() - at) < kFrameSize)
            return Problem::truncated;
        Cursor frame(bytes.sliced(at, qsizetype(kFrameSize)));
        const std::uint32_t length = frame.u32();
        const std::uint32_t crc = frame.u32();
        at += qsizetype(kFrameSize);
        // Tested before the content is sliced: a length reaching past the end means the last write
        // was cut short.
        if (std::uint64_t(bytes.size() - at) < length)
            return Problem::truncated;
        const QByteArrayView content = bytes.sliced(at, length);
        at += length;
        if (crcOf(content.data(), std::size_t(content.size())) != crc)
            return Problem::damaged;
        Cursor in(content);
        // Set again only by a state record, so after the loop it tells whether that was the last
        // one.
        endsWithState = false;
        switch (in.u8()) {
        case kStep: {
            const std::uint64_t serial = in.u64();
            StepRecord step;
            step.previous = in.u64();
            for (QString& text : step.texts)
                text = QString::fromUtf8(in.bytes(kMaxText));
            step.recipe = in.u64();
            step.recipeSteps = in.u64();
            CanvasHistory::Difference& d = step.difference;
            d.before = readSize(in, maxPixels);
            d.after = readSize(in, maxPixels);
            const int x = in.side(), y = in.side();
            const QSize size = readSize(in, maxPixels);
            d.rect = size.isEmpty() ? QRect() : QRect(QPoint(x, y), size);
            // Within the larger of the two sizes, as the history finds it.
            const QRect bounds(0, 0, std::max(d.before.width(), d.after.width()),
                               std::max(d.before.height(), d.after.height()));
            // QRect::contains() is false for a null rectangle, so a step that changes no pixels is
            // let through separately.
            if (!bounds.contains(d.rect) && !d.rect.isEmpty())
                in.fail();
            d.was = readBlock(in, d.rect);
            d.is = readBlock(in, d.rect);
            // previous below serial makes each walk back go strictly down, so it must end and
            // cannot circle. Serial 0 is kept free to mean no state.
            if (in.bad() || serial == 0 || step.previous >= serial || steps.count(serial))
                return Problem::damaged;
            steps.emplace(serial, std::move(step));
            break;
        }
        case kRecipe: {
            const std::uint64_t id = in.u64();
            const std::uint64_t keep = in.u64();
            const std::uint32_t count = in.u32();
            std::vector<std::string>& lines = recipes[id];
            // keep is checked first, so the subtraction after it cannot wrap. With 10 lines in
            // all, 4 of them here and a keep of 3, one is dropped, and count may be up to
            // kMaxLines - 9.
            if (id == 0 || keep > lines.size()
                || count > figures::Recipe::kMaxLines - (recipeLines - (lines.size() - keep)))
                return Problem::damaged;
            recipeLines -= lines.size() - std::size_t(keep);
            lines.resize(std::size_t(keep));
            // Stops at the first bad read, so a large count with few bytes behind it costs little.
            for (std::uint32_t i = 0; i < count && !in.bad(); ++i) {
                const QByteArrayView line = in.bytes(figures::Recipe::kMaxLineBytes);
                lines.emplace_back(line.data(), std::size_t(line.size()));
                ++recipeLines;
            }
            if (in.bad())
                return Problem::damaged;
            break;
        }
        case kPicture: {
            const std::uint64_t serial = in.u64();
            const QSize size = readSize(in, maxPixels);
            const CanvasHistory::Block block = readBlock(in, QRect(QPoint(0, 0), size));
            // A second picture is refused: a journal has one, and later states are reached from it
            // by their differences.
            if (in.bad() || pictureSerial)
                return Problem::damaged;
            pictureSerial = serial;
            try {
                CanvasHistory::applyTo(picture, size, QRect(QPoint(0, 0), size), block);
            } catch (const std::bad_alloc&) {
                return Problem::damaged;
            }
            break;
        }
        case kState:
            // Braces evaluate left to right, so the three reads match the order appendState()
            // writes. A later state record replaces an earlier one.
            kept = Kept{in.u64(), in.u64(), in.u64()};
            endsWithState = true;
            break;
        default: return Problem::damaged;
        }
        // Bytes left over in a record are refused as well as missing ones.
        if (in.bad() || !in.atEnd())
            return Problem::damaged;
    }
    // Each write ends with the states kept.
    if (!endsWithState || !pictureSerial || !kept)
        return Problem::truncated;

    // The states kept, oldest first, each from the one after it.
    std::vector<std::uint64_t> chain;
    // The test in the body comes before at() in the step, so at() finds its serial. A previous of
    // 0 ends here as damaged, since no step has that serial.
    for (std::uint64_t serial = kept->newest;; serial = steps.at(serial).previous) {
        if (serial < kept->oldest || !steps.count(serial))
            return Problem::damaged;
        chain.push_back(serial);
        if (serial == kept->oldest)
            break;
    }
    std::reverse(chain.begin(), chain.end());
    const auto current = std::find(chain.begin(), chain.end(), kept->current);
    if (current == chain.end())
        return Problem::damaged;

    // The picture from the state it was written for to the current one: back to where their
    // states part, then on, the journal's states all at hand.
    std::uint64_t from = *pictureSerial;
    std::uint64_t to = kept->current;
    std::vector<std::uint64_t> forward;
    try {
        while (from != to) {
            if (!steps.count(from) || !steps.count(to))
                return Problem::damaged;
            // The larger serial steps back, as a previous one is smaller. With the picture at 5,
            // the current state 4 and both made from 3, 5 is undone to 3, 4 is noted, and the two
            // meet at 3; then 4 is applied.
            if (from > to) {
                const StepRecord& step = steps.at(from);
                if (step.previous == 0 || picture.size() != step.difference.after)
                    return Problem::damaged;
                CanvasHistory::applyTo(picture, step.difference.before, step.difference.rect,
                                       step.difference.was);
                from = step.previous;
            } else {
                forward.push_back(to);
                to = steps.at(to).previous;
            }
        }
        // Noted from the current state backwards, so applied in reverse.
        for (auto serial = forward.rbegin(); serial != forward.rend(); ++serial) {
            const StepRecord& step = steps.at(*serial);
            if (picture.size() != step.difference.before)
                return Problem::damaged;
            CanvasHistory::applyTo(picture, step.difference.after, step.difference.rect,
                                   step.difference.is);
        }
    } catch (const std::bad_alloc&) {
        return Problem::damaged;
    }

    // The recipes, each parsed as outside input.
    std::map<std::uint64_t, std::shared_ptr<figures::Recipe>> parsed;
    // States with the same recipe number share one parsed object. Null means an unknown number or
    // lines that do not parse, and the caller then gives up the journal.
    const auto recipeOf = [&](std::uint64_t id) -> std::shared_ptr<figures::Recipe> {
        if (auto found = parsed.find(id); found != parsed.end())
            return found->second;
        const auto lines = recipes.find(id);
        if (lines == recipes.end())
            return nullptr;
        // The lines are stored without what precedes the steps in a recipe's text, so an empty
        // recipe's text goes before them.
        std::string text = figures::Recipe().text();
        for (const std::string& line : lines->second)
            text += line + '\n';
        auto result = figures::parseRecipe(text);
        auto* recipe = std::get_if<figures::Recipe>(&result);
        if (!recipe)
            return nullptr;
        return parsed[id] = std::make_shared<figures::Recipe>(std::move(*recipe));
    };

    Session session;
    session.index = std::size_t(current - chain.begin());
    session.picture = std::move(picture);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        StepRecord& record = steps.at(chain[i]);
        CanvasHistory::Step step;
        step.texts = record.texts;
        if (record.recipe) {
            step.recipe.recipe = recipeOf(record.recipe);
            if (!step.recipe.recipe || record.recipeSteps > step.recipe.recipe->steps().size())
                return Problem::damaged;
            step.recipe.steps = std::size_t(record.recipeSteps);
        }
        // The oldest state has none before it in the session, so its difference is not passed on,
        // and comparing sizes starts with the third state.
        if (i > 0) {
            // The sizes of the states on either side agree.
            const StepRecord& before = steps.at(chain[i - 1]);
            if (i > 1 && before.difference.after != record.difference.before)
                return Problem::damaged;
            step.fromPrevious = std::move(record.difference);
        }
        session.steps.push_back(std::move(step));
    }
    // The picture rebuilt must have the size its own step ends with; at index 0 there is no
    // difference to compare with.
    if (session.index > 0
        && session.steps[session.index].fromPrevious.after != session.picture.size())
        return Problem::damaged;
    return session;
}

}  // namespace journal
