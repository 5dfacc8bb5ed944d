/*
 * Turns the kKeys table into indented text or into a dialog with a two-column table. Both
 * translate the entries at the time of the call, in the "Keys" context that keys.h marks them
 * with, so a translation installed later does not change a text or window already made.
 */
#include "window/keys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kIndent = 6;
constexpr int kColumns = 80;

// text in lines of at most kColumns, each indented by kIndent; a word longer than a line stays
// whole.
QString wrapped(const QString& text)
{
    const QString indent(kIndent, u' ');
    QString out;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The indent counts towards the 80 columns: after 70 characters a word of 3 just fits (6 +
        // 70 + 1 + 3 = 80), one of 4 starts a new line. An empty line takes its word whatever the
        // length.
        if (!line.isEmpty() && kIndent + line.size() + 1 + word.size() > kColumns) {
            out += indent + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += indent + line + u'\n';
    return out;
}

}  // namespace

QString keysText()
{
    QString text;
    for (const KeyAction& row : kKeys)
        text += QStringLiteral("  ") + QCoreApplication::translate("Keys", row.keys) + u'\n'
                + wrapped(QCoreApplication::translate("Keys", row.what));
    return text;
}

// The window is returned unshown. Closing it only hides it unless the caller sets otherwise;
// parent deletes it.
QDialog* newKeysWindow(QWidget* parent)
{
    auto* window = new QDialog(parent);
    window->setObjectName(QStringLiteral("KeysWindow"));
    window->setWindowTitle(QCoreApplication::translate("Keys", "Figures keys"));
    auto* table = new QTableWidget(int(kKeys.size()), 2, window);
    table->setHorizontalHeaderLabels({QCoreApplication::translate("Keys", "key or action"),
                                      QCoreApplication::translate("Keys", "what it does")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    for (int i = 0; i < int(kKeys.size()); ++i) {
        // The table takes ownership of its items.
        table->setItem(i, 0,
                       new QTableWidgetItem(QCoreApplication::translate("Keys", kKeys[i].keys)));
        table->setItem(i, 1,
                       new QTableWidgetItem(QCoreApplication::translate("Keys", kKeys[i].what)));
    }
    table->setColumnWidth(0, 260);
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    // Close has the reject role, so its click arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(table);
    layout->addWidget(buttons);
    window->resize(820, 520);
    // Row heights depend on the wrapped texts and the column widths, so this follows both.
    table->resizeRowsToContents();
    return window;
}
