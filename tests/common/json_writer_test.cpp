/*
 * Checks the JSON writer's text output. It writes doubles and floats in the shortest digits that
 * read back exactly, ending in '.0' or switching to an exponent, and writes non-finite numbers as
 * null. Strings are escaped only where JSON requires it, with ill-formed UTF-8 replaced. Commas
 * and colons go between nested values, and byte arrays come out as arrays of decimal numbers. The
 * round-trip tests parse the writer's output with Document::parse, so they pass only while the
 * writer and the reader agree.
 */
#include "common/json_reader.h"
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using reeltwine::json::Document;
using reeltwine::json::Writer;

namespace {

// Each helper uses a fresh Writer, so the taken text holds just one value with nothing placed
// before it.
std::string written_float64(double value)
{
    Writer writer;
    writer.float64(value);
    return writer.take();
}

std::string written_float32(float value)
{
    Writer writer;
    writer.float32(value);
    return writer.take();
}

std::string written_string(std::string_view text)
{
    Writer writer;
    writer.string(text);
    return writer.take();
}

} // namespace

// The cases pin where the form changes. Plain digits with '.0' reach 1234567890123456.0 and the
// exponent starts at 1e16. Small values stay plain down to 0.00001, and 1e-6 already takes the
// exponent. NaN and both infinities write null because JSON has no token for them.
TEST(JsonWriterFloats, Float64AsSerdeJsonPrintsIt)
{
    struct Case {
        double value;
        char const* text;
    };
    Case const cases[] = {
        {5.0, "5.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {12.34, "12.34"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e21, "1e21"},
        {1.234e33, "1.234e33"},
        {123456.789, "123456.789"},
        {0.001234, "0.001234"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (auto const& [value, text] : cases)
        EXPECT_EQ(written_float64(value), text) << text;
}

// Floats get their own digits and cutoffs. 0.1f prints as 0.1, not as the longer double value of
// that float. The exponent starts at 1e13 instead of 1e16, while small values stay plain down to
// 0.000001.
TEST(JsonWriterFloats, Float32UsesItsOwnShortestDigitsAndLimits)
{
    struct Case {
        float value;
        char const* text;
    };
    Case const cases[] = {
        {0.1f, "0.1"},
        {30.0f, "30.0"},
        {-0.0f, "-0.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {1.5e13f, "1.5e13"},
        {1e-5f, "0.00001"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (auto const& [value, text] : cases)
        EXPECT_EQ(written_float32(value), text) << text;
}

// Random 64-bit patterns cover every sign and exponent, and the fixed seed keeps a failure
// repeatable. NaN and infinity patterns are skipped because they write null. Comparing with memcmp
// instead of == tells -0.0 from 0.0.
TEST(JsonWriterFloats, ReadsBackToTheSameBits)
{
    std::mt19937_64 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        std::string text = written_float64(value);
        auto document = Document::parse(text);
        ASSERT_TRUE(document.has_value()) << text;
        double read = document->root().as_float();
        EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0) << text;
    }
}

TEST(JsonWriterStrings, EscapesOnlyWhatJsonRequires)
{
    struct Case {
        std::string text;
        std::string json;
    };
    std::vector<Case> const cases = {
        {"", R"("")"},
        {"a\"b\\c/", R"("a\"b\\c/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        // Each maximal ill-formed part becomes one U+FFFD.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xE2\x82(", "\"\xEF\xBF\xBD(\""},
        {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (auto const& [text, json] : cases)
        EXPECT_EQ(written_string(text), json);
}

TEST(JsonWriterStrings, ReadBackUnchanged)
{
    std::string text = "line\nquote\" tab\t \x01 \xC3\xA9 \xF0\x9F\x98\x80 back\\slash";
    auto document = Document::parse(written_string(text));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->root().as_string(), text);
}

// The writer places commas and colons itself from its nesting state, so the calls only mark keys,
// values and bracket ends. The uint64 maximum and the int64 minimum must print in full. raw_value
// is spliced in as given, and a key is escaped like a string value.
TEST(JsonWriterStructure, PlacesCommasAndColons)
{
    Writer writer;
    writer.begin_object();
    writer.key("a");
    writer.unsigned_integer(18446744073709551615u);
    writer.key("b");
    writer.begin_array();
    writer.signed_integer(INT64_MIN);
    writer.boolean(true);
    writer.null();
    writer.begin_array();
    writer.end_array();
    writer.raw_value(R"({"x":1})");
    writer.end_array();
    writer.key("c\n");
    writer.begin_object();
    writer.end_object();
    writer.key("d");
    writer.boolean(false);
    writer.end_object();
    EXPECT_EQ(writer.text(), R"({"a":18446744073709551615,"b":[-9223372036854775808,true,null,[],{"x":1}],"c\n":{},"d":false})");
}

// Each byte_array call writes one array value, so the writer still puts commas between consecutive
// arrays. The data covers one-, two- and three-digit bytes and an empty array.
TEST(JsonWriterByteArrays, WritesDigitsBetweenOtherValues)
{
    Writer writer;
    writer.begin_array();
    writer.byte_array(std::vector<std::uint8_t>{0, 9, 10, 99, 100, 255});
    writer.byte_array({});
    writer.byte_array(std::vector<std::uint8_t>{7});
    writer.end_array();
    EXPECT_EQ(writer.text(), "[[0,9,10,99,100,255],[],[7]]");
}

// 30,000 random bytes are read back through scan_byte_array. An empty refused_element shows that
// every entry was accepted as a byte.
TEST(JsonWriterByteArrays, LargeArrayReadsBack)
{
    std::vector<std::uint8_t> bytes(30'000);
    std::mt19937 random(7);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    Writer writer;
    writer.begin_object();
    writer.key("fileData");
    writer.byte_array(bytes);
    writer.end_object();
    auto document = Document::parse(writer.take());
    ASSERT_TRUE(document.has_value());
    auto scan = document->root().member("fileData")->scan_byte_array();
    EXPECT_EQ(scan.bytes, bytes);
    EXPECT_FALSE(scan.refused_element.has_value());
}
