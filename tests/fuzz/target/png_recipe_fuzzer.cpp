// libFuzzer's entry: any bytes, as a PNG after its signature, go to the reader of its recipe
// chunk, which must find a text within its limit, none, or an error that says why.

#include "platform/picture.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr qsizetype kMaxText = 1 << 16;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (size >= 8 && std::memcmp(data, platform::kPngSignature, 8) == 0)
        buffer.seek(8);
    const platform::PngRecipe read = platform::readPngRecipe(buffer, kMaxText);
    switch (read.status) {
    case platform::PngRecipe::Status::found:
        if (read.text.size() > kMaxText)
            std::abort();
        break;
    case platform::PngRecipe::Status::none:
        if (!read.text.isEmpty())
            std::abort();
        break;
    case platform::PngRecipe::Status::error:
        if (read.error.isEmpty() || !read.text.isEmpty())
            std::abort();
        break;
    }
    return 0;
}
