// The form's pictures: Ctrl+S saves the canvas, Ctrl+C copies it, and Ctrl+O, a file named on the
// command line or a file dropped on the window opens a picture onto it as a step to undo.

#include "window/Unit1.h"

#include "platform/application.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "window/save_dialog.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

void TForm1::SaveCanvas()
{
    // What is drawn now; a drawing may go on behind the dialog.
    const QImage picture = Canvas->ClientImage();
    const QByteArray recipe = recipe_.text(drawing_->shown(), canvasSize());
    const QString path = AskSavePath(suggestedSavePath());
    if (path.isEmpty())
        return;
    saves_->start(picture, path, platform::pictureFormatFor(path), recipe);
}

void TForm1::CopyCanvas() { QGuiApplication::clipboard()->setImage(Canvas->ClientImage()); }

void TForm1::dragEnterEvent(QDragEnterEvent* event) { takeDroppedFile(*event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { takeDroppedFile(*event); }

void TForm1::dropEvent(QDropEvent* event) { takeDroppedFile(*event); }

bool TForm1::takeDroppedFile(QDropEvent& event)
{
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls()[0].isLocalFile()) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    if (event.type() == QEvent::Drop) {
        const QString path = data->urls()[0].toLocalFile();
        platform::dispatch([&] { OpenPictureFile(path); });
    }
    return true;
}

void TForm1::OpenPicture()
{
    // A picture chosen while another is being read replaces it.
    const QString path = AskOpenPath(suggestedSavePath());
    if (path.isEmpty())
        return;
    OpenPictureFile(path);
}

void TForm1::OpenPictureFile(const QString& path)
{
    open_.start(path, [this](const PictureOpen::Result& result) {
        platform::dispatch([&] { pictureOpened(result); });
    });
}

void TForm1::pictureOpened(const PictureOpen::Result& result)
{
    const auto cannotOpen = [&](const QString& why) {
        return platform::Exception(QCoreApplication::translate("TForm1", "Cannot open %1: %2")
                                       .arg(QDir::toNativeSeparators(result.path), why)
                                       .toStdString());
    };
    if (result.picture.isNull())
        throw cannotOpen(result.error);
    stopDrawing();
    recordStep();
    endMerging();
    // The canvas is kept as it was when its new memory cannot be had.
    if (!Canvas->RestorePicture(result.picture))
        throw cannotOpen(
            QCoreApplication::translate("PictureOpen", "not enough memory to open the picture"));
    // The window's recipe goes on with the picture's; a picture without one carries none on.
    recipe_.replace(result.recipe);
    if (result.recipe) {
        if (const std::optional<figures::Parameters> last = result.recipe->lastValues())
            setValues(*last);
    }
    // The picture is shown as it is: the live view draws nothing over it until a text changes.
    live_.hold(texts());
    recordStep();
}
