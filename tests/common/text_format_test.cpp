/*
 * Pins the exact text of number and string formatting. display_float writes shortest round-trip
 * digits and never uses an exponent. debug_float keeps a '.0' and switches to an exponent outside
 * a range. fixed_float rounds the exact binary value half to even. quoted wraps text in double
 * quotes with escapes, and log_text escapes only what could break a log line.
 */
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace reeltwine;

namespace {
constexpr double nan64 = std::numeric_limits<double>::quiet_NaN();
constexpr double inf64 = std::numeric_limits<double>::infinity();
} // namespace

TEST(DisplayFloat, ShortestDigitsWithoutExponent)
{
    struct Case {
        double value;
        char const* text;
    };
    Case const cases[] = {
        {5.0, "5"},
        {-0.0, "-0"},
        {0.0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e21, "1000000000000000000000"},
        {1.5e22, "15000000000000000000000"},
        {1e-7, "0.0000001"},
        {1.25e-10, "0.000000000125"},
        {123456.789, "123456.789"},
        {0.30000000000000004, "0.30000000000000004"},
        {nan64, "NaN"},
        {inf64, "inf"},
        {-inf64, "-inf"},
    };
    for (auto const& [value, text] : cases)
        EXPECT_EQ(display_float(value), text) << text;

    // The largest double is 17 significant digits followed by 292 zeros, so all 309 digits are
    // written instead of an exponent.
    std::string largest = display_float(std::numeric_limits<double>::max());
    EXPECT_EQ(largest, "17976931348623157" + std::string(292, '0'));
}

// The float overloads use the float's own shortest digits. The largest float gives its 8 digits,
// then zeros up to 39 digits.
TEST(DisplayFloat, Float32UsesItsOwnShortestDigits)
{
    EXPECT_EQ(display_float(0.1f), "0.1");
    EXPECT_EQ(display_float(16777216.0f), "16777216");
    EXPECT_EQ(display_float(3.4028235e38f), "340282350000000000000000000000000000000");
    EXPECT_EQ(display_float(1e-7f), "0.0000001");
    EXPECT_EQ(display_float(-0.0f), "-0");
}

// The cases set the plain range at 1e-4 up to just below 1e16. 9.9e-5 and 1e16 already take the
// exponent.
TEST(DebugFloat, KeepsAFractionAndSwitchesToExponentOutsideTheRange)
{
    struct Case {
        double value;
        char const* text;
    };
    Case const cases[] = {
        {5.0, "5.0"},
        {30.0, "30.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e-4, "0.0001"},
        {9.9e-5, "9.9e-5"},
        {1.5e-5, "1.5e-5"},
        {1e-7, "1e-7"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {-1.2345e20, "-1.2345e20"},
        {5e-324, "5e-324"},
        {nan64, "NaN"},
        {-inf64, "-inf"},
    };
    for (auto const& [value, text] : cases)
        EXPECT_EQ(debug_float(value), text) << text;
}

TEST(FixedFloat, ExactBinaryValueRoundedHalfToEven)
{
    struct Case {
        double value;
        int decimals;
        char const* text;
    };
    Case const cases[] = {
        {0.125, 2, "0.12"},  // exact tie: even
        {0.375, 2, "0.38"},  // exact tie: even
        {2.675, 2, "2.67"},  // just below 2.675 in binary
        {1.005, 2, "1.00"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {5.0, 0, "5"},
        {-0.0, 1, "-0.0"},
        {-0.001, 2, "-0.00"},
        {0.1, 20, "0.10000000000000000555"},
        {1e21, 1, "1000000000000000000000.0"},
        {29.97, 3, "29.970"},
        {nan64, 2, "NaN"},
        {-inf64, 2, "-inf"},
    };
    for (auto const& [value, decimals, text] : cases)
        EXPECT_EQ(fixed_float(value, decimals), text) << text;
}

TEST(Quoted, EscapesLikeRustDebugOfAStr)
{
    struct Case {
        std::string text;
        std::string quoted;
    };
    std::vector<Case> const cases = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"it's", R"("it's")"},
        {"a\\b", R"("a\\b")"},
        {"\t\r\n", R"("\t\r\n")"},
        {std::string("\0", 1), R"("\0")"},
        {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"},                          // U+0085, a C1 control
        {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},
        {"a\xFF" "b", R"("a\xffb")"},                         // invalid bytes shown as \xNN
        {"\xE2\x82", R"("\xe2\x82")"},
    };
    for (auto const& [text, quoted_text] : cases)
        EXPECT_EQ(reeltwine::quoted(text), quoted_text);
}

// Unlike quoted, log_text adds no quotes and leaves quotes and backslashes alone, so only line
// breaks, controls and invalid bytes change. An unescaped newline would start what looks like a
// separate log line, as the fourth case shows.
TEST(LogText, EscapesWhatCouldBreakTheLineAndKeepsEverythingElse)
{
    struct Case {
        std::string text;
        std::string logged;
    };
    std::vector<Case> const cases = {
        {"Holiday clip.mp4", "Holiday clip.mp4"},
        {"say \"hi\" to C:\\Videos\\a.mp4", "say \"hi\" to C:\\Videos\\a.mp4"}, // quotes and backslashes unchanged
        {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.mkv", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.mkv"},
        {"x\nUpload complete: 999 bytes written\n.mp4", R"(x\nUpload complete: 999 bytes written\n.mp4)"},
        {"a\r\tb", R"(a\r\tb)"},
        {std::string("a\0b", 3), R"(a\0b)"},
        {"\x1b[2J\x7f", R"(\u{1b}[2J\u{7f})"},
        {"next\xC2\x85line", R"(next\u{85}line)"}, // U+0085, a C1 control
        {"a\xFF\xE2\x82", R"(a\xff\xe2\x82)"},       // invalid bytes shown as \xNN
    };
    for (auto const& [text, logged] : cases)
        EXPECT_EQ(reeltwine::log_text(text), logged) << reeltwine::quoted(text);
}
