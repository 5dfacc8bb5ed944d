#pragma once
// Films: a drawing's frames as an animated GIF, APNG or lossless WebP, each frame exact and
// stored as the rectangle that changed since the one before.

#include "platform/picture.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

enum class FilmFormat { gif, apng, webp };

// The format a file name's suffix asks for (case-insensitive .gif, .apng, .webp), or none.
std::optional<FilmFormat> filmFormatFor(const QString& fileName);

// The time a frame shows, in milliseconds: seconds shared out over frames, at least 20 ms.
int frameDelay(double seconds, std::uint32_t frames);
// The longest a frame of the format shows, in milliseconds: a GIF counts hundredths of a second
// in 16 bits (655.35 s); the others hold the longest film's one frame, 3600 s.
int longestFrameDelay(FilmFormat format);

// Encodes frames of one size, in order, into the film's bytes in memory.
class FilmEncoder {
public:
    static std::unique_ptr<FilmEncoder> make(FilmFormat format, int width, int height, int delayMs);
    virtual ~FilmEncoder() = default;

    // Adds the next frame, the size of the film; empty or the error (a GIF beyond 256 colours).
    virtual QString add(const PictureView& frame) = 0;
    // The film's bytes once every frame is added; empty or the error.
    virtual QString finish(QByteArray& out) = 0;
};

// The rectangle of pixels in which two frames of a size differ (a 1x1 at the origin when they
// are the same), and whether the frame is the first.
struct FilmRect {
    int x = 0, y = 0, width = 0, height = 0;
};
FilmRect changedRect(const PictureView& frame, const std::vector<std::uint32_t>& previous);

}  // namespace platform
