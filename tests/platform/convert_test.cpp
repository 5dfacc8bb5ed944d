/*
 * Checks the conversion of text to a signed 32-bit integer against a table that pairs each text
 * with its value, or with nothing where it must be rejected. One parameterised test puts each row
 * to both the optional and the defaulting conversion, so the two must agree. A separate test
 * covers the query that tells a number too large from a misspelt one.
 */
#include "platform/convert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

struct ConvertCase {
    std::string text;
    std::optional<std::int32_t> value;  // nullopt: rejected
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConvertCase. The quotes make outer spaces visible, as in "12 ".
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, ReadsOrRejects)
{
    EXPECT_EQ(tryStrToInt(GetParam().text), GetParam().value);
    // With 0 as the default, "0" and a rejected text look alike here; only the check above tells
    // them apart.
    EXPECT_EQ(strToIntDef(GetParam().text, 0), GetParam().value.value_or(0));
}

const std::optional<std::int32_t> kRejected;

// Decimals must fit the signed range, but hex digits may fill all 32 bits and wrap: "$FFFFFFFF" is
// -1, and a minus then negates it to 1. Leading zeros don't count towards the size. Leading spaces
// are skipped, while a tab or a trailing space rejects the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertTest,
    ::testing::Values(
        // accepted                                  rejected
        ConvertCase{"90", 90},                       ConvertCase{"", kRejected},
        ConvertCase{"0", 0},                         ConvertCase{"-", kRejected},
        ConvertCase{"+7", 7},                        ConvertCase{"+", kRejected},
        ConvertCase{"-90", -90},                     ConvertCase{"--1", kRejected},
        ConvertCase{"   12", 12},                    ConvertCase{"12 ", kRejected},
        ConvertCase{"  -3", -3},                     ConvertCase{"- 3", kRejected},
        ConvertCase{"007", 7},                       ConvertCase{"\t5", kRejected},
        ConvertCase{"2147483647", 2147483647},       ConvertCase{"2147483648", kRejected},
        ConvertCase{"-2147483648", INT32_MIN},       ConvertCase{"-2147483649", kRejected},
        ConvertCase{"0002147483647", INT32_MAX},     ConvertCase{"4294967296", kRejected},
        ConvertCase{"$FF", 255},                     ConvertCase{"1.5", kRejected},
        ConvertCase{"$ff", 255},                     ConvertCase{"1,5", kRejected},
        ConvertCase{"x10", 16},                      ConvertCase{"12a", kRejected},
        ConvertCase{"X10", 16},                      ConvertCase{"$", kRejected},
        ConvertCase{"0x1F", 31},                     ConvertCase{"0x", kRejected},
        ConvertCase{"0XaB", 171},                    ConvertCase{"$G", kRejected},
        ConvertCase{"$FFFFFFFF", -1},                ConvertCase{"$100000000", kRejected},
        ConvertCase{"$80000000", INT32_MIN},         ConvertCase{"0x123456789", kRejected},
        ConvertCase{"$00000000FF", 255},             ConvertCase{"$ 1", kRejected},
        ConvertCase{"-$1", -1},                      ConvertCase{"$-1", kRejected},
        ConvertCase{"-$FFFFFFFF", 1},                ConvertCase{"0$1", kRejected},
        ConvertCase{"-0x80000000", INT32_MIN},       ConvertCase{"1e3", kRejected},
        ConvertCase{" +0x7FFFFFFF", INT32_MAX},      ConvertCase{"٣", kRejected}));

// A rejected text is out of range when only its size is wrong, not its spelling.
TEST(Convert, TellsATextTooLargeFromAMisspeltOne)
{
    // The twenty nines exceed 64 bits too, so a wider accumulator alone would not do.
    for (const char* text : {"2147483648", "-2147483649", "4294967296", " +99999999999999999999",
                             "$100000000", "0x123456789", "-$1FFFFFFFF"})
        EXPECT_TRUE(isOutOfRange(text)) << text;
    // Accepted texts also give false. Spelling outranks size: "2147483648x" must be read past the
    // overflow to its last character.
    for (const char* text : {"90", "2147483647", "$FFFFFFFF", "$00000000FF", "", "-", "1.5",
                             "12a", "$G", "2147483648x", "$100000000G", "99999999999 "})
        EXPECT_FALSE(isOutOfRange(text)) << text;
}

}  // namespace
}  // namespace platform
