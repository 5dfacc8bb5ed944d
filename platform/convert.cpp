/*
 * Skips spaces and a sign, lets the prefix choose the hexadecimal or decimal loop, and gives up at
 * the first character that does not fit. strToIntDef runs the same parse and only replaces a
 * rejection, so both accept the same texts.
 */
#include "platform/convert.h"

namespace platform {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int32_t> tryStrToInt(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    const std::string_view rest = text.substr(pos);
    std::size_t digitsFrom = 0;
    bool hex = false;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        hex = true;
        digitsFrom = 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        digitsFrom = 2;
    }
    const std::string_view digits = rest.substr(digitsFrom);
    // Without this test a lone sign or a bare "$" would read as 0.
    if (digits.empty())
        return std::nullopt;

    if (hex) {
        std::uint32_t pattern = 0;
        int significant = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            // Leading zeros do not count, so "$00000000FF" is 255; a ninth significant digit is
            // rejected before the shift can drop bits.
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                return std::nullopt;
            pattern = pattern << 4 | static_cast<std::uint32_t>(d);
        }
        // Unsigned negation wraps: "-$1" becomes 0xFFFFFFFF, hence -1, and "-$80000000" keeps its
        // pattern.
        if (negative)
            pattern = 0u - pattern;
        return static_cast<std::int32_t>(pattern);
    }

    // Accumulate the magnitude in 64 bits; a magnitude past 2^31 can never come back into range.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Testing after every digit keeps magnitude far below the 64-bit limit, however long the
        // text.
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t strToIntDef(std::string_view text, std::int32_t fallback)
{
    return tryStrToInt(text).value_or(fallback);
}

}  // namespace platform
