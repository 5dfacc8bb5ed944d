#pragma once
// The window's saves in progress. Each writes its picture on a thread of its own, so that a slow
// or stalled target (a FIFO whose reader takes nothing, a network folder that hangs) never holds up
// the window; a note in the button column shows while one runs, and cancelAll() (Esc) stops them,
// the note then saying so for a moment.

#include "platform/picture.h"

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>

// The message of a save that failed: "Cannot save NAME: WHY".
QString cannotSaveMessage(const QString& path, const QString& why);

class PictureSaves final : public QObject {
public:
    // The note's place in the form's layout, below the progress bar.
    static constexpr QRect kNoteBounds{904, 716, 105, 16};
    // A save that ends sooner shows no note.
    static constexpr std::chrono::milliseconds kNoteDelay{150};
    // How long the note says that a save was cancelled.
    static constexpr std::chrono::milliseconds kCancelledNoteTime{3000};

    explicit PictureSaves(QWidget& controlLayer);
    // Cancels the saves that write a FIFO or device in place, which may never end, and waits for
    // the others, which end on their own: a picture saved to a file is never lost to a close. An
    // error of theirs goes to standard error, the window being gone.
    ~PictureSaves() override;

    // Writes picture to path in format; a failure goes to the default error report, and a
    // success makes path's folder the one the next save suggests (rememberSaveFolder). Without a
    // format, a device or FIFO (which has no suffix to go by) gets a PNG, and anything else is an
    // error. A save to where one is still going on is refused, as their bytes would mix.
    void start(QImage picture, const QString& path, std::optional<platform::PictureFormat> format,
               QByteArray recipe = {});
    // Stops every save in progress: a cancelled save reports nothing but "Save cancelled" in the
    // note once it has stopped, and a file it would have replaced keeps its content (a FIFO or
    // device keeps what its reader has read).
    void cancelAll();
    bool running() const { return !saves_.empty(); }
    const QLabel* note() const { return note_; }
    // Called on a save's thread before it looks at its target; tests hold it up with it.
    static std::function<void()> beforeTargetForTests;

private:
    struct Save {
        std::thread thread;
        platform::SaveCancel cancel;
        QString path;
        QString error;
        std::atomic<bool> inPlace{false};
        // The window closes: a save in place cancels itself as soon as it knows it is one.
        std::atomic<bool> closing{false};
    };
    void finished(Save* save);
    // The note as it is while saves run: "Saving…", hidden.
    void showSaving();

    std::list<std::unique_ptr<Save>> saves_;
    QLabel* note_;
    QTimer noteTimer_;
    QTimer cancelledTimer_;  // runs while the note says "Save cancelled"
};
