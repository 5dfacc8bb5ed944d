#pragma once
// The file dialogs of Ctrl+S and Ctrl+O: the platform's own where the desktop offers one, opening
// in the folder last saved to or opened from.

#include <QString>

class QWidget;

// figure.png in the folder last saved to, or failing that (none yet, or gone since) in the
// pictures folder, or failing that in the home folder.
QString suggestedSavePath();

// Asks where to save, starting at suggested; empty when cancelled. The answer's folder is
// remembered once the picture is saved there (PictureSaves).
QString askWithFileDialog(QWidget* parent, const QString& suggested);

// path with "." and suffix added when its name has no suffix and nothing exists at path: an
// existing file, device or FIFO (such as /dev/full) is taken as named.
QString withDefaultSuffix(const QString& path, const QString& suffix);

// Remembers the folder of path for suggestedSavePath(): of a picture saved, or opened.
void rememberSaveFolder(const QString& path);

// Asks for a picture to open (Ctrl+O), starting in the folder of suggested; empty when cancelled.
// The answer's folder is remembered as a save's is.
QString askOpenWithFileDialog(QWidget* parent, const QString& suggested);
