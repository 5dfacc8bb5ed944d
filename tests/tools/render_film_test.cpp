// figures-render --film: the films it writes, read back frame by frame, and the usage errors.

#include "film_decode.h"
#include "render_support.h"

#include <fstream>

namespace render_tests {
namespace {

// A picture's pixels as 0x00RRGGBB, row by row, or those of the literal canvas.
std::vector<std::uint32_t> rgbOf(const figures::MemorySurface& canvas)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const figures::Color c = canvas.pixel(x, y);
            // The canvas keeps red in the low byte (0x00BBGGRR), so red and blue change places and
            // green stays: pure red, 0x0000FF, comes out as 0xFF0000.
            out.push_back((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        }
    return out;
}

TEST_F(RenderTest, AFilmsFramesAreTheSweepAfterEachEighthOfItsCalls)
{
    // Radius 60 at Density 4: 960 calls, 120 more in each of 8 frames.
    const figures::Parameters values{60, 1, 1, 1, 4, 0};
    // The same sweep goes into each container and is held to the same frames; the trace names the
    // format that failed.
    for (const char* name : {"f.gif", "f.apng", "f.webp"}) {
        SCOPED_TRACE(name);
        const RenderRun run = render({"--size", "640x400", "--radius", "60", "--density", "4",
                                      "--draw", "normal", "--film", out(name), "--frames", "8"});
        ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
        const std::string bytes = contents(out(name));
        const film_decode::Film film = std::string(name) == "f.gif"    ? film_decode::gif(bytes)
                                       : std::string(name) == "f.apng" ? film_decode::apng(bytes)
                                                                       : film_decode::webp(bytes);
        // A film that did not decode, or has too few frames, has to stop the test, since the loop
        // below indexes frames[0] to frames[7].
        ASSERT_EQ(film.error, "");
        EXPECT_EQ(film.width, 640);
        EXPECT_EQ(film.height, 400);
        ASSERT_EQ(film.frames.size(), 8u);
        // k starts at 1 because a frame shows the sweep after its share of calls: the first holds
        // 120 calls, not an empty canvas, and the last all 960.
        for (std::uint64_t k = 1; k <= 8; ++k) {
            figures::MemorySurface expected(640, 400);
            figures::reference::sweepPrefixLiterally(figures::SweepVariant::normal, values, 120 * k,
                                                     0, expected);
            EXPECT_EQ(film.frames[k - 1].pixels, rgbOf(expected)) << "frame " << k;
            EXPECT_EQ(film.frames[k - 1].delayMs, 500) << "frame " << k;  // 4 s over 8 frames
        }
    }
}

// The picture is drawn first and its PNG replayed, so the film's steps come from the recipe the
// PNG carries. At 1.2 s over 6 frames each one lasts 200 ms.
TEST_F(RenderTest, AReplayedFilmEndsOnThePicture)
{
    const RenderRun drawn =
        render({"--size", "500x300", "--radius", "20", "--phase-x", "2", "--density", "5", "--draw",
                "view4", "--draw", "live", "--out", out("pic.png")});
    ASSERT_EQ(drawn.exitCode, kExitDrawn) << drawn.err;
    const RenderRun run = render(
        {"--replay", out("pic.png"), "--film", out("r.gif"), "--frames", "6", "--seconds", "1.2"});
    ASSERT_EQ(run.exitCode, kExitDrawn) << run.err;
    const film_decode::Film film = film_decode::gif(contents(out("r.gif")));
    ASSERT_EQ(film.error, "");
    ASSERT_EQ(film.frames.size(), 6u);
    EXPECT_EQ(film.frames[0].delayMs, 200);
    const QImage picture(QString::fromStdString(out("pic.png")));
    std::vector<std::uint32_t> pixels;
    // QImage::pixel gives 0xAARRGGBB; the mask drops the alpha so that the values compare with the
    // decoder's 0x00RRGGBB.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            pixels.push_back(picture.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(film.frames.back().pixels, pixels);
    // Without this, a film that showed the finished picture in every frame would pass.
    EXPECT_NE(film.frames.front().pixels, pixels);
}

TEST_F(RenderTest, AFilmEndsAtAStepsErrorWithExit3)
{
    const RenderRun run =
        render({"--size", "300x200", "--radius", "3", "--density", "3", "--phase-x", "0", "--draw",
                "view4", "--draw", "live", "--film", out("e.apng"), "--frames", "4"});
    // Bounds 3, 0: the sweep makes no call, the live figure fails at once: one frame, black.
    EXPECT_EQ(run.exitCode, kExitDrawingError);
    EXPECT_EQ(run.err, "Invalid floating point operation.\n");
    const film_decode::Film film = film_decode::apng(contents(out("e.apng")));
    ASSERT_EQ(film.error, "");
    ASSERT_EQ(film.frames.size(), 1u);
    // Black is 0 in either byte order, so the expected pixels need no rgbOf.
    EXPECT_EQ(film.frames[0].pixels, std::vector<std::uint32_t>(300 * 200, 0));
}

// On a terminal, the progress line is cleared before a step's error is told, not run into it.
TEST_F(RenderTest, AFilmsProgressLineIsClearedBeforeItsErrors)
{
    // A live figure stopped after 2 * 10^8 samples, seconds of drawing, then one that fails.
    const std::string recipe = out("slow.txt");
    // The temporary stream is closed at the end of the statement, so the recipe is complete before
    // the renderer starts.
    std::ofstream(recipe) << "Figures recipe 1\ncanvas 64 64\n"
                             "live 2147483647 1 1 1 1 0 stopped 0 200000000\n"
                             "live 90 0 1 1 16 0\n";
    const std::string film = out("slow.gif");
    RunOnTerminal run({"--replay", recipe, "--film", film, "--frames", "4", "--threads", "1"});
    ASSERT_TRUE(run.started());
    const int status = run.wait();
    // wait() has read all that the terminal still held, so the text is complete and the positions
    // found below stay valid.
    const std::string& shown = run.shown();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitDrawingError);
    const std::size_t error = shown.find("live 90 0 1 1 16 0: Invalid floating point operation.");
    ASSERT_NE(error, std::string::npos) << shown;
    ASSERT_NE(shown.find("film: frame"), std::string::npos) << shown;
    // A carriage return and the erase-to-end-of-line sequence must be the last four characters
    // before the message. The check above makes sure there was a progress line to clear.
    EXPECT_TRUE(shown.substr(0, error).ends_with("\r\033[K")) << shown.substr(error - 60);
    // No escape after the message means that no line was cleared again once the error was told.
    EXPECT_EQ(shown.find('\033', error), std::string::npos) << shown.substr(error);
}

TEST_F(RenderTest, FilmUsageErrorsWriteNothing)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case names the message that must tell its error. In the last, 3600 s over 2 frames is
    // 1800 s each, while a GIF delay is a 16-bit count of hundredths of a second, at most 65535.
    const Case cases[] = {
        {{"--film", out("f.mp4")}, "does not end in .gif, .apng or .webp"},
        {{"--film", out("f")}, "does not end in .gif, .apng or .webp"},
        {{"--film", out("f.gif"), "--frames", "0"}, "is not a number of frames from 1 to 10000"},
        {{"--film", out("f.gif"), "--seconds", "0"}, "is not a length above 0"},
        {{"--film", out("f.gif"), "--out", out("f.png")}, "do not go together"},
        {{"--film", out("f.gif"), "--frames", "2", "--seconds", "3600"},
         "a GIF shows a frame at most 655.35 s"},
    };
    for (const Case& c : cases) {
        const RenderRun run = render(c.args);
        EXPECT_EQ(run.exitCode, kExitUsage) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(entries().empty()) << c.message;
    }
}

}  // namespace
}  // namespace render_tests
