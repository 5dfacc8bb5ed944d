// Films encoded and read back by their own libraries: exact frames, changed rectangles, delays.

#include "film_decode.h"
#include "platform/film.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::FilmFormat;

constexpr int kW = 40, kH = 30;

// A frame in the program's Color layout (0x00BBGGRR) and the same as 0x00RRGGBB.
struct TestFrame {
    std::vector<std::uint32_t> color;
    std::vector<std::uint32_t> rgb;
};

std::uint32_t toRgb(std::uint32_t bgr)
{
    return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

// Five frames: a few points, a small change, no change, a change at two far corners, and two
// points back to black (as after a Clear).
std::vector<TestFrame> frames()
{
    std::vector<TestFrame> out;
    std::vector<std::uint32_t> c(kW * kH, 0);
    auto take = [&] {
        TestFrame f{c, {}};
        for (std::uint32_t p : c)
            f.rgb.push_back(toRgb(p));
        out.push_back(f);
    };
    c[3 * kW + 4] = 0x0000FF;    // red
    c[20 * kW + 30] = 0xFFFFFF;  // white
    take();
    for (int y = 10; y < 13; ++y)
        for (int x = 5; x < 9; ++x)
            c[y * kW + x] = 0x00FFFF;  // yellow
    take();
    take();
    c[0] = 0xFF0000;
    c[kW * kH - 1] = 0x123456;
    take();
    c[3 * kW + 4] = 0;
    c[10 * kW + 5] = 0;
    take();
    return out;
}

std::string encode(FilmFormat format, const std::vector<TestFrame>& film, int delayMs,
                   QString* error = nullptr)
{
    auto encoder = platform::FilmEncoder::make(format, kW, kH, delayMs);
    for (const TestFrame& f : film) {
        const QString e = encoder->add({f.color.data(), kW, kH, kW, true});
        if (!e.isEmpty()) {
            if (error)
                *error = e;
            return {};
        }
    }
    QByteArray bytes;
    const QString e = encoder->finish(bytes);
    if (error)
        *error = e;
    return bytes.toStdString();
}

film_decode::Film decode(FilmFormat format, const std::string& bytes)
{
    switch (format) {
    case FilmFormat::gif: return film_decode::gif(bytes);
    case FilmFormat::apng: return film_decode::apng(bytes);
    case FilmFormat::webp: return film_decode::webp(bytes);
    }
    return {};
}

TEST(Film, EachFormatReadsBackToTheExactFramesAndDelays)
{
    const auto film = frames();
    for (const FilmFormat format : {FilmFormat::gif, FilmFormat::apng, FilmFormat::webp}) {
        SCOPED_TRACE(int(format));
        const film_decode::Film decoded = decode(format, encode(format, film, 250));
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.width, kW);
        EXPECT_EQ(decoded.height, kH);
        // libwebp merges a frame that changes nothing into the one before, its time added.
        std::vector<std::size_t> shown{0, 1, 2, 3, 4};
        std::vector<int> delays{250, 250, 250, 250, 250};
        if (format == FilmFormat::webp) {
            shown = {0, 1, 3, 4};
            delays = {250, 500, 250, 250};
        }
        ASSERT_EQ(decoded.frames.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(decoded.frames[i].pixels, film[shown[i]].rgb) << "frame " << i;
            EXPECT_EQ(decoded.frames[i].delayMs, delays[i]) << "frame " << i;
        }
    }
}

TEST(Film, GifAndApngStoreOnlyWhatChanged)
{
    struct Rect {
        int x, y, w, h;
        bool operator==(const Rect&) const = default;
    };
    // The whole first frame, the yellow block, a pixel for no change, the corners' span, the
    // two points gone black.
    const std::vector<Rect> expected{
        {0, 0, kW, kH}, {5, 10, 4, 3}, {0, 0, 1, 1}, {0, 0, kW, kH}, {4, 3, 2, 8}};
    for (const FilmFormat format : {FilmFormat::gif, FilmFormat::apng}) {
        const film_decode::Film decoded = decode(format, encode(format, frames(), 100));
        ASSERT_EQ(decoded.error, "");
        std::vector<Rect> stored;
        for (const auto& f : decoded.frames)
            stored.push_back({f.x, f.y, f.width, f.height});
        EXPECT_TRUE(stored == expected) << int(format);
    }
}

// The changed rectangle against every pixel compared: changes at the first and last columns and
// rows, alone in a row, and a top byte that differs where the colour is the same (no change).
TEST(Film, TheChangedRectangleBoundsEveryChangedColourAndNoOther)
{
    struct Change {
        int x, y;
        std::uint32_t xorBits;
    };
    const std::vector<std::vector<Change>> cases{
        {},
        {{0, 0, 1}},
        {{kW - 1, kH - 1, 0x800000}},
        {{kW - 1, 3, 2}, {0, 20, 0x10}},
        {{7, 5, 0xFF000000u}},
        {{7, 5, 0xFF000000u}, {9, 6, 0x01000100u}},
        {{12, 0, 0x40}, {12, kH - 1, 0x40}, {13, 8, 0xFF000000u}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::uint32_t> before(kW * kH);
        for (std::size_t p = 0; p < before.size(); ++p)
            before[p] = std::uint32_t(p * 2654435761u);
        std::vector<std::uint32_t> after = before;
        for (const Change& c : cases[i])
            after[std::size_t(c.y) * kW + std::size_t(c.x)] ^= c.xorBits;
        int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((after[std::size_t(y) * kW + std::size_t(x)] & 0xFFFFFF)
                    != (before[std::size_t(y) * kW + std::size_t(x)] & 0xFFFFFF)) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        const platform::PictureView frame{after.data(), kW, kH, kW, true};
        const platform::FilmRect r = platform::changedRect(frame, before);
        if (x1 < 0) {
            EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                      std::vector<int>({0, 0, 1, 1}))
                << "case " << i;
        } else {
            EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                      std::vector<int>({x0, y0, x1 - x0 + 1, y1 - y0 + 1}))
                << "case " << i;
        }
    }
}

TEST(Film, AGifHoldsAtMost256Colours)
{
    std::vector<std::uint32_t> many(kW * kH);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = std::uint32_t(i) * 7;  // 1200 colours
    std::vector<std::uint32_t> fits(many);
    for (auto& p : fits)
        p %= 256 * 7;  // 256 colours
    QString error;
    EXPECT_TRUE(encode(FilmFormat::gif, {{many, {}}}, 100, &error).empty());
    EXPECT_TRUE(error.contains("256 colours")) << error.toStdString();
    std::vector<std::uint32_t> rgb;
    for (std::uint32_t p : fits)
        rgb.push_back(toRgb(p));
    const auto decoded = decode(FilmFormat::gif, encode(FilmFormat::gif, {{fits, rgb}}, 100));
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_EQ(decoded.frames[0].pixels, rgb);
    // The other formats take any colours.
    for (const FilmFormat format : {FilmFormat::apng, FilmFormat::webp}) {
        std::vector<std::uint32_t> manyRgb;
        for (std::uint32_t p : many)
            manyRgb.push_back(toRgb(p));
        const auto film = decode(format, encode(format, {{many, manyRgb}}, 100));
        ASSERT_EQ(film.frames.size(), 1u);
        EXPECT_EQ(film.frames[0].pixels, manyRgb);
    }
}

TEST(Film, SuffixesAndDelays)
{
    EXPECT_EQ(platform::filmFormatFor("a/f.GIF"), FilmFormat::gif);
    EXPECT_EQ(platform::filmFormatFor("f.apng"), FilmFormat::apng);
    EXPECT_EQ(platform::filmFormatFor("f.webp"), FilmFormat::webp);
    for (const char* other : {"f.mp4", "f.png", "f", "gif", "f.gif.tmp"})
        EXPECT_EQ(platform::filmFormatFor(other), std::nullopt) << other;
    EXPECT_EQ(platform::frameDelay(4, 100), 40);
    EXPECT_EQ(platform::frameDelay(4, 1000), 20);  // 4 ms a frame is more than players show
    EXPECT_EQ(platform::frameDelay(1, 3), 333);
    EXPECT_EQ(platform::frameDelay(3600, 2), 1800000);  // the longest film, in two frames
}

// Frames longer than 65.535 s, the most a count of milliseconds in 16 bits gives, keep their
// length in each format; a GIF counts hundredths of a second in 16 bits and goes no further.
TEST(Film, LongFramesKeepTheirLength)
{
    const auto film = frames();
    struct Case {
        FilmFormat format;
        int delayMs, shownMs;
    };
    const Case cases[] = {
        {FilmFormat::apng, 65535, 65535},     {FilmFormat::apng, 100000, 100000},
        {FilmFormat::apng, 1800000, 1800000}, {FilmFormat::webp, 1800000, 1800000},
        {FilmFormat::gif, 655350, 655350},    {FilmFormat::gif, 1800000, 655350},
    };
    for (const Case& c : cases) {
        const film_decode::Film decoded = decode(c.format, encode(c.format, film, c.delayMs));
        ASSERT_EQ(decoded.error, "");
        ASSERT_FALSE(decoded.frames.empty());
        EXPECT_EQ(decoded.frames[0].delayMs, c.shownMs) << int(c.format) << " " << c.delayMs;
    }
    EXPECT_EQ(platform::longestFrameDelay(FilmFormat::gif), 655350);
    EXPECT_EQ(platform::longestFrameDelay(FilmFormat::apng), 3600000);
}

}  // namespace
