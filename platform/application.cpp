#include "platform/application.h"

#include "platform/errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QWidget>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <new>

namespace platform {

TApplication* Application = nullptr;

namespace {

// Hints come half a second after the pointer rests on a control.
class HintTimingStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

std::string applicationTitle(std::string_view fileName)
{
    std::string title(fileName.substr(0, fileName.find('.')));
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

TApplication::TApplication(int& argc, char** argv) : qt_(std::make_unique<QApplication>(argc, argv))
{
    Application = this;
    // A picture saved to a pipe whose reader has gone, or past the file size limit, is a write
    // error the window reports, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

TApplication::~TApplication()
{
    forms_.clear();
    Application = nullptr;
}

void TApplication::Initialize() { QApplication::setStyle(new HintTimingStyle); }

void TApplication::adopt(std::unique_ptr<QWidget> form)
{
    if (!mainForm_)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

int TApplication::Run()
{
    if (!mainForm_)
        return 0;
    mainForm_->show();
    return QApplication::exec();
}

std::string TApplication::Title() const
{
    return applicationTitle(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
}

void TApplication::ShowException(const std::exception& error)
{
    const std::string caption = Title();
    // The library's own name for running out of memory means nothing to a user.
    // In the language of the translation installed: the window keeps the table of the engine's
    // messages, of context "Errors"; a message composed in the window is translated already.
    const std::string text =
        QCoreApplication::translate("Errors", dynamic_cast<const std::bad_alloc*>(&error)
                                                  ? "Out of memory."
                                                  : withFullStop(error.what()).c_str())
            .toStdString();
    if (reporter_) {
        reporter_(caption, text);
        return;
    }
    // exec() runs a nested message loop, so timers keep ticking behind the box.
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void TApplication::Beep()
{
    if (beepHook_)
        beepHook_();
    else
        QApplication::beep();
}

void reportException(const std::exception& error) noexcept
{
    try {
        if (Application)
            Application->ShowException(error);
        else
            std::fprintf(stderr, "%s\n", withFullStop(error.what()).c_str());
    } catch (...) {
        // The report itself failed (out of memory at the worst moment); the program carries on.
    }
}

void reportUnknownException() noexcept { reportException(Exception("Unknown error")); }

}  // namespace platform
