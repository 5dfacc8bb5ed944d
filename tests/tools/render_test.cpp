// figures-render end to end: its options, exit codes, messages and the picture it writes.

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

namespace {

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

Shell withLimit(const std::string& ulimit)
{
    Shell shell;
    shell.before = "ulimit " + ulimit + "; ";
    return shell;
}

Shell withStdoutTo(const std::string& file)
{
    Shell shell;
    shell.stdoutTo = file;
    return shell;
}

std::string quoted(const std::string& s)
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
figures::Color colorAt(const QImage& image, int x, int y)
{
    return platform::fromQRgb(image.pixel(x, y));
}

void expectSamePixels(const QImage& image, const figures::MemorySurface& expected)
{
    ASSERT_EQ(image.width(), expected.width());
    ASSERT_EQ(image.height(), expected.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(colorAt(image, x, y), expected.pixel(x, y)) << "at " << x << "," << y;
}

TEST_F(RenderTest, DefaultIsTheStartFigureOnA1280x800Canvas)
{
    const RenderRun run = render({"--out", out()});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    EXPECT_EQ(run.err, "");
    const QImage image(QString::fromStdString(out()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(colorAt(image, 640, 340), figures::kRed);
    EXPECT_EQ(colorAt(image, 310, 402), figures::kWhite);
    EXPECT_EQ(colorAt(image, 730, 254), figures::kRed);

    figures::MemorySurface expected(1280, 800);
    figures::PlotFigure(0, expected, figures::kRed, 640, 250, 90, 1, 1, 1, 16);
    expectSamePixels(image, expected);
}

TEST_F(RenderTest, StepsApplyInOrderWithTheGivenValues)
{
    // Hexadecimal and signed values are read as the inputs read them: $5A is 90, -$10 is -16.
    const RenderRun run =
        render({"--size", "900x600", "--radius", "-90", "--density", "-$10", "--draw", "view4",
                "--draw", "clear", "--draw", "live", "--draw", "reflection", "--out", out()});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    figures::MemorySurface expected(900, 600);
    const figures::Parameters values{-90, 1, 1, 1, -16, 0};
    figures::reference::sweepLiterally(figures::SweepVariant::view4, values, expected);
    expected.fill(figures::kBlack);
    figures::reference::plotLiterally(figures::liveCall(values), expected);
    figures::reference::sweepLiterally(figures::SweepVariant::reflection, values, expected);
    expectSamePixels(QImage(QString::fromStdString(out())), expected);
    // The mirrored figure's sample 0.
    EXPECT_EQ(expected.pixel(640, 160), figures::kRed);
    EXPECT_EQ(expected.pixel(590, 518), figures::kWhite);
}

TEST_F(RenderTest, AStepThatRaisesReportsTheWindowsMessageAndExits3)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--density", "0"}, "Floating point division by zero.\n"},
        {{"--density", "0", "--radius", "0"}, "Invalid floating point operation.\n"},
        {{"--phase-x", "0"}, "Invalid floating point operation.\n"},
    };
    for (const Case& c : cases) {
        auto args = c.args;
        args.insert(args.end(),
                    {"--draw", "clear", "--draw", "live", "--draw", "clear", "--out", out()});
        const RenderRun run = render(args);
        EXPECT_EQ(run.exitCode, kExitDrawingError) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(QImage(QString::fromStdString(out())).isNull()) << c.message;
    }
}

TEST_F(RenderTest, AnyNumberOfThreadsDrawsWhatTheLiteralLoopsDraw)
{
    // Gravity 1 shifts every k6 pass; PhaseX 2 lets figures share their halves.
    const figures::Parameters values{40, 2, 1, 2, 9, 1};
    figures::MemorySurface expected(1280, 800);
    figures::reference::sweepLiterally(figures::SweepVariant::view4, values, expected);
    figures::reference::plotLiterally(figures::liveCall(values), expected);
    figures::reference::sweepLiterally(figures::SweepVariant::reflection, values, expected);
    for (const char* threads : {"1", "3"}) {
        const RenderRun run = render(
            {"--radius", "40",         "--phase-x", "2",      "--degree", "2",      "--density",
             "9",        "--gravity",  "1",         "--draw", "view4",    "--draw", "live",
             "--draw",   "reflection", "--threads", threads,  "--out",    out()});
        ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
        expectSamePixels(QImage(QString::fromStdString(out())), expected);
    }
}

TEST_F(RenderTest, ADensityWrappingToZeroEndsTheSweepWithItsError)
{
    // V5 x k5 wraps to 0 at k5 = 4, after 3 x 2^30 literal calls that draw nothing.
    const RenderRun run = render({"--radius", "1", "--density", "1073741824", "--draw", "normal",
                                  "--draw", "live", "--out", out()});
    EXPECT_EQ(run.exitCode, kExitDrawingError);
    EXPECT_EQ(run.err, "Floating point division by zero.\n");
    expectSamePixels(QImage(QString::fromStdString(out())), figures::MemorySurface(1280, 800));
}

TEST_F(RenderTest, AnErrorKeepsWhatEarlierStepsDrewAndSkipsTheRest)
{
    // The live figure of Radius 2147483647 at Density 2^30 has 13 samples, shifted by Gravity 22
    // onto the canvas; the sweep then fails where Density x k5 wraps to 0 at k5 = 4, and the final
    // clear never runs.
    const RenderRun run =
        render({"--radius", "2147483647", "--density", "1073741824", "--gravity", "22", "--draw",
                "live", "--draw", "normal", "--draw", "clear", "--out", out()});
    EXPECT_EQ(run.exitCode, kExitDrawingError);
    EXPECT_EQ(run.err, "Floating point division by zero.\n");
    figures::MemorySurface expected(1280, 800);
    figures::PlotFigure(22, expected, figures::kRed, 640, 250, 2147483647, 1, 1, 1, 1073741824);
    ASSERT_NE(expected, figures::MemorySurface(1280, 800)) << "the live figure must show";
    expectSamePixels(QImage(QString::fromStdString(out())), expected);
}

// The recipe a PNG carries, or a note of why it has none.
std::string recipeIn(const std::string& file)
{
    QFile png(QString::fromStdString(file));
    if (!png.open(QIODevice::ReadOnly) || png.read(8) != QByteArray(platform::kPngSignature, 8))
        return "(no PNG)";
    const platform::PngRecipe read = platform::readPngRecipe(png, 1 << 22);
    if (read.status != platform::PngRecipe::Status::found)
        return "(no recipe: " + read.error.toStdString() + ")";
    return read.text.toStdString();
}

::testing::AssertionResult samePictures(const std::string& a, const std::string& b)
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

void writeFile(const std::string& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

TEST_F(RenderTest, EveryPngCarriesItsRecipeAndReplaysToTheSamePicture)
{
    const RenderRun run = render(
        {"--size", "700x500", "--radius", "50",   "--gravity", "1",          "--density", "8",
         "--draw", "normal",  "--draw",   "live", "--draw",    "reflection", "--draw",    "clear",
         "--draw", "view4",   "--draw",   "live", "--out",     out("a.png")});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    const std::string recipe = "Figures recipe 1\ncanvas 700 500\n"
                               "normal 50 1 1 1 8 1\nlive 50 1 1 1 8 1\nreflection 50 1 1 1 8 1\n"
                               "clear\nview4 50 1 1 1 8 1\nlive 50 1 1 1 8 1\n";
    EXPECT_EQ(recipeIn(out("a.png")), recipe);
    writeFile(out("recipe.txt"), recipe);

    // From the PNG, from the recipe's text and from standard input.
    Shell piped;
    piped.before = "cat " + quoted(out("recipe.txt")) + " | ";
    const std::pair<std::string, Shell> sources[] = {
        {out("a.png"), {}}, {out("recipe.txt"), {}}, {"-", piped}};
    for (const auto& [source, shell] : sources) {
        const RenderRun replay = render({"--replay", source, "--out", out("b.png")}, shell);
        ASSERT_EQ(replay.exitCode, kExitDrawn) << source << ": " << replay.err;
        EXPECT_EQ(replay.err, "");
        EXPECT_TRUE(samePictures(out("a.png"), out("b.png"))) << source;
        EXPECT_EQ(recipeIn(out("b.png")), recipe) << source;
        EXPECT_EQ(contents(out("a.png")), contents(out("b.png"))) << source;
    }
    // On one canvas of another size, the steps are those drawn on it with --draw.
    ASSERT_EQ(
        render({"--replay", out("a.png"), "--size", "300x200", "--out", out("c.png")}).exitCode,
        kExitDrawn);
    ASSERT_EQ(render({"--size",    "300x200",    "--radius", "50",        "--gravity", "1",
                      "--density", "8",          "--draw",   "normal",    "--draw",    "live",
                      "--draw",    "reflection", "--draw",   "clear",     "--draw",    "view4",
                      "--draw",    "live",       "--out",    out("d.png")})
                  .exitCode,
              kExitDrawn);
    EXPECT_EQ(contents(out("c.png")), contents(out("d.png")));
}

// A step's error is part of the picture: the replay reports it and goes on, as the window did;
// its picture, and the picture's recipe, replay the same again.
TEST_F(RenderTest, AReplayGoesOnPastAStepsErrorAndExits3)
{
    writeFile(out("recipe.txt"), "Figures recipe 1\n"
                                 "canvas 900 600\n"
                                 "live 120 1 1 1 4 0\n"
                                 "normal 1 1 1 1 1073741824 0\n"
                                 "canvas 500 300\n"
                                 "live 90 0 1 1 16 0\n"
                                 "live 60 1 1 1 16 0 stopped 0 7\n"
                                 "canvas 800 500\n"
                                 "view3 3 1 1 1 16 0 stopped 500 0\n");
    const RenderRun run = render({"--replay", out("recipe.txt"), "--out", out("a.png")});
    EXPECT_EQ(run.exitCode, kExitDrawingError);
    EXPECT_EQ(run.err, "normal 1 1 1 1 1073741824 0: Floating point division by zero.\n"
                       "live 90 0 1 1 16 0: Invalid floating point operation.\n");
    figures::MemorySurface expected(900, 600);
    using figures::reference::plotLiterally;
    plotLiterally(figures::liveCall({120, 1, 1, 1, 4, 0}), expected);
    // Drawn at 500x300: what lies beyond is left as it was.
    figures::MemorySurface small(500, 300);
    plotLiterally(figures::liveCall({60, 1, 1, 1, 16, 0}), small, 7);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 500; ++x)
            if (small.pixel(x, y) != figures::kBlack)
                expected.setPixel(x, y, small.pixel(x, y));
    figures::reference::sweepPrefixLiterally(figures::SweepVariant::view3, {3, 1, 1, 1, 16, 0}, 500,
                                             0, expected);
    figures::MemorySurface shown(800, 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 800; ++x)
            shown.setPixel(x, y, expected.pixel(x, y));
    expectSamePixels(QImage(QString::fromStdString(out("a.png"))), shown);

    const RenderRun again = render({"--replay", out("a.png"), "--out", out("b.png")});
    EXPECT_EQ(again.exitCode, kExitDrawingError);
    EXPECT_EQ(again.err, run.err);
    EXPECT_EQ(contents(out("a.png")), contents(out("b.png")));

    // --draw ends at a step's error: its recipe holds the steps up to that one, the clear after
    // it left out, and replays to the same file.
    const RenderRun drawn = render({"--size", "300x200", "--radius", "2147483647", "--density",
                                    "1073741824", "--gravity", "22", "--draw", "live", "--draw",
                                    "normal", "--draw", "clear", "--out", out("c.png")});
    EXPECT_EQ(drawn.exitCode, kExitDrawingError);
    EXPECT_EQ(recipeIn(out("c.png")), "Figures recipe 1\ncanvas 300 200\n"
                                      "live 2147483647 1 1 1 1073741824 22\n"
                                      "normal 2147483647 1 1 1 1073741824 22\n");
    EXPECT_EQ(render({"--replay", out("c.png"), "--out", out("d.png")}).exitCode,
              kExitDrawingError);
    EXPECT_EQ(contents(out("c.png")), contents(out("d.png")));
}

TEST_F(RenderTest, AFileThatHoldsNoRecipeIsExit2AndWritesNothing)
{
    ASSERT_EQ(render({"--size", "64x48", "--out", out("good.png")}).exitCode, kExitDrawn);
    const std::string good = contents(out("good.png"));
    const auto chunk = good.find("zTXtFigures recipe");
    ASSERT_NE(chunk, std::string::npos);
    QImage(16, 16, QImage::Format_RGB32).save(QString::fromStdString(out("other.png")));
    const std::string head = "Figures recipe 1\ncanvas 64 48\n";
    std::string longLines = head, manyLines = head;
    while (longLines.size() <= (std::size_t{1} << 22))
        longLines += "#" + std::string(98, '.') + "\n";
    for (int i = 0; i < 100000; ++i)
        manyLines += "clear\n";
    const std::pair<std::string, std::string> inputs[] = {
        {"text", "a shopping list\n"},
        {"unknown step", head + "live 1 1 1 1 1 1\nwhirl 1 1 1 1 1 1\n"},
        {"bad number", head + "normal 90 1 1 one 16 0\n"},
        {"count beyond", head + "normal 90 1 1 1 16 0 stopped 99999 0\n"},
        {"truncated text", head + "live 90 1"},
        {"truncated chunk", good.substr(0, chunk + 30)},
        {"too many bytes", longLines},
        {"too many lines", manyLines},
    };
    const std::pair<std::string, std::string> messages[] = {
        {"text", "text: line 1: not a Figures recipe"},
        {"unknown step", "unknown step: line 4: unknown step \"whirl\""},
        {"bad number", "bad number: line 3: the degree \"one\" is not a whole number"},
        {"count beyond", "count beyond: line 3: stopped after 99999 calls"},
        {"truncated text", "truncated text: line 3: the recipe is truncated"},
        {"truncated chunk", "truncated chunk: the PNG is truncated in its recipe chunk"},
        {"too many bytes", "too many bytes: line 41945: the recipe is longer than 4194304 bytes"},
        {"too many lines", "too many lines: line 100001: the recipe has more than 100000 lines"},
    };
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        const std::string file = (dir_ / inputs[i].first).string();
        writeFile(file, inputs[i].second);
        const std::string target = out("x.png");
        const RenderRun run = render({"--replay", file, "--out", target});
        EXPECT_EQ(run.exitCode, kExitUsage) << inputs[i].first;
        EXPECT_EQ(run.err.find("figures-render: " + dir_.string() + "/" + messages[i].second), 0u)
            << run.err;
        EXPECT_FALSE(fs::exists(target)) << inputs[i].first;
        fs::remove(file);
    }
    const RenderRun other = render({"--replay", out("other.png"), "--out", out("x.png")});
    EXPECT_EQ(other.exitCode, kExitUsage);
    EXPECT_NE(other.err.find("the PNG carries no recipe"), std::string::npos) << other.err;
    const RenderRun mixed =
        render({"--replay", out("good.png"), "--draw", "live", "--out", out("x.png")});
    EXPECT_EQ(mixed.exitCode, kExitUsage);
    EXPECT_NE(mixed.err.find("--draw and the values do not go with it"), std::string::npos);
    EXPECT_FALSE(fs::exists(out("x.png")));
}

// Where a usage case runs: as it is; with OUT an existing read-only file, written by an ordinary
// user (root may write it, as with cp); with standard output a terminal.
enum class Setting { plain, readOnlyTarget, onTerminal };

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string mentions;
    Setting setting = Setting::plain;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class RenderUsageTest : public RenderTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RenderUsageTest, IsExit2WithAMessageAndNoFile)
{
    auto args = GetParam().args;
    for (auto& a : args)
        if (a == "OUT")
            a = out();
    Shell shell;
    std::vector<std::string> left;
    const std::string kept = "an earlier picture";
    switch (GetParam().setting) {
    case Setting::plain: break;
    case Setting::readOnlyTarget:
        std::ofstream(out(), std::ios::binary) << kept;
        fs::permissions(out(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (::geteuid() == 0) {
            // The folder is the user's to write in, the file is not.
            fs::permissions(dir_, fs::perms::all);
            shell.before = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        }
        left = {"out.png"};
        break;
    case Setting::onTerminal: shell.onTerminal = true; break;
    }
    const RenderRun run = render(args, shell);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    EXPECT_EQ(entries(), left);
    if (!left.empty()) {
        EXPECT_EQ(contents(out()), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RenderUsageTest,
    ::testing::Values(
        UsageCase{"FractionalRadius", {"--radius", "1.5", "--out", "OUT"}, "--radius: \"1.5\""},
        UsageCase{"EmptyGravity", {"--gravity", "", "--out", "OUT"}, "--gravity: \"\""},
        UsageCase{"DensityBeyond32Bits", {"--density=4294967296", "--out", "OUT"}, "4294967296"},
        UsageCase{"ZeroSide", {"--size", "0x10", "--out", "OUT"}, "--size: \"0x10\""},
        UsageCase{"SideBeyondARecipes",
                  {"--size", "16385x10", "--out", "OUT"},
                  "--size: \"16385x10\" is not WIDTHxHEIGHT with sides from 1 to 16384"},
        UsageCase{"AreaBeyondARecipes",
                  {"--size", "16384x4097", "--out", "OUT"},
                  "--size: the canvas 16384x4097 has more than 67108864 pixels"},
        UsageCase{"UnknownStep", {"--draw", "sideways", "--out", "OUT"}, "\"sideways\""},
        UsageCase{"UnknownOption", {"--colour", "red", "--out", "OUT"}, "unknown option --colour"},
        UsageCase{"UnknownOptionLast", {"--out", "OUT", "--bogus"}, "unknown option --bogus"},
        UsageCase{
            "UnknownOptionWithValue", {"--bogus=1", "--out", "OUT"}, "unknown option --bogus"},
        UsageCase{"UnknownShortOption", {"-x", "--out", "OUT"}, "unknown option -x"},
        UsageCase{"StrayArgument", {"--out", "OUT", "extra"}, "unexpected argument extra"},
        UsageCase{"FileNameWithoutOption", {"OUT"}, "unexpected argument"},
        UsageCase{"MissingValue", {"--radius"}, "--radius needs a value"},
        UsageCase{"ZeroThreads", {"--threads", "0", "--out", "OUT"}, "--threads: \"0\""},
        UsageCase{"ThreadsNotANumber", {"--threads=many", "--out", "OUT"}, "--threads: \"many\""},
        UsageCase{"NoOut", {"--draw", "live"}, "--out"},
        UsageCase{"UnknownSuffix", {"--out", "OUT.jpg"}, "does not end in .png, .ppm or .bmp"},
        UsageCase{"NoSuffix", {"--out", "picture"}, "\"picture\" does not end in"},
        UsageCase{
            "ReadOnlyTarget", {"--out", "OUT"}, ": Permission denied\n", Setting::readOnlyTarget},
        UsageCase{"DashOnATerminal",
                  {"--out", "-"},
                  "will not write a picture to a terminal",
                  Setting::onTerminal},
        UsageCase{"TerminalNamed",
                  {"--out", "/dev/tty"},
                  "will not write a picture to a terminal",
                  Setting::onTerminal}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// A file that cannot be written, or whose writing fails part way: exit 2 with the picture
// writer's reason after the name, the folder left as it was, an earlier picture untouched.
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
    const RenderRun run = render({"--size", "8192x8192", "--out", out()}, withLimit("-v 400000"));
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_EQ(run.err, "figures-render: not enough memory for an 8192x8192 canvas\n");
    EXPECT_EQ(entries(), std::vector<std::string>{});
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
        // Standard error on a terminal of the test's own, which shows the progress line.
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        // The test holds the terminal's other side open too, so that what the renderer wrote
        // last is still there to read after it has exited (the terminal would hang up otherwise).
        const int held = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(held, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ptsname(terminal), O_RDWR, 0);
        // A live figure of 2^31 samples runs far longer than the test waits.
        const std::string target = out("keep.png");
        const char* argv[] = {FIGURES_RENDER, "--radius", "2147483647", "--density",    "1",
                              "--threads",    "1",        "--out",      target.c_str(), nullptr};
        pid_t pid;
        ASSERT_EQ(
            posix_spawn(&pid, FIGURES_RENDER, &actions, nullptr, const_cast<char**>(argv), environ),
            0);
        posix_spawn_file_actions_destroy(&actions);

        std::string shown;
        // Reads what the terminal shows; false when nothing came within wait.
        auto readTerminal = [&](std::chrono::milliseconds wait) {
            pollfd ready{terminal, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
                return false;
            char buffer[256];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0)
                shown.append(buffer, std::size_t(n));
            return n > 0;
        };
        // The single figure's progress is the share of its samples written, which grows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (lastShare(shown) <= 0 && std::chrono::steady_clock::now() < deadline)
            readTerminal(std::chrono::milliseconds(100));
        EXPECT_GT(lastShare(shown), 0) << shown;
        EXPECT_EQ(shown.find("calls"), std::string::npos) << shown;
        EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"}) << "while drawing";

        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        while (readTerminal(std::chrono::milliseconds(500))) {
        }
        close(held);
        close(terminal);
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

// A replay of a recipe's most lines, each a clear of a large canvas, would take far longer than
// the test waits: each terminating signal ends it at once with its status, writing nothing.
TEST_F(RenderTest, TerminatingSignalsEndAReplayOfClearsAtOnce)
{
    const std::string recipe = out("clears.txt");
    {
        std::ofstream text(recipe);
        text << "Figures recipe 1\ncanvas 4096 4096\n";
        for (int line = 0; line < 99990; ++line)
            text << "clear\n";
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
TEST_F(RenderTest, ASamplesLevelThatIsNoneIsExit2NamingTheLevels)
{
    for (const std::string value : {"junk", "X87", "avx"}) {
        Shell shell;
        shell.before = "FIGURES_SAMPLES=" + value + " ";
        const RenderRun run = render({"--out", out()}, shell);
        EXPECT_EQ(run.exitCode, kExitUsage) << value;
        EXPECT_EQ(run.err, "figures-render: FIGURES_SAMPLES=\"" + value
                               + "\" is not a level: use x87, sse2, avx2 or avx512, or unset it "
                                 "for the best level of this processor\n");
        EXPECT_EQ(entries(), std::vector<std::string>());
    }
    Shell empty;
    empty.before = "FIGURES_SAMPLES= ";
    EXPECT_EQ(render({"--out", out()}, empty).exitCode, kExitDrawn);
}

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

TEST_F(RenderTest, VersionPrintsTheVersionAndSucceeds)
{
    const std::string printed = out("version.txt");
    EXPECT_EQ(render({"--version"}, withStdoutTo(printed)).exitCode, kExitDrawn);
    EXPECT_EQ(contents(printed), "figures-render " FIGURES_VERSION "\n");
}

TEST_F(RenderTest, HelpPrintsUsageAndSucceeds)
{
    EXPECT_EQ(render({"--help"}).exitCode, kExitDrawn);
    EXPECT_EQ(std::string(render::kUsage).rfind("Usage: figures-render", 0), 0u);
    const RenderRun full = render({"--help"}, withStdoutTo("/dev/full"));
    EXPECT_EQ(full.exitCode, kExitUsage);
    EXPECT_EQ(full.err, "figures-render: cannot write the usage: No space left on device\n");
}

// The option parser on its own: values are read by the inputs' integer rule.
TEST(RenderOptions, ReadsValuesByTheInputsRule)
{
    const auto parsed = render::parseOptions(
        {"--radius", "  $5A", "--phase-x=-0x2", "--phase-y", "+3", "--degree", "X10", "--density",
         "-2147483648", "--gravity", "$FFFFFFFF", "--size", "64x32", "--out", "f.png"});
    ASSERT_TRUE(std::holds_alternative<render::Options>(parsed));
    const auto& o = std::get<render::Options>(parsed);
    EXPECT_EQ(o.values, (figures::Parameters{90, -2, 3, 16, INT32_MIN, -1}));
    EXPECT_EQ(o.width, 64);
    EXPECT_EQ(o.height, 32);
    EXPECT_EQ(o.steps, std::vector<render::Step>{render::Step::live});
    EXPECT_EQ(o.out, "f.png");
    EXPECT_EQ(o.format, platform::PictureFormat::png);
    EXPECT_EQ(o.threads, 0u);

    const auto threaded = render::parseOptions({"--threads", "$10", "--out", "f.png"});
    ASSERT_TRUE(std::holds_alternative<render::Options>(threaded));
    EXPECT_EQ(std::get<render::Options>(threaded).threads, 16u);
}

}  // namespace
