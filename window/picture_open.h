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
    // Cancels a read in progress and lets it end on its own.
    ~PictureOpen() override;

    // Reads path; done runs on this object's thread with what was read, unless the read is
    // cancelled first. A read in progress is cancelled and this one starts once it has stopped.
    void start(const QString& path, OnDone done);
    // Stops the read in progress, and the one waiting to start: neither calls its done.
    void cancel();
    bool running() const { return state_ != nullptr; }

private:
    struct State;
    void launch(const QString& path, OnDone done);
    void finished(const std::shared_ptr<State>& state, Result result);

    std::shared_ptr<State> state_;  // of the read in progress
    std::optional<std::pair<QString, OnDone>> waiting_;
};

// What start() reads, on the calling thread: for tests and the thread alike. Stops with a
// cancelled result soon after *cancel becomes true. Never throws: running out of memory is an
// error like any other.
PictureOpen::Result readPictureFile(const QString& path, const std::atomic<bool>* cancel = nullptr);
