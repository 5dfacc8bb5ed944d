#pragma once
// Ctrl+O's reading of a picture file, on a thread of its own so that a slow folder never holds up
// the window. Only regular files are read, up to kMaxBytes, and only PNG, PPM and BMP pictures of
// at most kMaxPixels are decoded. A PNG's recipe is taken only when its replay draws the
// picture's very pixels. A read can be cancelled at any moment, and a new one replaces it.

#include "figure/recipe.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PictureOpen final : public QObject {
public:
    static constexpr qint64 kMaxBytes = qint64(256) << 20;
    // The largest canvas a recipe draws on (figures::Recipe::kMaxArea), 256 MiB of pixels.
    static constexpr qint64 kMaxPixels = figures::Recipe::kMaxArea;

    struct Result {
        QString path;
        QImage picture;  // null on an error
        QString error;   // why the file could not be opened as a picture
        // The PNG's recipe, when it carries one that draws it.
        std::optional<figures::Recipe> recipe;
        bool cancelled = false;  // the read was stopped: neither picture nor error
    };
    using OnDone = std::function<void(const Result& result)>;

    PictureOpen() = default;
    // Cancels the reads in progress and waits a moment for them to stop; one that the file system
    // holds up longer is left to end on its own.
    ~PictureOpen() override;

    // Reads path; done runs on this object's thread with what was read, unless the read is
    // cancelled first. A read in progress is cancelled: this one replaces it at once.
    void start(const QString& path, OnDone done);
    // Stops the read in progress, whose done is then never called.
    void cancel();
    bool running() const { return state_ != nullptr; }

private:
    struct State;
    void finished(const std::shared_ptr<State>& state, Result result);
    // Lets go of state's read: cancelled, and never reported.
    void abandon(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;                  // the read whose result is awaited
    std::vector<std::shared_ptr<State>> stopping_;  // reads cancelled that may still run
};

// What start() reads, on the calling thread: for tests and the thread alike. Stops with a
// cancelled result soon after *cancel becomes true. Never throws: running out of memory is an
// error like any other.
PictureOpen::Result readPictureFile(const QString& path, const std::atomic<bool>* cancel = nullptr);
