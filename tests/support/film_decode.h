/*
 * Each decoder takes a whole file as a string and returns a Film by value; a non-empty error marks
 * failure, and frames decoded before it may still be in the list. The GIF and APNG paths paint
 * every stored rectangle onto one running picture and copy that picture into the frame, while the
 * WebP path takes finished canvases from the library. The APNG path joins a frame's compressed
 * pieces, inflates them, undoes the row filters and only then paints. Frames must therefore be
 * handled in file order, as later ones build on earlier ones.
 */
#pragma once
// Films read back by their own libraries (giflib, libwebp's demuxer) and, for APNG, by a small
// reader of its chunks written here, into full frames of 0x00RRGGBB pixels.

#include <gif_lib.h>
#include <webp/demux.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace film_decode {

// The rectangle may be smaller than the film, but pixels has film width times film height entries,
// so it is indexed with the film's width. WebP frames report the whole canvas as their rectangle.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;  // the rectangle stored
    int delayMs = 0;
    std::vector<std::uint32_t> pixels;  // the whole frame as shown, row by row
};

struct Film {
    int width = 0, height = 0;
    std::vector<Frame> frames;
    std::string error;
};

// The input callback for giflib. UserData points to the string and the position read so far, which
// each call moves on.
inline int readBytes(GifFileType* gif, GifByteType* out, int size)
{
    auto* in = static_cast<std::pair<const std::string*, std::size_t>*>(gif->UserData);
    // Near the end fewer bytes are handed over than asked for: with 13 bytes, 10 of them read and
    // 8 wanted, n is 3. The position never passes the size, so the subtraction cannot wrap.
    const int n = int(std::min<std::size_t>(std::size_t(size), in->first->size() - in->second));
    std::memcpy(out, in->first->data() + in->second, std::size_t(n));
    in->second += std::size_t(n);
    return n;
}

inline Film gif(const std::string& bytes)
{
    Film film;
    // giflib keeps the address of this pair, so it has to outlive the handle.
    std::pair<const std::string*, std::size_t> in{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, &readBytes, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        film.error = "not a GIF";
        if (gif)
            DGifCloseFile(gif, &error);
        return film;
    }
    film.width = gif->SWidth;
    film.height = gif->SHeight;
    // Kept across images: what a smaller image does not cover stays as the earlier ones left it.
    std::vector<std::uint32_t> shown(std::size_t(film.width) * std::size_t(film.height), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        // An image's own colour table goes before the one shared by the file.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
                shown[std::size_t(d.Top + y) * std::size_t(film.width) + std::size_t(d.Left + x)] =
                    std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
            }
        // GIF counts delays in hundredths of a second, so 4 becomes 40 ms. The picture is copied,
        // since the next image paints on it.
        film.frames.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime * 10, shown});
    }
    DGifCloseFile(gif, &error);
    return film;
}

inline Film webp(const std::string& bytes)
{
    Film film;
    // This only points into bytes, which must stay alive while the decoder is in use.
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
        film.error = "not a WebP";
        WebPAnimDecoderDelete(decoder);
        return film;
    }
    film.width = int(info.canvas_width);
    film.height = int(info.canvas_height);
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        // The decoder owns this buffer and reuses it for the next frame, so the pixels are copied
        // out and it is not freed here.
        std::uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
            film.error = "a frame does not decode";
            break;
        }
        // The timestamp is when the frame ends, counted from the start: 40 and then 100 give
        // delays of 40 and 60 ms.
        Frame frame{0, 0, film.width, film.height, timestamp - before, {}};
        before = timestamp;
        for (int i = 0; i < film.width * film.height; ++i) {
            const std::uint8_t* p = rgba + 4 * i;
            frame.pixels.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
        film.frames.push_back(std::move(frame));
    }
    WebPAnimDecoderDelete(decoder);
    return film;
}

// Needs four bytes from at on. Going through uint8_t first keeps a byte above 127 from being
// sign-extended over the higher ones.
inline std::uint32_t bigEndian(const std::string& s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16
           | std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

// Undoes the five PNG row filters of rows of bpp bytes a pixel, in place.
inline bool unfilter(std::vector<std::uint8_t>& raw, int width, int height, std::size_t bpp)
{
    // Each row starts with its filter byte: two RGB pixels take 1 + 3 * 2 = 7 bytes.
    const std::size_t stride = 1 + bpp * std::size_t(width);
    if (raw.size() != stride * std::size_t(height))
        return false;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raw.data() + std::size_t(y) * stride;
        // Rows go top to bottom because the filters predict from restored bytes, and the row above
        // is already restored.
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 1; i < stride; ++i) {
            // The bytes to the left, above, and above left; those outside the picture count as 0.
            const int a = i > bpp ? row[i - bpp] : 0, b = up ? up[i] : 0,
                      c = up && i > bpp ? up[i - bpp] : 0;
            int add = 0;
            switch (row[0]) {
            case 0: break;
            case 1: add = a; break;
            case 2: add = b; break;
            case 3: add = (a + b) / 2; break;
            case 4: {
                // The neighbour nearest to a + b - c wins, ties going to a, then b. With a = 10, b
                // = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is added.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return false;
            }
            // The sum wraps at 256, as PNG filtering requires: 250 + 10 gives 4.
            row[i] = std::uint8_t(row[i] + add);
        }
    }
    return true;
}

// An APNG of colour type 2 (RGB) or 6 (RGBA), its frames left in place (no disposal), each
// written over what was there or, with blending, over the frame before: a pixel of alpha 0 keeps
// the colour shown, one of alpha 255 replaces it (any other, or alpha 0 unblended, is refused).
inline Film apng(const std::string& bytes)
{
    Film film;
    if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        film.error = "not a PNG";
        return film;
    }
    std::vector<std::uint32_t> shown;
    Frame frame;
    std::string data;
    std::uint32_t expectedSequence = 0;
    std::uint32_t announced = 0;
    std::size_t bpp = 3;
    bool blend = false;  // the frame's blend_op is OVER
    // Paints the frame whose data has been gathered. It runs when the next fcTL or IEND arrives,
    // since only then is the data known to be complete; with none gathered it does nothing.
    auto finishFrame = [&]() -> bool {
        if (data.empty())
            return true;
        const std::size_t stride = 1 + bpp * std::size_t(frame.width);
        std::vector<std::uint8_t> raw(stride * std::size_t(frame.height));
        // Holds the room available on the way in and the bytes written on the way out, so a stream
        // that inflates to too little is refused too.
        uLongf size = uLongf(raw.size());
        if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size())
                != Z_OK
            || size != raw.size() || !unfilter(raw, frame.width, frame.height, bpp))
            return false;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t* p = raw.data() + std::size_t(y) * stride + 1
                                        + bpp * std::size_t(x);
                // A transparent pixel shows what is behind it: the frame before, when blended,
                // and otherwise the player's background, which no exact frame may show.
                if (bpp == 4 && (p[3] != 0 || !blend) && p[3] != 255)
                    return false;
                if (bpp == 4 && p[3] == 0)
                    continue;
                shown[std::size_t(frame.y + y) * std::size_t(film.width)
                      + std::size_t(frame.x + x)] =
                    std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            }
        frame.pixels = shown;
        film.frames.push_back(frame);
        data.clear();
        return true;
    };
    // A chunk takes 12 bytes besides its body: length, type and CRC of 4 each.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = bigEndian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) {
            film.error = "a chunk runs past the end";
            return film;
        }
        const std::string body = bytes.substr(at + 8, length);
        // The CRC covers type and body but not the length, hence the start at at + 4 and the
        // length + 4.
        const uLong crc = crc32(crc32(0, nullptr, 0),
                                reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
        if (crc != bigEndian(bytes, at + 8 + length)) {
            film.error = "bad CRC in " + type;
            return film;
        }
        at += 12 + length;
        if (type == "IHDR") {
            film.width = int(bigEndian(body, 0));
            film.height = int(bigEndian(body, 4));
            if (body[8] != 8 || (body[9] != 2 && body[9] != 6)) {
                film.error = "not 8-bit RGB or RGBA";
                return film;
            }
            bpp = body[9] == 6 ? 4 : 3;
            shown.assign(std::size_t(film.width) * std::size_t(film.height), 0);
        } else if (type == "acTL") {
            announced = bigEndian(body, 0);
        } else if (type == "fcTL" || type == "IDAT" || type == "fdAT") {
            const bool control = type == "fcTL";
            // fcTL and fdAT share one count and IDAT has no number: fcTL 0, IDAT, fcTL 1, fdAT 2.
            // The test on IDAT comes first so that it does not advance the count.
            if (type != "IDAT" && bigEndian(body, 0) != expectedSequence++) {
                film.error = "sequence numbers out of order";
                return film;
            }
            if (control) {
                // Must come before the fields below are overwritten, as it still needs the
                // previous frame's rectangle and blending.
                if (!finishFrame()) {
                    film.error = "a frame does not inflate, or holds a pixel neither opaque nor blended";
                    return film;
                }
                frame.width = int(bigEndian(body, 4));
                frame.height = int(bigEndian(body, 8));
                frame.x = int(bigEndian(body, 12));
                frame.y = int(bigEndian(body, 16));
                const int num = std::uint8_t(body[20]) << 8 | std::uint8_t(body[21]);
                const int den = std::uint8_t(body[22]) << 8 | std::uint8_t(body[23]);
                // A denominator of 0 stands for 100, so 5/0 is 50 ms. The division rounds down:
                // 1/30 gives 33 ms.
                frame.delayMs = num * 1000 / (den == 0 ? 100 : den);
                if (body[24] != 0 || std::uint8_t(body[25]) > 1) {
                    film.error = "a frame is disposed of, or blended in an unknown way";
                    return film;
                }
                blend = body[25] == 1;
            } else {
                // The pieces form one zlib stream; fdAT's leading sequence number is not part of
                // it and is cut off.
                data += type == "IDAT" ? body : body.substr(4);
            }
        } else if (type == "IEND") {
            // No fcTL follows the last frame, so it is finished here, before the frames are
            // counted.
            if (!finishFrame())
                film.error = "a frame does not inflate, or holds a pixel neither opaque nor blended";
            if (film.frames.size() != announced)
                film.error = "acTL announces another number of frames";
            return film;
        }
    }
    film.error = "no IEND";
    return film;
}

}  // namespace film_decode
