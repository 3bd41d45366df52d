#include "common/unicode_case.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

// The mapping of this system's build (ICU, or the generated tables where ICU is missing).
TEST(UnicodeCase, FullMappingsWithFinalSigmaAndIllFormedBytesKept)
{
    struct Case {
        std::string text, lower, upper;
    };
    Case const cases[] = {
        {"", "", ""},
        {"Mp4", "mp4", "MP4"},
        {"m\u212Av", "mkv", "M\u212AV"},                   // KELVIN SIGN lower-cases to k and stays itself upper-cased
        {"stra\u00DFe", "stra\u00DFe", "STRASSE"},          // one character upper-cases to two
        {"\u0130", "i\u0307", "\u0130"},                     // İ lower-cases to i and a combining dot
        {"\u0390", "\u0390", "\u0399\u0308\u0301"},          // three code points from one
        {"\uFB03", "\uFB03", "FFI"},                         // a ligature
        {"\u01C5", "\u01C6", "\u01C4"},                      // a title-case digraph
        {"\U00010400", "\U00010428", "\U00010400"},          // Deseret, four bytes a character
        {"\u1E9E", "\u00DF", "\u1E9E"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"}, // word-final sigma
        {"\u03A3", "\u03C3", "\u03A3"},                      // alone: not final
        {"\u03A3A", "\u03C3a", "\u03A3A"},                   // at the start of a word
        {"A\u03A3B", "a\u03C3b", "A\u03A3B"},                // inside a word
        {"A\u03A3 B", "a\u03C2 b", "A\u03A3 B"},             // before a blank
        {"A'\u03A3", "a'\u03C2", "A'\u03A3"},                // a case-ignorable apostrophe before it is skipped
        {"A\u03A3'", "a\u03C2'", "A\u03A3'"},                // and after it
        {"A\u03A3'B", "a\u03C3'b", "A\u03A3'B"},             // a letter after the apostrophe: not final
        {"1\u03A3", "1\u03C3", "1\u03A3"},                   // a digit is not cased
        {"\xFF" "Ab\xC3", "\xFF" "ab\xC3", "\xFF" "AB\xC3"}, // ill-formed bytes are kept
        {"A\xED\xA0\x80Z", "a\xED\xA0\x80z", "A\xED\xA0\x80Z"}, // an encoded surrogate too
        {"A\xFF\u03A3", "a\xFF\u03C3", "A\xFF\u03A3"},       // and end a sigma's context
        {std::string("A\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (auto const& [text, lower, upper] : cases) {
        EXPECT_EQ(unicode_lowercase(text), lower) << text;
        EXPECT_EQ(unicode_uppercase(text), upper) << text;
    }
}

} // namespace
} // namespace reeltwine
