#include "common/unicode_case.h"
#include "common/unicode_case_table.h"

#include <gtest/gtest.h>

#include <string>

namespace reeltwine {
namespace {

std::string utf8(char32_t code_point)
{
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

std::string hex(std::string const& text)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char byte : text) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
        out += ' ';
    }
    return out;
}

// Where the two differ the failure names the input's bytes; past a few the run stops,
// one broken table row would otherwise print thousands.
class TableAgainstIcu : public ::testing::Test {
protected:
    void compare(std::string const& text)
    {
        auto lower = lowercase_by_table(text);
        auto upper = uppercase_by_table(text);
        auto icu_lower = unicode_lowercase(text);
        auto icu_upper = unicode_uppercase(text);
        if (lower != icu_lower) {
            ADD_FAILURE() << "lower-casing " << hex(text) << ": " << hex(lower) << "!= ICU's " << hex(icu_lower);
            ++m_faults;
        }
        if (upper != icu_upper) {
            ADD_FAILURE() << "upper-casing " << hex(text) << ": " << hex(upper) << "!= ICU's " << hex(icu_upper);
            ++m_faults;
        }
    }
    bool too_many_faults() const { return m_faults > 20; }

private:
    int m_faults = 0;
};

bool is_surrogate(char32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

TEST_F(TableAgainstIcu, EveryCodePointMapsAlike)
{
    for (char32_t code_point = 0; code_point <= 0x10FFFF && !too_many_faults(); ++code_point) {
        if (!is_surrogate(code_point))
            compare(utf8(code_point));
    }
}

// A capital sigma is final when a cased letter comes before it and none after it,
// case-ignorable characters skipped: with every code point before, between and after,
// this reads both properties of every code point.
TEST_F(TableAgainstIcu, EveryCodePointAsASigmaNeighbour)
{
    std::string const sigma = "\u03A3";
    for (char32_t code_point = 0; code_point <= 0x10FFFF && !too_many_faults(); ++code_point) {
        if (is_surrogate(code_point))
            continue;
        auto character = utf8(code_point);
        compare(character + sigma);            // cased before?
        compare("A" + character + sigma);      // skipped before?
        compare("A" + sigma + character + "b"); // skipped after?
        compare("A" + sigma + character);       // cased after?
    }
}

TEST_F(TableAgainstIcu, IllFormedBytesAlike)
{
    std::string const cases[] = {
        "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xC2\x41", "\xE0\x80\x80", "\xE0\xA0", "\xED\xA0\x80",
        "\xED\xBF\xBF", "\xEF\xBF", "\xF0\x80\x80\x80", "\xF0\x90\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80", "\xFE", "\xFF",
    };
    for (auto const& bytes : cases) {
        compare(bytes);
        compare("A" + bytes + "\u03A3");
        compare("A\u03A3" + bytes);
        compare("A\u03A3" + bytes + "b");
        compare("\u0130" + bytes + "\u00DF\u03A3" + bytes);
    }
}

} // namespace
} // namespace reeltwine
