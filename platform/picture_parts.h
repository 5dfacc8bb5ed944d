#pragma once
// What the picture writer's parts share: the PNG encoder, the raw formats and the safe file each
// live in a unit of their own (picture_png.cpp, picture_raw.cpp, picture_file.cpp) over these.
// Internal to the picture writer.

#include "platform/picture.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::picture_parts {

// Whether a new or replaced picture file goes first to an unnamed file where the file system has
// them (the default); off, to a named temporary file made as the picture is written, as on a file
// system without them.
void setUnnamedFiles(bool on);

// The system's message for errno value error.
QString systemMessage(int error);
// Row y of picture.
const std::uint32_t* rowOf(const PictureView& picture, int y);
// The threads a picture is made on at most (setPictureThreads()).
unsigned pictureThreads();
// What runs a picture's bands, or nullptr (setPictureRunner()).
PictureRunner pictureRunner();
// Writes size bytes from data, in as many calls as the device needs; the device's error, if any.
QString put(QIODevice& device, const char* data, qsizetype size);

// The shift of a pixel's first 8-bit sample in its 32-bit word: red first (PNG, PPM) or, with
// blueFirst, blue first (BMP).
inline int firstSampleShift(const PictureView& picture, bool blueFirst)
{
    return picture.redInLowByte != blueFirst ? 0 : 16;
}
// A pixel as three 8-bit samples at out, the first at firstShift (firstSampleShift()), then
// green, then the third; returns the end. The one conversion of pixels to bytes.
inline char* pixelBytes(std::uint32_t pixel, int firstShift, char* out)
{
    out[0] = char(pixel >> firstShift);
    out[1] = char(pixel >> 8);
    out[2] = char(pixel >> (16 - firstShift));
    return out + 3;
}

// The picture as a palette PNG when it can be one, an RGB PNG otherwise, made on up to threads
// threads, with the chunk of its recipe (picture_png.cpp).
QByteArray encodePng(const PictureView& picture, const QByteArray& recipe, unsigned threads);
// Binary PPM and 24-bit BMP files (picture_raw.cpp).
QString putPpm(QIODevice& device, const PictureView& picture);
QString putBmp(QIODevice& device, const PictureView& picture);

// Runs work(i) for every i below count, on up to threads threads at once counting the calling
// thread; once all have ended, the first failure of any is thrown again. The threads that cannot
// be had leave their share to those there are.
template <class Work>
void inParallel(unsigned count, unsigned threads, const Work& work)
{
    std::vector<std::exception_ptr> failures(count);
    if (const PictureRunner runner = pictureRunner(); runner && threads > 1 && count > 1) {
        runner(count, threads, [&](unsigned i) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        return;
    }
    std::atomic<unsigned> next{0};
    auto run = [&] {
        for (unsigned i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> started;
    started.reserve(count);  // so that only starting a thread can fail below
    try {
        for (unsigned t = 1; t < std::min(count, threads); ++t)
            started.emplace_back(run);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    run();
    for (std::thread& t : started)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

}  // namespace platform::picture_parts
