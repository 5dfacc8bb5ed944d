// figures-render end to end: its options, exit codes, messages, the pictures it draws and their
// recipes.

#include "render_support.h"

namespace render_tests {
namespace {

TEST_F(RenderTest, DefaultIsTheStartFigureOnA1280x800Canvas)
{
    const RenderRun run = render({"--out", out()});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    EXPECT_EQ(run.err, "");
    const QImage image(QString::fromStdString(out()));
    ASSERT_FALSE(image.isNull());
    // Single pixels first, which check the picture without relying on the figure code: (640, 340)
    // lies the default Radius of 90 below the centre (640, 250).
    EXPECT_EQ(colorAt(image, 640, 340), figures::kRed);
    EXPECT_EQ(colorAt(image, 310, 402), figures::kWhite);
    EXPECT_EQ(colorAt(image, 730, 254), figures::kRed);

    // The whole picture is then compared with a direct PlotFigure call that spells out the
    // defaults: Gravity 0 comes first, then the surface, colour and centre, then Radius 90, three
    // ones and Density 16.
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
    // Parameters lists Radius, PhaseX, PhaseY, Degree, Density and Gravity, in that order; a
    // recipe's step lines use the same one.
    const figures::Parameters values{-90, 1, 1, 1, -16, 0};
    figures::reference::sweepLiterally(figures::SweepVariant::view4, values, expected);
    // The fill stands for the clear step. Were the renderer to skip the clear or run it out of
    // order, the view4 sweep would still show, or the live figure would be missing.
    expected.fill(figures::kBlack);
    figures::reference::plotLiterally(figures::liveCall(values), expected);
    figures::reference::sweepLiterally(figures::SweepVariant::reflection, values, expected);
    expectSamePixels(QImage(QString::fromStdString(out())), expected);
    // The mirrored figure's sample 0.
    EXPECT_EQ(expected.pixel(640, 160), figures::kRed);
    // These two look at the expected canvas, not the renderer's, so that the comparison above
    // cannot pass on two empty pictures. With Radius -90 sample 0 lies above the centre: 250 - 90
    // = 160.
    EXPECT_EQ(expected.pixel(590, 518), figures::kWhite);
}

TEST_F(RenderTest, AStepThatRaisesReportsTheWindowsMessageAndExits3)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A nonzero Radius over Density 0 is told as a division by zero, while 0 over 0 is an invalid
    // operation, as in IEEE arithmetic. PhaseX 0 gives the invalid operation at an ordinary
    // Density.
    const Case cases[] = {
        {{"--density", "0"}, "Floating point division by zero.\n"},
        {{"--density", "0", "--radius", "0"}, "Invalid floating point operation.\n"},
        {{"--phase-x", "0"}, "Invalid floating point operation.\n"},
    };
    for (const Case& c : cases) {
        auto args = c.args;
        // The common steps go after the case's own options. The live figure fails between two
        // clears, so the run must both report the error and still write a readable picture.
        args.insert(args.end(),
                    {"--draw", "clear", "--draw", "live", "--draw", "clear", "--out", out()});
        const RenderRun run = render(args);
        EXPECT_EQ(run.exitCode, kExitDrawingError) << c.message;
        // The whole of standard error is compared: with --draw the message stands alone, while a
        // replay puts the failing step in front of it.
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(QImage(QString::fromStdString(out())).isNull()) << c.message;
    }
}

TEST_F(RenderTest, AnyNumberOfThreadsDrawsWhatTheLiteralLoopsDraw)
{
    // Gravity 1 shifts every k6 pass; PhaseX 2 lets figures share their halves.
    const figures::Parameters values{40, 2, 1, 2, 9, 1};
    // One expected canvas, drawn by the plain reference loops, serves both thread counts, so
    // sharing the work among threads may change neither a pixel nor which figure ends up on top.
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

// 2^30 x 4 is 2^32, which is 0 in 32 bits, so the division fails in the fourth k5 pass. The run
// has to reach that error although the passes before it hold billions of calls.
TEST_F(RenderTest, ADensityWrappingToZeroEndsTheSweepWithItsError)
{
    // V5 x k5 wraps to 0 at k5 = 4, after 3 x 2^30 literal calls that draw nothing.
    const RenderRun run = render({"--radius", "1", "--density", "1073741824", "--draw", "normal",
                                  "--draw", "live", "--out", out()});
    EXPECT_EQ(run.exitCode, kExitDrawingError);
    EXPECT_EQ(run.err, "Floating point division by zero.\n");
    // An untouched canvas is expected: the sweep drew nothing before it failed, and the single
    // message above shows that the live step after it reported nothing.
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
    // Guards the test itself: if the live figure fell outside the canvas, a renderer that lost it
    // on the error would still match.
    ASSERT_NE(expected, figures::MemorySurface(1280, 800)) << "the live figure must show";
    expectSamePixels(QImage(QString::fromStdString(out())), expected);
}

TEST_F(RenderTest, EveryPngCarriesItsRecipeAndReplaysToTheSamePicture)
{
    const RenderRun run = render(
        {"--size", "700x500", "--radius", "50",   "--gravity", "1",          "--density", "8",
         "--draw", "normal",  "--draw",   "live", "--draw",    "reflection", "--draw",    "clear",
         "--draw", "view4",   "--draw",   "live", "--out",     out("a.png")});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    // The recipe gives the canvas, then one line for each step with its values, here Radius 50,
    // PhaseX, PhaseY and Degree 1, Density 8 and Gravity 1. Steps that the clear wiped out are
    // kept too, since the recipe records what was run and not what is left to see.
    const std::string recipe = "Figures recipe 1\ncanvas 700 500\n"
                               "normal 50 1 1 1 8 1\nlive 50 1 1 1 8 1\nreflection 50 1 1 1 8 1\n"
                               "clear\nview4 50 1 1 1 8 1\nlive 50 1 1 1 8 1\n";
    EXPECT_EQ(recipeIn(out("a.png")), recipe);
    writeFile(out("recipe.txt"), recipe);

    // From the PNG, from the recipe's text and from standard input.
    Shell piped;
    // Shell text in before goes straight in front of the renderer's command, so this pipes the
    // recipe into it. The status of a pipeline is that of its last command, so the exit code
    // checked is still the renderer's.
    piped.before = "cat " + quoted(out("recipe.txt")) + " | ";
    const std::pair<std::string, Shell> sources[] = {
        {out("a.png"), {}}, {out("recipe.txt"), {}}, {"-", piped}};
    for (const auto& [source, shell] : sources) {
        const RenderRun replay = render({"--replay", source, "--out", out("b.png")}, shell);
        ASSERT_EQ(replay.exitCode, kExitDrawn) << source << ": " << replay.err;
        EXPECT_EQ(replay.err, "");
        EXPECT_TRUE(samePictures(out("a.png"), out("b.png"))) << source;
        EXPECT_EQ(recipeIn(out("b.png")), recipe) << source;
        // Equal bytes are the strictest of the three checks; the pixels and the recipe are
        // compared first so that a failure says which part differs.
        EXPECT_EQ(contents(out("a.png")), contents(out("b.png"))) << source;
    }
    // On one canvas of another size, the steps are those drawn on it with --draw.
    ASSERT_EQ(
        render({"--replay", out("a.png"), "--size", "300x200", "--out", out("c.png")}).exitCode,
        kExitDrawn);
    // The size given replaces the recipe's 700x500. Equal files mean that the recipe written with
    // the replay matches the one written by --draw on a 300x200 canvas, not just the pixels.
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
    // Two steps fail, the normal sweep when 2^30 x 4 wraps to 0 and the live figure with PhaseX 0,
    // and each is followed by steps that must still run. After "stopped" come the calls made and
    // then the samples drawn in the last one: "0 7" is 7 samples of the first call, "500 0" is 500
    // whole calls.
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
    // The messages come in recipe order, each after the line of the step that raised it, so that
    // several failures in one replay can be told apart.
    EXPECT_EQ(run.err, "normal 1 1 1 1 1073741824 0: Floating point division by zero.\n"
                       "live 90 0 1 1 16 0: Invalid floating point operation.\n");
    figures::MemorySurface expected(900, 600);
    using figures::reference::plotLiterally;
    // The steps that fail add nothing to the expected canvas: the sweep's calls before its error
    // draw nothing, and the live figure with PhaseX 0 fails at once.
    plotLiterally(figures::liveCall({120, 1, 1, 1, 4, 0}), expected);
    // Drawn at 500x300: what lies beyond is left as it was.
    figures::MemorySurface small(500, 300);
    plotLiterally(figures::liveCall({60, 1, 1, 1, 16, 0}), small, 7);
    // The small canvas clips the figure at 500x300, which drawing straight onto the larger one
    // would not. Black pixels are skipped in the copy, or its empty background would wipe out the
    // figure already there.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 500; ++x)
            if (small.pixel(x, y) != figures::kBlack)
                expected.setPixel(x, y, small.pixel(x, y));
    figures::reference::sweepPrefixLiterally(figures::SweepVariant::view3, {3, 1, 1, 1, 16, 0}, 500,
                                             0, expected);
    // The picture has the size of the last canvas, 800x500, so the expected one is cut from the
    // 900x600 surface. What the first figure drew outside the 500x300 part is still in it.
    figures::MemorySurface shown(800, 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 800; ++x)
            shown.setPixel(x, y, expected.pixel(x, y));
    expectSamePixels(QImage(QString::fromStdString(out("a.png"))), shown);

    const RenderRun again = render({"--replay", out("a.png"), "--out", out("b.png")});
    EXPECT_EQ(again.exitCode, kExitDrawingError);
    // The recipe in the PNG must hold the failing steps as well, or this second replay would come
    // back without their messages and with exit 0.
    EXPECT_EQ(again.err, run.err);
    EXPECT_EQ(contents(out("a.png")), contents(out("b.png")));

    // --draw ends at a step's error: its recipe holds the steps up to that one, the clear after
    // it left out, and replays to the same file.
    const RenderRun drawn = render({"--size", "300x200", "--radius", "2147483647", "--density",
                                    "1073741824", "--gravity", "22", "--draw", "live", "--draw",
                                    "normal", "--draw", "clear", "--out", out("c.png")});
    EXPECT_EQ(drawn.exitCode, kExitDrawingError);
    // The step that failed is the recipe's last line. Left out, the replay below would end with
    // exit 0 instead of repeating the error.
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
    // zTXt is the PNG chunk type for compressed text and is followed at once by the chunk's
    // keyword, so the position found is where the recipe chunk's type begins. The truncated case
    // cuts the file from there.
    const auto chunk = good.find("zTXtFigures recipe");
    ASSERT_NE(chunk, std::string::npos);
    // A sound PNG written by Qt alone, for the case of a picture without a recipe.
    QImage(16, 16, QImage::Format_RGB32).save(QString::fromStdString(out("other.png")));
    const std::string head = "Figures recipe 1\ncanvas 64 48\n";
    std::string longLines = head, manyLines = head;
    while (longLines.size() <= (std::size_t{1} << 22))
        longLines += "#" + std::string(98, '.') + "\n";
    for (int i = 0; i < 100000; ++i)
        manyLines += "clear\n";
    // The first of each pair is also the name of the file written for it. The truncated chunk ends
    // 12 bytes past the text searched for above, so the chunk is recognised but its data is cut
    // short.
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
        // Position 0 means that standard error has to begin with this text: the program's name,
        // the file's full path and the line at fault.
        EXPECT_EQ(run.err.find("figures-render: " + dir_.string() + "/" + messages[i].second), 0u)
            << run.err;
        EXPECT_FALSE(fs::exists(target)) << inputs[i].first;
        fs::remove(file);
    }
    const RenderRun other = render({"--replay", out("other.png"), "--out", out("x.png")});
    EXPECT_EQ(other.exitCode, kExitUsage);
    EXPECT_EQ(other.err, "figures-render: " + out("other.png") + ": the PNG carries no recipe\n");
    // A recipe brings its own steps and values, so --replay refuses --draw even when the PNG
    // itself is good.
    const RenderRun mixed =
        render({"--replay", out("good.png"), "--draw", "live", "--out", out("x.png")});
    EXPECT_EQ(mixed.exitCode, kExitUsage);
    EXPECT_NE(mixed.err.find("--draw and the values do not go with it"), std::string::npos);
    // Covers both runs above, which name the same target.
    EXPECT_FALSE(fs::exists(out("x.png")));
}

// Where a usage case runs: as it is; with OUT an existing read-only file, written by an ordinary
// user (root may write it, as with cp); with standard output a terminal.
enum class Setting { plain, readOnlyTarget, onTerminal };

// The cases are built before any test has its folder, so an argument that is exactly OUT stands
// for the test's own output path and is replaced when the case runs. A case that gives no setting
// runs plainly.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string mentions;
    Setting setting = Setting::plain;
};

// GoogleTest finds this through the type's namespace and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// RenderTest is already a fixture, so the parameter is added as an interface; the folder and
// render() come from RenderTest.
class RenderUsageTest : public RenderTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RenderUsageTest, IsExit2WithAMessageAndNoFile)
{
    auto args = GetParam().args;
    for (auto& a : args)
        if (a == "OUT")
            a = out();
    Shell shell;
    // What the folder must hold after the run: nothing, except where an earlier picture was put
    // there first.
    std::vector<std::string> left;
    const std::string kept = "an earlier picture";
    switch (GetParam().setting) {
    case Setting::plain: break;
    case Setting::readOnlyTarget:
        std::ofstream(out(), std::ios::binary) << kept;
        fs::permissions(out(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // Root passes over permission bits, so a run as root would write the file after all; the
        // renderer is started as nobody instead. The shell opens the file for standard error
        // before that change of user, so the message is still captured.
        if (::geteuid() == 0) {
            // The folder is the user's to write in, the file is not.
            fs::permissions(dir_, fs::perms::all);
            shell.before = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        }
        left = {"out.png"};
        break;
    // Only standard output becomes a terminal; standard error still goes to the file that render()
    // reads.
    case Setting::onTerminal: shell.onTerminal = true; break;
    }
    const RenderRun run = render(args, shell);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    EXPECT_EQ(entries(), left);
    // A refused write must leave the old file's bytes as they were, not just its name: opening it
    // for writing could already have emptied it.
    if (!left.empty()) {
        EXPECT_EQ(contents(out()), kept);
    }
}

// Several cases sit just past a limit. 4294967296 is 2^32, 3000000000 would fit 32 bits unsigned
// but not signed, and 16384x4097 has both sides in range but 67125248 pixels, more than the
// 67108864 of 16384x4096. "0x10" is no hexadecimal number for --size but a width of 0. OUT.jpg is
// not replaced by the test's path, since that needs the whole argument to be OUT. The last
// function makes the test names, which must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Errors, RenderUsageTest,
    ::testing::Values(
        UsageCase{"FractionalRadius", {"--radius", "1.5", "--out", "OUT"}, "--radius: \"1.5\""},
        UsageCase{"EmptyGravity", {"--gravity", "", "--out", "OUT"}, "--gravity: \"\""},
        UsageCase{"DensityBeyond32Bits",
                  {"--density=4294967296", "--out", "OUT"},
                  "\"4294967296\" is out of range"},
        UsageCase{"RadiusBeyond32Bits", {"--radius", "3000000000", "--out", "OUT"},
                  "--radius: \"3000000000\" is out of range: the inputs hold -2147483648 to "
                  "2147483647, or 8 hexadecimal digits"},
        UsageCase{"HexadecimalOfNineDigits", {"--gravity", "$100000000", "--out", "OUT"},
                  "\"$100000000\" is out of range"},
        UsageCase{"HexadecimalMisspelt", {"--gravity", "$10g", "--out", "OUT"},
                  "\"$10g\" is not a whole number"},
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
TEST_F(RenderTest, ASamplesLevelThatIsNoneIsExit2NamingTheLevels)
{
    // Level names are matched exactly: X87 fails for its capital and avx although avx2 exists. The
    // assignment put before the command sets the variable for that one run.
    for (const std::string value : {"junk", "X87", "avx"}) {
        Shell shell;
        shell.before = "FIGURES_SAMPLES=" + value + " ";
        const RenderRun run = render({"--out", out()}, shell);
        EXPECT_EQ(run.exitCode, kExitUsage) << value;
        EXPECT_EQ(run.err, "figures-render: FIGURES_SAMPLES=\"" + value
                               + "\" is not a level: use x87, sse2, avx2 or avx512, or unset it "
                                 "for the best level of this processor\n");
        // A bad level has to be found before the picture is opened, or at least leave no file
        // behind.
        EXPECT_EQ(entries(), std::vector<std::string>());
    }
    Shell empty;
    empty.before = "FIGURES_SAMPLES= ";
    EXPECT_EQ(render({"--out", out()}, empty).exitCode, kExitDrawn);
}

TEST_F(RenderTest, VersionPrintsTheVersionAndSucceeds)
{
    const std::string printed = out("version.txt");
    EXPECT_EQ(render({"--version"}, withStdoutTo(printed)).exitCode, kExitDrawn);
    // The macro is a string literal joined to its neighbours at compile time, so the printed text
    // must be this one line and nothing more.
    EXPECT_EQ(contents(printed), "figures-render " FIGURES_VERSION "\n");
}

TEST_F(RenderTest, HelpPrintsUsageAndSucceeds)
{
    EXPECT_EQ(render({"--help"}).exitCode, kExitDrawn);
    // The first run's output goes to /dev/null, so the text is checked in kUsage itself; rfind
    // from position 0 tests whether it starts with these words.
    EXPECT_EQ(std::string(render::kUsage).rfind("Usage: figures-render", 0), 0u);
    // Every write to /dev/full fails as on a full disk. The renderer has to notice that its usage
    // text was lost and not exit with 0.
    const RenderRun full = render({"--help"}, withStdoutTo("/dev/full"));
    EXPECT_EQ(full.exitCode, kExitUsage);
    EXPECT_EQ(full.err, "figures-render: cannot write the usage: No space left on device\n");
}

// The option parser on its own: values are read by the inputs' integer rule.
TEST(RenderOptions, ReadsValuesByTheInputsRule)
{
    // The parser is called in this process, with no file written. The values mix the accepted
    // spellings: leading spaces, $, x and 0x for hexadecimal, a sign, and a value joined by "=".
    // $FFFFFFFF is taken as 32 bits and so reads as -1, and X10 is 16.
    const auto parsed = render::parseOptions(
        {"--radius", "  $5A", "--phase-x=-0x2", "--phase-y", "+3", "--degree", "X10", "--density",
         "-2147483648", "--gravity", "$FFFFFFFF", "--size", "64x32", "--out", "f.png"});
    // std::get throws when the variant holds something other than Options, so this has to stop the
    // test first.
    ASSERT_TRUE(std::holds_alternative<render::Options>(parsed));
    const auto& o = std::get<render::Options>(parsed);
    EXPECT_EQ(o.values, (figures::Parameters{90, -2, 3, 16, INT32_MIN, -1}));
    EXPECT_EQ(o.width, 64);
    EXPECT_EQ(o.height, 32);
    // No --draw was given, and the steps then hold the live figure alone; likewise threads is 0
    // below because --threads is absent.
    EXPECT_EQ(o.steps, std::vector<render::Step>{render::Step::live});
    EXPECT_EQ(o.out, "f.png");
    EXPECT_EQ(o.format, platform::PictureFormat::png);
    EXPECT_EQ(o.threads, 0u);

    // The thread count is read by the same integer rule, so $10 is 16.
    const auto threaded = render::parseOptions({"--threads", "$10", "--out", "f.png"});
    ASSERT_TRUE(std::holds_alternative<render::Options>(threaded));
    EXPECT_EQ(std::get<render::Options>(threaded).threads, 16u);
}

}  // namespace
}  // namespace render_tests
