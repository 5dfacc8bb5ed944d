/*
 * Writes pictures on threads, one per save, and shows their progress in a note. start() lists a
 * Save and launches its thread, which fills in error and posts finished() to this object's thread;
 * there the save is joined, taken off the list and reported. The list has no lock, so start() and
 * cancelAll() belong on that same thread, and error is read only after a join. The destructor
 * joins the remaining saves itself, without the posted calls.
 */
#include "window/picture_saves.h"

#include "platform/application.h"
#include "platform/errors.h"
#include "window/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cstdio>

// Read on the saves' threads without a lock, so it must not be assigned while a save runs.
std::function<void()> PictureSaves::beforeTargetForTests;

QString cannotSaveMessage(const QString& path, const QString& why)
{
    // The writer's message about memory comes untranslated, as it is made without allocating.
    return QCoreApplication::translate("PictureSaves", "Cannot save %1: %2")
        .arg(QDir::toNativeSeparators(path), QCoreApplication::translate("Picture", why.toUtf8()));
}

// The label is a child of controlLayer, which deletes it; the destructor here leaves it alone.
PictureSaves::PictureSaves(QWidget& controlLayer) : note_(new QLabel(&controlLayer))
{
    note_->setObjectName(QStringLiteral("SavingNote"));
    note_->setGeometry(kNoteBounds);
    note_->setAlignment(Qt::AlignCenter);
    note_->setAutoFillBackground(true);
    showSaving();
    noteTimer_.setSingleShot(true);
    noteTimer_.setInterval(kNoteDelay);
    connect(&noteTimer_, &QTimer::timeout, this, [this] { note_->setVisible(running()); });
    cancelledTimer_.setSingleShot(true);
    cancelledTimer_.setInterval(kCancelledNoteTime);
    connect(&cancelledTimer_, &QTimer::timeout, this, [this] {
        showSaving();
        note_->setVisible(running());
    });
}

void PictureSaves::showSaving()
{
    note_->setText(QCoreApplication::translate("PictureSaves", "Saving\u2026"));
    note_->setToolTip(QCoreApplication::translate(
        "PictureSaves", "The picture is being saved; Esc stops the save"));
    note_->hide();
}

PictureSaves::~PictureSaves()
{
    // Each side looks at the other's flag after setting its own, so one of them cancels.
    for (const auto& save : saves_) {
        // Both flags are sequentially consistent atomics, so the two sides cannot both read the
        // other's as false.
        save->closing = true;
        if (save->inPlace)
            save->cancel.cancel();
    }
    // A loop of its own, so that every save in place is told to stop before the first join blocks.
    for (const auto& save : saves_) {
        save->thread.join();
        if (save->error.isEmpty())
            rememberSaveFolder(save->path);
        else if (!save->cancel.cancelled())
            std::fprintf(stderr, "figures: %s\n",
                         qPrintable(cannotSaveMessage(save->path, save->error)));
    }
}

void PictureSaves::start(QImage picture, const QString& path,
                         std::optional<platform::PictureFormat> format, QByteArray recipe)
{
    // The file itself, whatever links or ".." lead to it.
    const auto target = [](const QString& name) {
        const QFileInfo file(name);
        // Empty when nothing exists at the name yet; a new file is then compared by its absolute
        // path.
        const QString canonical = file.canonicalFilePath();
        return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
    };
    for (const auto& running : saves_) {
        // A save whose thread has ended still counts until finished() takes it off the list.
        if (target(running->path) == target(path))
            throw platform::Exception(
                cannotSaveMessage(
                    path, QCoreApplication::translate("PictureSaves", "it is still being saved to"))
                    .toStdString());
    }
    auto save = std::make_unique<Save>();
    save->path = path;
    Save* const started = save.get();
    // Listed before its thread starts: if push_back threw with the thread running, destroying the
    // joinable std::thread would end the program. The Save stays at its address until finished()
    // removes it.
    saves_.push_back(std::move(save));
    try {
        started->thread = std::thread(
            [this, started, picture = std::move(picture), format, recipe = std::move(recipe)] {
                if (beforeTargetForTests)
                    beforeTargetForTests();
                started->inPlace = platform::isWrittenInPlace(QFile::encodeName(started->path));
                if (started->inPlace && started->closing)
                    started->cancel.cancel();
                if (format || started->inPlace) {
                    started->error = platform::savePicture(
                        picture, started->path, format.value_or(platform::PictureFormat::png),
                        recipe, &started->cancel);
                } else {
                    started->error = QCoreApplication::translate(
                        "PictureSaves", "a picture's name ends in .png, .ppm or .bmp");
                }
                // Dropped unless this object still exists, which it does until the thread is
                // joined.
                QMetaObject::invokeMethod(
                    this, [this, started] { finished(started); }, Qt::QueuedConnection);
            });
    } catch (const std::system_error& e) {
        // The failed save is still the last entry, and with no thread started it needs no join.
        saves_.pop_back();
        throw platform::Exception(
            cannotSaveMessage(path, QString::fromLocal8Bit(e.code().message().c_str()))
                .toStdString());
    }
    // A save started while the note tells of a cancelled one takes the note back.
    if (cancelledTimer_.isActive()) {
        cancelledTimer_.stop();
        showSaving();
    }
    // A running delay is not restarted: with saves started at 0 and 100 ms, the note appears at
    // 150 ms if either still runs.
    if (!noteTimer_.isActive() && !note_->isVisible())
        noteTimer_.start();
}

void PictureSaves::cancelAll()
{
    // Only asks; each save stays listed, and running() true, until its finished() has run.
    for (const auto& save : saves_)
        save->cancel.cancel();
}

void PictureSaves::finished(Save* save)
{
    // Posting this call was the thread's last step, so the join hardly waits.
    save->thread.join();
    const bool reported = !save->error.isEmpty() && !save->cancel.cancelled();
    // A save that ended before the cancel reached it was not cancelled.
    const bool cancelled = !save->error.isEmpty() && save->cancel.cancelled();
    // Only a folder saved to is suggested the next time: a failed save leaves the last one.
    if (save->error.isEmpty())
        rememberSaveFolder(save->path);
    const QString message = cannotSaveMessage(save->path, save->error);
    // Destroys the Save, so the message and both outcomes are taken from it beforehand.
    saves_.remove_if([save](const std::unique_ptr<Save>& s) { return s.get() == save; });
    if (cancelled) {
        note_->setText(QCoreApplication::translate("PictureSaves", "Save cancelled"));
        note_->setToolTip(QCoreApplication::translate(
            "PictureSaves", "Esc stopped the save; a file it would have replaced is as it was"));
        note_->show();
        cancelledTimer_.start();
    }
    if (!running()) {
        noteTimer_.stop();
        // After a cancel the note stays up, and cancelledTimer_ hides it later.
        if (!cancelledTimer_.isActive())
            note_->hide();
    }
    // Comes last, so the report finds the list and the note already up to date.
    if (reported)
        platform::dispatch([&] { throw platform::Exception(message.toStdString()); });
}
