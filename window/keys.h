#pragma once
// The window's keys and mouse actions, one table for figures --help, the F1 window and the
// README's keys table; and the F1 window that shows them.

#include <QString>

#include <array>

class QDialog;
class QWidget;

struct KeyAction {
    const char* keys;  // the keys or the action, as the user names them
    const char* what;  // what they do
};

inline constexpr std::array<KeyAction, 13> kKeys{{
    {"View Normal, View Reflection, View 3, View 4",
     "draw a sweep, a whole family of figures, in slices with a progress bar; an error it raises "
     "is "
     "shown in a message box and the pixels drawn up to it stay"},
    {"Clear", "fills the canvas with black"},
    {"Up, Down, the arrows, the mouse wheel; Page Up, Page Down",
     "step the input by 1 (the wheel by 1 a notch); Page Up and Page Down by 10"},
    {"Esc, or a click on the progress bar",
     "stops the drawing and keeps what it has drawn; Esc also stops the saves in progress and a "
     "picture being opened"},
    {"Ctrl+S",
     "saves the picture as drawn so far as a PNG (or PPM or BMP, by the name's suffix), written "
     "safely on a thread of its own; the dialog suggests figure.png in the folder last used"},
    {"Ctrl+O, or a picture file dropped on the window",
     "opens a PNG, PPM or BMP picture onto the canvas; a PNG's recipe gives the inputs its last "
     "values"},
    {"Ctrl+C",
     "copies the canvas to the clipboard as an image (in an input with text selected, that text)"},
    {"Ctrl+Z",
     "undoes the last change of the canvas, the inputs' texts with it, also while an input has the "
     "focus"},
    {"Ctrl+Shift+Z, Ctrl+Y", "redo what Ctrl+Z undid"},
    {"Alt+V, Alt+C", "click View Normal and Clear"},
    {"Tab, Shift+Tab; Enter, Space",
     "move the focus through the inputs and buttons; click the button that has it"},
    {"F1", "shows these keys in a window"},
    {"Ctrl+Q", "closes the window, as its close button does"},
}};

// The table as text for a terminal: each row's keys, then what they do indented below them,
// wrapped to fit 80 columns.
QString keysText();

// The F1 window: the table in two columns, owned by parent.
QDialog* newKeysWindow(QWidget* parent);
