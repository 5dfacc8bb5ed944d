#pragma once
// The window's keys and mouse actions, one table for figures --help, the F1 window and the
// README's keys table; and the F1 window that shows them. The texts are English; keysText and
// the window show them in the language of the translation installed.

#include <QString>
#include <QtGlobal>

#include <array>

class QDialog;
class QWidget;

struct KeyAction {
    const char* keys;  // the keys or the action, as the user names them
    const char* what;  // what they do
};

inline constexpr std::array<KeyAction, 14> kKeys{{
    {QT_TRANSLATE_NOOP("Keys", "View Normal, View Reflection, View 3, View 4"),
     QT_TRANSLATE_NOOP("Keys", "draw a sweep, a whole family of figures, in slices with a progress "
                               "bar; an error it raises "
                               "is "
                               "shown in a message box and the pixels drawn up to it stay")},
    {QT_TRANSLATE_NOOP("Keys", "Clear"), QT_TRANSLATE_NOOP("Keys", "fills the canvas with black")},
    {QT_TRANSLATE_NOOP("Keys", "Up, Down, the arrows, the mouse wheel; Page Up, Page Down"),
     QT_TRANSLATE_NOOP(
         "Keys", "step the input by 1 (the wheel by 1 a notch); Page Up and Page Down by 10")},
    {QT_TRANSLATE_NOOP("Keys", "Esc, or a click on the progress bar"),
     QT_TRANSLATE_NOOP("Keys", "stops the drawing and keeps what it has drawn; Esc also stops the "
                               "saves in progress and a "
                               "picture being opened")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+S"),
     QT_TRANSLATE_NOOP(
         "Keys",
         "saves the picture as drawn so far as a PNG (or PPM or BMP, by the name's suffix), "
         "written "
         "safely on a thread of its own; the dialog suggests figure.png in the folder last used")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Shift+S"),
     QT_TRANSLATE_NOOP("Keys",
                       "saves the film of the drawing as it unfolds, every frame exact, as "
                       "a GIF (or APNG or WebP, by the name's suffix), written as a picture "
                       "is; the dialog suggests figure.gif")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+O, or a picture file dropped on the window"),
     QT_TRANSLATE_NOOP("Keys", "opens a PNG, PPM or BMP picture onto the canvas; a PNG's recipe "
                               "gives the inputs its last "
                               "values")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+C"),
     QT_TRANSLATE_NOOP("Keys", "copies the canvas to the clipboard as an image (in an input with "
                               "text selected, that text)")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Z"),
     QT_TRANSLATE_NOOP("Keys", "undoes the last change of the canvas, the inputs' texts with it, "
                               "also while an input has the "
                               "focus")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Shift+Z, Ctrl+Y"),
     QT_TRANSLATE_NOOP("Keys", "redo what Ctrl+Z undid")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+V, Alt+C"),
     QT_TRANSLATE_NOOP("Keys", "click View Normal and Clear")},
    {QT_TRANSLATE_NOOP("Keys", "Tab, Shift+Tab; Enter, Space"),
     QT_TRANSLATE_NOOP(
         "Keys", "move the focus through the inputs and buttons; click the button that has it")},
    {QT_TRANSLATE_NOOP("Keys", "F1"), QT_TRANSLATE_NOOP("Keys", "shows these keys in a window")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Q"),
     QT_TRANSLATE_NOOP("Keys", "closes the window, as its close button does")},
}};

// The table as text for a terminal: each row's keys, then what they do indented below them,
// wrapped to fit 80 columns.
QString keysText();

// The F1 window: the table in two columns, owned by parent.
QDialog* newKeysWindow(QWidget* parent);
