#pragma once
// The window's history for undo and redo: the states it was in (the canvas's picture and the six
// inputs' texts), kept as the differences between consecutive states: the rectangle that changed,
// before and after, as palette indices where the pixels are the canvas's few colours (any 32-bit
// colour otherwise), compressed. The oldest states go once what the states keep passes a budget.

#include "figure/recipe.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class CanvasHistory {
public:
    using Texts = std::array<QString, 6>;
    // How the state was drawn: the first steps of a recipe, which later states may go on with; no
    // recipe when the state holds a picture opened without one.
    struct RecipeMark {
        std::shared_ptr<figures::Recipe> recipe;
        std::size_t steps = 0;
        friend bool operator==(const RecipeMark&, const RecipeMark&) = default;
    };
    struct State {
        QImage picture;
        Texts texts;
        RecipeMark recipe;
    };

    // Room for hundreds of typical steps of a full-screen canvas.
    static constexpr std::size_t kDefaultBudget = std::size_t(64) << 20;
    // What the heap takes for one allocation beyond the bytes asked for, at most: its own header
    // and rounding, and a Qt array's header.
    static constexpr std::size_t kAllocationOverhead = 48;

    explicit CanvasHistory(std::size_t budget = kDefaultBudget) : budget_(budget) {}

    // Makes the state the newest and the current one. The states undone before are dropped, and
    // the oldest ones while the states take more than the budget. A state that looks as the
    // current one (the same texts, the same picture with black beyond both) is no step: false,
    // and nothing changes.
    bool record(const QImage& picture, const Texts& texts, RecipeMark recipe);
    // Puts the state in place of the newest one, which is the current one (as record() when there
    // is none): a change that joins the step before, as keys typed one after another do. False
    // when it looks as the state before the newest, which is then the newest and current one.
    // Both throw std::bad_alloc when memory runs out, the history then as it was.
    bool replaceNewest(const QImage& picture, const Texts& texts, RecipeMark recipe);
    // Moves to the state before (or after) the current one and returns it; nullptr when there is
    // none, the current state staying as it is.
    const State* undo();
    const State* redo();
    const State* current() const { return steps_.empty() ? nullptr : &current_; }

    // The canvas's version (platform::TCanvas::Version()) when the current state was recorded or
    // came back: a canvas still at it is at the current state, and needs no new one.
    void setCanvasVersion(std::uint64_t version) { canvasVersion_ = version; }
    bool atCanvasVersion(std::uint64_t version) const { return canvasVersion_ == version; }

    bool canUndo() const { return index_ > 0; }
    bool canRedo() const { return index_ + 1 < steps_.size(); }
    std::size_t states() const { return steps_.size(); }
    // What the states take of the heap, all but the current picture (a copy of the canvas, apart
    // from the budget): the differences as allocated, the texts, the steps of the recipes the
    // states hold, and the steps' own room in their container.
    std::size_t bytes() const { return bytes_; }

    // The states as kept, for the session's journal (session_journal.h), which writes what is new
    // since it last looked and reads them back.
    // A rectangle of a picture, compressed; pixels beyond the picture are black.
    struct Block {
        QByteArray bytes;
        bool palette = true;  // one byte a pixel, an index into the eight 0/255 colours
    };
    // From one state to the next: the picture's size before and after, and the rectangle where
    // they differ.
    struct Difference {
        QSize before;
        QSize after;
        QRect rect;
        Block was;
        Block is;
        std::size_t bytes() const;
    };
    // A new number each time it is called, growing.
    static std::uint64_t newSerial();
    struct Step {
        Texts texts;
        RecipeMark recipe;
        Difference fromPrevious;  // empty for the oldest
        // What the recipe's steps take that the step before does not hold already.
        std::size_t recipeBytes = 0;
        // New for every step made, and to be made new (newSerial()) by whatever changes a step
        // in place: the journal writes the steps whose serial it has not written. The serials
        // grow from the oldest step to the newest.
        std::uint64_t serial = newSerial();
        // All the step takes, counted in bytes_.
        std::size_t bytes() const;
    };

    const std::deque<Step>& steps() const { return steps_; }
    std::size_t index() const { return index_; }
    // Puts back states the journal kept: steps (the oldest without a difference), the current
    // one at index, whose picture is current. The budget is not applied: they kept it once.
    void restoreSteps(std::deque<Step> steps, std::size_t index, QImage current);

    static Block encode(const QImage& picture, const QRect& rect);
    // Whether a block's compressed bytes claim the size a rectangle of its pixels needs, no more
    // than its compressed size can give, so that uncompressing it takes no more than that.
    static bool blockFits(const Block& block, const QRect& rect);
    // Changes picture to the given size and block in place; std::bad_alloc when the block does
    // not uncompress to the rectangle's pixels, the picture then being half changed.
    static void applyTo(QImage& picture, QSize size, const QRect& rect, const Block& block);

private:
    // The recipe's steps a mark holds beyond those of the mark before (none: all of them).
    static std::size_t recipeBytes(const RecipeMark& mark, const RecipeMark* before);
    // The picture as the history keeps it, 32-bit opaque: std::bad_alloc when it cannot be had.
    static QImage opaqueOf(const QImage& picture);
    // The step from base (none: the first state) to the state given, the history unchanged;
    // none when it looks as base.
    static std::optional<Step> stepAfter(const State* base, const QImage& opaque,
                                         const Texts& texts, const RecipeMark& recipe);
    // Makes the step the state at `at` and the current one, the states after it dropped, then
    // the oldest while the states take more than the budget.
    void put(std::size_t at, Step step, QImage opaque, const Texts& texts, RecipeMark recipe);
    // Changes current to the given size and block; on a failure (std::bad_alloc) it stays as it
    // was.
    static void apply(QImage& current, QSize size, const QRect& rect, const Block& block);

    std::size_t budget_;
    std::deque<Step> steps_;
    std::size_t index_ = 0;  // of the current state in steps_
    State current_;
    std::size_t bytes_ = 0;
    std::optional<std::uint64_t> canvasVersion_;  // none before the first state
};
