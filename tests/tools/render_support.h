#pragma once
// What the renderer's end-to-end tests share: a run of figures-render through the shell, a
// folder of its own for each test, and ways to look at the pictures it writes.

#include "figure/plot.h"
#include "figure/sweeps.h"
#include "reference.h"
#include "platform/colors.h"
#include "platform/picture.h"
#include "tools/exit_status.h"
#include "tools/render_options.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace render_tests {

namespace fs = std::filesystem;

using render::kExitDrawingError;
using render::kExitDrawn;
using render::kExitUsage;

// The statuses as the manual and --help give them.
static_assert(kExitDrawn == 0 && kExitUsage == 2 && kExitDrawingError == 3);
static_assert(render::exitForSignal(SIGINT) == 130 && render::exitForSignal(SIGTERM) == 143
              && render::exitForSignal(SIGHUP) == 129);

struct RenderRun {
    int exitCode;
    std::string err;
};

// Shell text around a run of the renderer.
struct Shell {
    std::string before;                  // commands before it, such as "ulimit -f 1;"
    std::string stdoutTo = "/dev/null";  // where its standard output goes
    std::string after;                   // commands after it, which must end in its exit status
    bool onTerminal = false;             // standard output a terminal, in place of stdoutTo
};

inline Shell withLimit(const std::string& ulimit)
{
    Shell shell;
    shell.before = "ulimit " + ulimit + "; ";
    return shell;
}

inline Shell withStdoutTo(const std::string& file)
{
    Shell shell;
    shell.stdoutTo = file;
    return shell;
}

inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("figures-render-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    RenderRun render(const std::vector<std::string>& args, const Shell& shell = {})
    {
        std::string command = shell.before + quoted(FIGURES_RENDER);
        for (const auto& a : args)
            command.append(" ").append(quoted(a));
        const fs::path errFile = dir_ / "stderr.txt";
        command.append(" 2>").append(quoted(errFile.string()));
        if (shell.onTerminal)  // script(1) runs it on a terminal of its own, and exits as it does
            command = "script -qec " + (quoted)(command) + " /dev/null >/dev/null" + shell.after;
        else
            command.append(" >").append(quoted(shell.stdoutTo)).append(shell.after);
        const int status = std::system(command.c_str());
        std::ifstream in(errFile);
        std::stringstream err;
        err << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err.str()};
    }

    std::string out(const char* name = "out.png") const { return (dir_ / name).string(); }
    // The folder's entries other than the captured standard error.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != "stderr.txt")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

// The colour at (x, y) of a PNG, as 0x00BBGGRR.
inline figures::Color colorAt(const QImage& image, int x, int y)
{
    return platform::fromQRgb(image.pixel(x, y));
}

inline void expectSamePixels(const QImage& image, const figures::MemorySurface& expected)
{
    ASSERT_EQ(image.width(), expected.width());
    ASSERT_EQ(image.height(), expected.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(colorAt(image, x, y), expected.pixel(x, y)) << "at " << x << "," << y;
}

// The recipe a PNG carries, or a note of why it has none.
inline std::string recipeIn(const std::string& file)
{
    QFile png(QString::fromStdString(file));
    if (!png.open(QIODevice::ReadOnly) || png.read(8) != QByteArray(platform::kPngSignature, 8))
        return "(no PNG)";
    const platform::PngRecipe read = platform::readPngRecipe(png, 1 << 22);
    if (read.status != platform::PngRecipe::Status::found)
        return "(no recipe: " + read.error.toStdString() + ")";
    return read.text.toStdString();
}

inline ::testing::AssertionResult samePictures(const std::string& a, const std::string& b)
{
    const QImage first(QString::fromStdString(a)), second(QString::fromStdString(b));
    if (first.isNull() || second.isNull() || first.size() != second.size())
        return ::testing::AssertionFailure() << "not two pictures of one size";
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (first.pixel(x, y) != second.pixel(x, y))
                return ::testing::AssertionFailure() << "differ at " << x << "," << y;
    return ::testing::AssertionSuccess();
}

// figures-render run with its standard error on a terminal of the test's own, which shows the
// progress line; what the terminal shows is read as it comes.
class RunOnTerminal {
public:
    explicit RunOnTerminal(const std::vector<std::string>& args)
    {
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
            return;
        // The other side held open too, so that what the renderer wrote last is still there to
        // read after it has exited (the terminal would hang up otherwise).
        held_ = open(ptsname(terminal_), O_RDWR | O_NOCTTY);
        if (held_ < 0)
            return;
        std::vector<char*> argv{const_cast<char*>(FIGURES_RENDER)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ptsname(terminal_), O_RDWR, 0);
        if (posix_spawn(&pid_, FIGURES_RENDER, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunOnTerminal()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (held_ >= 0)
            close(held_);
        if (terminal_ >= 0)
            close(terminal_);
    }
    RunOnTerminal(const RunOnTerminal&) = delete;
    RunOnTerminal& operator=(const RunOnTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& shown() const { return shown_; }

    // Reads what the terminal shows; false when nothing came within wait.
    bool read(std::chrono::milliseconds wait)
    {
        pollfd ready{terminal_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n > 0)
            shown_.append(buffer, std::size_t(n));
        return n > 0;
    }
    // Reads until the renderer has ended and then all it left; its status as waitpid gives it.
    int wait()
    {
        int status = 0;
        while (!ended_) {
            if (!read(std::chrono::milliseconds(200)) && waitpid(pid_, &status, WNOHANG) == pid_)
                ended_ = true;
        }
        while (read(std::chrono::milliseconds(500))) {
        }
        return status;
    }

private:
    int terminal_ = -1;
    int held_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string shown_;
};

inline void writeFile(const std::string& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace render_tests
