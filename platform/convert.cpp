/*
 * A single scanner, readInt, sorts a text into three outcomes, and the public functions differ
 * only in which outcome they look at. tryStrToInt passes the value on for a whole number alone,
 * isOutOfRange drops the value and asks only about size, and strToIntDef goes through tryStrToInt,
 * so all three keep to the same spelling rules.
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

namespace {

enum class Read { whole, misspelt, outOfRange };

// Reads text by tryStrToInt's rule: the value, or why there is none.
Read readInt(std::string_view text, std::int32_t& value)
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
    // Empty text, a lone sign and a bare prefix such as "0x" all end here.
    if (digits.empty())
        return Read::misspelt;
    // Every digit is looked at, so that a misspelt text is told from one that is only too large.
    bool beyond = false;
    if (hex) {
        std::uint32_t pattern = 0;
        int significant = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return Read::misspelt;
            // Leading zeros do not count: "$00000000FF" has two significant digits and reads as
            // 255.
            if (significant > 0 || d != 0)
                ++significant;
            beyond = beyond || significant > 8;
            pattern = pattern << 4 | static_cast<std::uint32_t>(d);
        }
        // Unsigned negation wraps: "-$1" becomes 0xFFFFFFFF, read as -1, and "-$FFFFFFFF" becomes
        // 1.
        if (negative)
            pattern = 0u - pattern;
        value = static_cast<std::int32_t>(pattern);
        return beyond ? Read::outOfRange : Read::whole;
    }
    // Accumulate the magnitude in 64 bits; a magnitude past 2^31 can never come back into range.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return Read::misspelt;
        // Growth stops at the first magnitude past the limit, so no length of text can overflow
        // the 64 bits, while the loop still checks the remaining characters.
        if (!beyond)
            magnitude = magnitude * 10 + (c - '0');
        beyond = beyond || magnitude > limit;
    }
    // Negated while still 64 bits wide, so "-2147483648" fits; after outOfRange the value is
    // meaningless.
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return beyond ? Read::outOfRange : Read::whole;
}

}  // namespace

std::optional<std::int32_t> tryStrToInt(std::string_view text)
{
    std::int32_t value = 0;
    if (readInt(text, value) != Read::whole)
        return std::nullopt;
    return value;
}

bool isOutOfRange(std::string_view text)
{
    std::int32_t value = 0;
    return readInt(text, value) == Read::outOfRange;
}

std::int32_t strToIntDef(std::string_view text, std::int32_t fallback)
{
    return tryStrToInt(text).value_or(fallback);
}

}  // namespace platform
