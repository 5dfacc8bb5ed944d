// figures-render and the files it writes: errors of the target, formats, devices and FIFOs,
// memory and threads, and the terminating signals.

#include "render_support.h"

namespace render_tests {
namespace {

struct FileErrorCase {
    const char* name;
    std::vector<std::string> args;  // before --out
    std::string target;             // in the test's folder; "-" for standard output
    std::string message;            // after "figures-render: cannot write <target>: "
    std::vector<std::string> left;  // the folder's entries afterwards
    Shell shell = {};
    const char* directory = nullptr;  // made first, in the way
    bool keep = false;                // the target holds an earlier picture, which must stay
    const char* linkTo = nullptr;     // the target is a symbolic link to this name
};

void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderFileErrorTest : public RenderTest,
                            public ::testing::WithParamInterface<FileErrorCase> {};

TEST_P(RenderFileErrorTest, IsExit2AndLeavesTheFolderAsItWas)
{
    const FileErrorCase& c = GetParam();
    const std::string target = c.target == "-" ? c.target : out(c.target.c_str());
    if (c.directory)
        fs::create_directory(dir_ / c.directory);
    if (c.linkTo)
        fs::create_symlink(c.linkTo, target);
    std::string kept;
    if (c.keep) {
        ASSERT_EQ(render({"--radius", "30", "--out", target}).exitCode, kExitDrawn);
        kept = contents(target);
    }
    auto args = c.args;
    args.insert(args.end(), {"--out", target});
    const RenderRun run = render(args, c.shell);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_EQ(run.err, "figures-render: cannot write "
                           + (c.target == "-" ? "standard output" : target) + ": " + c.message
                           + "\n");
    EXPECT_EQ(entries(), c.left);
    if (c.directory) {
        EXPECT_TRUE(fs::is_directory(dir_ / c.directory));
    }
    if (c.keep) {
        EXPECT_EQ(contents(target), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RenderFileErrorTest,
    ::testing::Values(
        FileErrorCase{"MissingFolder", {}, "missing/out.png", "No such file or directory", {}},
        // As cp, the renderer makes no file where a dangling link points.
        FileErrorCase{"DanglingLink",
                      {},
                      "link.png",
                      "not writing through dangling symbolic link",
                      {"link.png"},
                      {},
                      nullptr,
                      false,
                      "missing.png"},
        // Drawn first, this figure would report its division by zero before the file's error.
        FileErrorCase{"OpenedBeforeAnyDrawing",
                      {"--density", "0"},
                      "missing/out.png",
                      "No such file or directory",
                      {}},
        // The temporary file must not be left beside the directory.
        FileErrorCase{
            "DirectoryInTheWay", {}, "taken.png", "Is a directory", {"taken.png"}, {}, "taken.png"},
        // Files may not grow beyond two blocks, as on a full disk; the picture is larger.
        FileErrorCase{"FileTooLarge",
                      {"--draw", "normal"},
                      "keep.png",
                      "File too large",
                      {"keep.png"},
                      withLimit("-f 2"),
                      nullptr,
                      true},
        // Standard output's errors are the renderer's.
        FileErrorCase{"StandardOutputFull",
                      {},
                      "-",
                      "No space left on device",
                      {},
                      withStdoutTo("/dev/full")}),
    [](const ::testing::TestParamInfo<FileErrorCase>& info) { return info.param.name; });

TEST_F(RenderTest, TheFormatComesFromTheSuffix)
{
    figures::MemorySurface expected(1280, 800);
    figures::PlotFigure(0, expected, figures::kRed, 640, 250, 90, 1, 1, 1, 16);
    const std::pair<const char*, std::string> cases[] = {
        {"out.png", "\x89PNG\r\n\x1a\n"},
        {"OUT.PNG", "\x89PNG\r\n\x1a\n"},
        {"out.ppm", "P6\n1280 800\n255\n"},
        {"out.Bmp", "BM"},
    };
    for (const auto& [name, magic] : cases) {
        const RenderRun run = render({"--out", out(name)});
        ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
        EXPECT_EQ(contents(out(name)).substr(0, magic.size()), magic) << name;
        expectSamePixels(QImage(QString::fromStdString(out(name))), expected);
    }
}

TEST_F(RenderTest, DashAndFifosAreWrittenInPlace)
{
    figures::MemorySurface expected(1280, 800);
    figures::PlotFigure(0, expected, figures::kRed, 640, 250, 90, 1, 1, 1, 16);

    const RenderRun dash = render({"--out", "-"}, withStdoutTo(out("stdout.png")));
    ASSERT_EQ(dash.exitCode, kExitDrawn) << dash.err;
    expectSamePixels(QImage(QString::fromStdString(out("stdout.png")), "png"), expected);

    // A FIFO, like /dev/stdout, needs no suffix: it gets a PNG.
    const std::string fifo = out("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Shell reader{"cat " + quoted(fifo) + " >" + quoted(out("copy")) + " & ", "/dev/null",
                       "; s=$?; wait; exit $s"};
    const RenderRun run = render({"--out", fifo}, reader);
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    expectSamePixels(QImage(QString::fromStdString(out("copy")), "png"), expected);

    struct stat before;
    ASSERT_EQ(stat(out("stdout.png").c_str(), &before), 0);
    const RenderRun devStdout = render({"--out", "/dev/stdout"}, withStdoutTo(out("stdout.png")));
    ASSERT_EQ(devStdout.exitCode, kExitDrawn) << devStdout.err;
    struct stat after;
    ASSERT_EQ(stat(out("stdout.png").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not replaced";
    expectSamePixels(QImage(QString::fromStdString(out("stdout.png")), "png"), expected);

    EXPECT_EQ(entries(), (std::vector<std::string>{"copy", "fifo", "stdout.png"}));
}

TEST_F(RenderTest, TheFileNameIsTakenByteForByte)
{
    const RenderRun run = render({"--out", out("caf\xe9.png")});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    EXPECT_EQ(entries(), std::vector<std::string>{"caf\xe9.png"});
}

// The largest side a recipe's canvas has, drawn and written, and replayed to the same file.
TEST_F(RenderTest, DrawsAtARecipesLargestSide)
{
    ASSERT_EQ(render({"--size", "16384x3", "--radius", "300", "--out", out("wide.png")}).exitCode,
              kExitDrawn);
    const QImage wide(QString::fromStdString(out("wide.png")));
    EXPECT_EQ(wide.size(), QSize(16384, 3));
    EXPECT_EQ(render({"--replay", out("wide.png"), "--out", out("again.png")}).exitCode,
              kExitDrawn);
    EXPECT_EQ(contents(out("again.png")), contents(out("wide.png")));
}

TEST_F(RenderTest, ACanvasTooLargeForMemoryIsExit2BeforeDrawing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    for (const auto& [size, message] :
         {std::pair{"8192x8192", "an 8192x8192"}, {"11000x6000", "an 11000x6000"},
          {"16384x4096", "a 16384x4096"}}) {
        const RenderRun run = render({"--size", size, "--out", out()}, withLimit("-v 400000"));
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_EQ(run.err,
                  std::string("figures-render: not enough memory for ") + message + " canvas\n");
        EXPECT_EQ(entries(), std::vector<std::string>{});
    }
}

// More threads than the address space holds (their stacks take it): the renderer draws with
// the threads that leave room for the drawing, the same picture as one thread draws.
TEST_F(RenderTest, ThreadsBeyondTheAddressSpaceDrawTheSamePictureWithFewer)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
    const std::vector<std::string> sweep{"--radius", "400",      "--phase-x", "2",      "--phase-y",
                                         "2",        "--degree", "2",         "--draw", "normal"};
    auto args = [&](const char* threads, const std::string& file) {
        std::vector<std::string> a = sweep;
        a.insert(a.end(), {"--threads", threads, "--out", file});
        return a;
    };
    const RenderRun alone = render(args("1", out("alone.png")));
    ASSERT_EQ(alone.exitCode, kExitDrawn) << alone.err;
    for (const char* limit : {"-v 100000", "-v 300000", "-v 800000"}) {
        const RenderRun run = render(args("1024", out()), withLimit(limit));
        ASSERT_EQ(run.exitCode, kExitDrawn) << limit << ": " << run.err;
        EXPECT_EQ(contents(out()), contents(out("alone.png"))) << limit;
    }
}

// The share a terminal's last progress line shows, or -1 before there is one.
double lastShare(const std::string& terminal)
{
    const auto line = terminal.rfind("\rdrawing:");
    double share = -1;
    if (line != std::string::npos)
        std::sscanf(terminal.c_str() + line, "\rdrawing: %lf%%", &share);
    return share;
}

// Interrupted, or killed at once as the OOM killer does, during a drawing: the old picture stays
// as it was, and no other file is left, since the new picture's file has no name yet.
TEST_F(RenderTest, AnInterruptOrAKillLeavesTheOldPictureAndNoOtherFile)
{
    ASSERT_EQ(render({"--radius", "30", "--out", out("keep.png")}).exitCode, kExitDrawn);
    const std::string kept = contents(out("keep.png"));
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGKILL");
        // A live figure of 2^31 samples runs far longer than the test waits.
        const std::string target = out("keep.png");
        RunOnTerminal run({"--radius", "2147483647", "--density", "1", "--threads", "1", "--out",
                           target});
        ASSERT_TRUE(run.started());
        // The single figure's progress is the share of its samples written, which grows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (lastShare(run.shown()) <= 0 && std::chrono::steady_clock::now() < deadline)
            run.read(std::chrono::milliseconds(100));
        const std::string& shown = run.shown();
        EXPECT_GT(lastShare(shown), 0) << shown;
        EXPECT_EQ(shown.find("calls"), std::string::npos) << shown;
        EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"}) << "while drawing";

        kill(run.pid(), signal);
        const int status = run.wait();
        if (signal == SIGINT) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), render::exitForSignal(SIGINT));
            EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }
        EXPECT_EQ(contents(target), kept);
        EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
    }
}

// The interrupt comes as the new picture is renamed over the old one (seen through inotify, within
// microseconds): the picture is in place, so the run has succeeded, whatever comes later.
TEST_F(RenderTest, AnInterruptOnceThePictureIsInPlaceIsNoFailure)
{
    const std::string target = out("keep.png");
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(render({"--radius", "30", "--out", target}).exitCode, kExitDrawn);
        const std::string old = contents(target);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_MOVED_TO), 0);
        // A large canvas, whose memory takes a while to give back after the rename.
        const char* argv[] = {FIGURES_RENDER, "--size", "4096x4096",    "--radius",
                              "300",          "--out",  target.c_str(), nullptr};
        pid_t pid;
        ASSERT_EQ(
            posix_spawn(&pid, FIGURES_RENDER, nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
        bool renamed = false;
        alignas(inotify_event) char buffer[4096];
        while (!renamed) {
            pollfd ready{watch, POLLIN, 0};
            if (poll(&ready, 1, 60000) <= 0)
                break;
            const ssize_t n = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                renamed = renamed || (event->len > 0 && std::string(event->name) == "keep.png");
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        kill(pid, SIGINT);
        close(watch);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(renamed);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kExitDrawn) << "run " << run;
        EXPECT_NE(contents(target), old);
        EXPECT_EQ(QImage(QString::fromStdString(target)).size(), QSize(4096, 4096));
        EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
    }
}

// A replay of a recipe's most lines, half of them clears of a large canvas each drawn on before
// (a canvas nothing was drawn on is cleared by writing nothing), would take far longer than the
// test waits: each terminating signal ends it at once with its status, writing nothing.
TEST_F(RenderTest, TerminatingSignalsEndAReplayOfClearsAtOnce)
{
    const std::string recipe = out("clears.txt");
    {
        std::ofstream text(recipe);
        text << "Figures recipe 1\ncanvas 4096 4096\n";
        for (int line = 0; line < 99990; line += 2)
            text << "live 90 1 1 1 16 0\nclear\n";
    }
    const std::string target = out("never.png");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const char* argv[] = {FIGURES_RENDER, "--replay",     recipe.c_str(),
                              "--out",        target.c_str(), nullptr};
        pid_t pid;
        ASSERT_EQ(
            posix_spawn(&pid, FIGURES_RENDER, nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well into the clears
        kill(pid, signal);
        // Not a measure of speed: a replay that held the signal off would run for many minutes.
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "signal " << signal << " did not end the replay";
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), render::exitForSignal(signal)) << "signal " << signal;
        EXPECT_EQ(entries(), std::vector<std::string>{"clears.txt"});
    }
}

// A mistyped FIGURES_SAMPLES is refused, naming the variable and its values, rather than
// silently drawing with the default level; an empty one is as unset.
TEST_F(RenderTest, TheSuperuserReplacesAReadOnlyFileAsCpDoes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser may write a read-only file";
    std::ofstream(out(), std::ios::binary) << "an earlier picture";
    fs::permissions(out(), fs::perms::owner_read);
    ASSERT_EQ(render({"--out", out()}).exitCode, kExitDrawn);
    EXPECT_EQ(contents(out()).substr(0, 4), "\x89PNG");
    EXPECT_EQ(fs::status(out()).permissions(), fs::perms::owner_read);
}

}  // namespace
}  // namespace render_tests
