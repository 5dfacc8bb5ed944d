#pragma once
// The application object: it owns the Qt application and every form, runs the message loop and
// shows the default error report. Handlers are called through dispatch(), which keeps exceptions
// out of Qt's event loop.

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform {

// The title derived from a program file name: the name up to its first ".", every letter after the
// first in lower case ("FIGURES.EXE" gives "Figures").
std::string applicationTitle(std::string_view fileName);

class TApplication {
public:
    // Replaces the modal error box, e.g. in tests; it receives the caption and the text shown.
    using ErrorReporter = std::function<void(const std::string& caption, const std::string& text)>;

    // Creates the Qt application; there is one application object per program.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Sets the look the program's controls rely on (tooltip timing).
    void Initialize();

    // Creates a form owned by the application; the first one created becomes the main form.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        adopt(std::move(form));
    }

    // Shows the main form and runs the message loop until the main form closes.
    int Run();

    QWidget* MainForm() const { return mainForm_; }
    std::string Title() const;

    // The default error report: a modal box with an OK button and the error icon, captioned with the
    // title, showing the message with a full stop added where it lacks one.
    void ShowException(const std::exception& error);
    void SetErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }

    // The refusal sound of the inputs; the hook, when set, is called instead.
    void Beep();
    void SetBeepHook(std::function<void()> hook) { beepHook_ = std::move(hook); }

private:
    void adopt(std::unique_ptr<QWidget> form);

    std::unique_ptr<QApplication> qt_;
    std::vector<std::unique_ptr<QWidget>> forms_;  // destroyed before qt_
    QWidget* mainForm_ = nullptr;
    ErrorReporter reporter_;
    std::function<void()> beepHook_;
};

// The one application object, or nullptr before it exists.
extern TApplication* Application;

// Reports an error that escaped a handler; never throws.
void reportException(const std::exception& error) noexcept;
void reportUnknownException() noexcept;

// Calls a handler; whatever it throws goes to the default error report.
template <class Handler>
void dispatch(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        reportException(error);
    } catch (...) {
        reportUnknownException();
    }
}

}  // namespace platform
