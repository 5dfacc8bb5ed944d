#pragma once
// The bytes of the session's journal: a header (a magic line and the format's version), then
// records, each its length, its CRC-32 and its content. A snapshot holds the recipes' steps as
// their lines, every state kept (its texts, its recipe, its difference from the state before,
// compressed as the history keeps it, and the state before it), the current state's picture
// and which states are kept; after it, records append what changed: new recipe lines, new
// states and which are kept now. readJournal() takes the bytes as outside input, in memory and
// time bounded by their size.

#include "figure/recipe.h"
#include "window/canvas_history.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <variant>

namespace journal {

inline constexpr std::uint32_t kVersion = 1;
// A journal is at most this large: a snapshot of the history's budget, the recipe's text and a
// picture, and less than as much again appended before the next snapshot.
inline constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;

QByteArray header(std::uint32_t version = kVersion);
// The records, appended to out. previous is the serial of the state before (0: none, the oldest
// kept), recipe the number the recipe has in the journal (0: none).
void appendStep(QByteArray& out, const CanvasHistory::Step& step, std::uint64_t previous,
                std::uint64_t recipe);
// Recipe number id keeps its first keep steps and goes on with these.
void appendRecipe(QByteArray& out, std::uint64_t id, std::uint64_t keep,
                  std::span<const figures::RecipeStep> steps);
// The picture of the state serial.
void appendPicture(QByteArray& out, std::uint64_t serial, const QImage& picture);
// The states kept are those from newest back to oldest, the current one among them.
void appendState(QByteArray& out, std::uint64_t oldest, std::uint64_t newest,
                 std::uint64_t current);

enum class Problem { damaged, truncated, otherVersion, tooLarge };

struct Session {
    std::deque<CanvasHistory::Step> steps;  // their serials new
    std::size_t index = 0;                  // of the current one
    QImage picture;                         // the current one's
};

// The session a journal holds, every picture within maxPixels; or what is wrong with it.
std::variant<Session, Problem> readJournal(QByteArrayView bytes, std::int64_t maxPixels);

}  // namespace journal
