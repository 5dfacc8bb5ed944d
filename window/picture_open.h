#pragma once
// Ctrl+O's reading of a picture file, on a thread of its own so that a slow folder never holds up
// the window. Only regular files are read, up to kMaxBytes. A PNG's recipe is taken only when its
// replay draws the picture's very pixels.

#include "figure/recipe.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <thread>

class PictureOpen final : public QObject {
public:
    static constexpr qint64 kMaxBytes = qint64(256) << 20;

    struct Result {
        QString path;
        QImage picture;     // null on an error
        QString error;      // why the file could not be opened as a picture
        // The PNG's recipe, when it carries one that draws it.
        std::optional<figures::Recipe> recipe;
    };
    using OnDone = std::function<void(const Result& result)>;

    PictureOpen() = default;
    // Waits for a read in progress.
    ~PictureOpen() override;

    // Reads path; done runs on this object's thread with what was read. A read already in
    // progress makes it do nothing and return false.
    bool start(const QString& path, OnDone done);
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// What start() reads, on the calling thread: for tests and the thread alike.
PictureOpen::Result readPictureFile(const QString& path);
