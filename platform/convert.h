#pragma once
// The string-to-integer conversion that the inputs and the renderer read numbers with.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Reads text as a signed 32-bit integer: leading spaces, one optional sign, then decimal digits
// in -2147483648 ... 2147483647, or hexadecimal digits after "$", "x", "X", "0x" or "0X" (at
// most eight significant digits, taken as a 32-bit pattern; a sign negates the pattern).
// Anything else, trailing characters included, is rejected with nullopt.
std::optional<std::int32_t> tryStrToInt(std::string_view text);

// Whether text is written as such a number but lies beyond what 32 bits hold (decimal digits past
// the range, more than eight significant hexadecimal digits): a text tryStrToInt rejects for its
// size, not its spelling.
bool isOutOfRange(std::string_view text);

// As tryStrToInt, but a rejected text reads as fallback.
std::int32_t strToIntDef(std::string_view text, std::int32_t fallback);

}  // namespace platform
