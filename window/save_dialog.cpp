#include "window/save_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace {

const QString kFolderKey = QStringLiteral("save/folder");

// ~/.config/figures/figures.conf: the one setting the program keeps.
QSettings settings() { return QSettings(QStringLiteral("figures"), QStringLiteral("figures")); }

// The dialog's filters and the suffix each adds to a bare name.
constexpr std::array<std::pair<const char*, const char*>, 3> kFilters{{
    {QT_TRANSLATE_NOOP("SaveDialog", "PNG pictures (*.png)"), "png"},
    {QT_TRANSLATE_NOOP("SaveDialog", "PPM pictures (*.ppm)"), "ppm"},
    {QT_TRANSLATE_NOOP("SaveDialog", "BMP pictures (*.bmp)"), "bmp"},
}};

}  // namespace

QString suggestedSavePath()
{
    QString folder = settings().value(kFolderKey).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("figure.png"));
}

QString askWithFileDialog(QWidget* parent, const QString& suggested)
{
    QStringList filters;
    for (const auto& [filter, suffix] : kFilters)
        filters << QCoreApplication::translate("SaveDialog", filter);
    // The desktop's own dialog (GTK's, KDE's or the portal's) where its platform theme offers
    // one, else Qt's.
    QFileDialog dialog(parent, QCoreApplication::translate("SaveDialog", "Save the picture"),
                       suggested, filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // No default suffix of the dialog's own: it would add it to an existing name, turning
    // /dev/full into /dev/full.png.
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString suffix = QStringLiteral("png");
    for (const auto& [filter, filterSuffix] : kFilters)
        if (dialog.selectedNameFilter() == QCoreApplication::translate("SaveDialog", filter))
            suffix = QString::fromLatin1(filterSuffix);
    const QString chosen = dialog.selectedFiles().constFirst();
    const QString path = withDefaultSuffix(chosen, suffix);
    // The dialog asked about replacing the name as typed, not about the name with its suffix.
    if (path != chosen && QFileInfo::exists(path)
        && QMessageBox::question(parent,
                                 QCoreApplication::translate("SaveDialog", "Save the picture"),
                                 QCoreApplication::translate(
                                     "SaveDialog", "%1 already exists. Do you want to replace it?")
                                     .arg(QFileInfo(path).fileName()))
               != QMessageBox::Yes)
        return QString();
    return path;
}

QString withDefaultSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo file(path);
    // A link counts as there even when what it names is not.
    if (!file.suffix().isEmpty() || file.exists() || file.isSymLink() || file.fileName().isEmpty())
        return path;
    return path + u'.' + suffix;
}

void rememberSaveFolder(const QString& path)
{
    settings().setValue(kFolderKey, QFileInfo(path).absolutePath());
}

QString askOpenWithFileDialog(QWidget* parent, const QString& suggested)
{
    QFileDialog dialog(
        parent, QCoreApplication::translate("SaveDialog", "Open a picture"),
        QFileInfo(suggested).absolutePath(),
        QCoreApplication::translate("SaveDialog", "Pictures (*.png *.ppm *.bmp);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    rememberSaveFolder(path);
    return path;
}
