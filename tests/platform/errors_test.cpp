/*
 * Checks the exception classes' fixed messages and their place in the hierarchy, then the rule by
 * which withFullStop ends a message for display. The second part is a table of messages with the
 * text expected for each.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Errors, FloatingPointErrorsCarryThePlatformsMessagesAndAreMathErrors)
{
    const EInvalidOp invalid;
    const EZeroDivide zero;
    const EOverflow overflow;
    EXPECT_STREQ(invalid.what(), "Invalid floating point operation");
    EXPECT_STREQ(zero.what(), "Floating point division by zero");
    EXPECT_STREQ(overflow.what(), "Floating point overflow");
    // A dynamic_cast of a pointer gives null when the object is not of that class, so a non-null
    // result proves the base class.
    EXPECT_NE(dynamic_cast<const EMathError*>(&invalid), nullptr);
    EXPECT_NE(dynamic_cast<const EMathError*>(&zero), nullptr);
    // Integer division by zero is a different class from the floating-point one.
    const Exception& intZero = EDivByZero();
    // The const reference keeps the temporary alive to the end of the test, and the cast looks at
    // its real class, not at Exception.
    EXPECT_EQ(dynamic_cast<const EMathError*>(&intZero), nullptr);
    EXPECT_STREQ(intZero.what(), "Division by zero");
}

struct StopCase {
    const char* name;
    const char* message;
    const char* shown;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class FullStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(FullStopTest, AddsAStopUnlessTheLastCharacterSortsAtOrBelowIt)
{
    EXPECT_EQ(withFullStop(GetParam().message), GetParam().shown);
}

// The full stop is character 0x2E. Space, '!', ')' and '-' have lower codes and stay as they are,
// while '/' (0x2F), '0' (0x30) and '~' (0x7E) lie above it and get a stop. An empty message stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, FullStopTest,
    ::testing::Values(StopCase{"Sentence", "Floating point division by zero",
                               "Floating point division by zero."},
                      StopCase{"Empty", "", ""}, StopCase{"FullStop", "Done.", "Done."},
                      StopCase{"Exclamation", "Why!", "Why!"},
                      StopCase{"Parenthesis", "(see above)", "(see above)"},
                      StopCase{"Space", "trailing ", "trailing "}, StopCase{"Hyphen", "a-", "a-"},
                      StopCase{"Slash", "1/2", "1/2."}, StopCase{"Digit", "x0", "x0."},
                      StopCase{"Tilde", "ends~", "ends~."}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform
