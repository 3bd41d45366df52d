/*
 * Tests the JSON reader: exact error messages with line and column for text that RFC 8259 forbids,
 * acceptance at the edges of the grammar, nesting a million levels deep, how a number's kind
 * follows its spelling, the value accessors, member lookup, and scan_byte_array, which reads an
 * array of plain integers from 0 to 255 and stops at the first other element. Later suites move a
 * bad element or the array's end across every position of the reader's bulk blocks and compare the
 * scan with an element-by-element reference. The helpers either expect success or return the error
 * message, with "accepted" standing for success.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace reeltwine::json;

namespace {

// A parse error is reported through EXPECT, so the failing text shows up in the test output.
Document parsed(std::string text)
{
    auto document = Document::parse(std::move(text));
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message);
    return document.release_value();
}

std::string refusal(std::string text)
{
    auto document = Document::parse(std::move(text));
    return document ? "accepted" : document.error().message;
}

} // namespace

TEST(JsonReaderValidation, RefusesWhatRfc8259Forbids)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // Columns count bytes from 1 and mark where the reader stopped: "1 2" fails at column 3, the
    // second number, while EOF errors give the column of the last byte read, which is 0 for empty
    // text.
    std::vector<Case> const cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"NaN", "expected value at line 1 column 1"},
        {"-Infinity", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 1"},
        {"[-1.8e308]", "number out of range at line 1 column 2"},
        {"1" + std::string(400, '0'), "number out of range at line 1 column 1"},
        {"// note\n1", "expected value at line 1 column 1"},
        {"/* note */ 1", "expected value at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul!", "expected ident at line 1 column 4"},
        {"'a'", "expected value at line 1 column 1"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 2"},
        {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 2"},
        {"\"\\udc00\\ud800\"", "lone trailing surrogate in hex escape at line 1 column 2"},
        {"\"\\ud800\\u0041\"", "invalid surrogate pair in hex escape at line 1 column 8"},
        {"\"\xC0\xAF\"", "invalid UTF-8 at line 1 column 2"},         // overlong '/'
        {"\"\xE0\x80\xAF\"", "invalid UTF-8 at line 1 column 2"},     // overlong, three bytes
        {"\"\xED\xA0\x80\"", "invalid UTF-8 at line 1 column 2"},     // U+D800 encoded
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 at line 1 column 2"}, // beyond U+10FFFF
        {"\"\xF5\x80\x80\x80\"", "invalid UTF-8 at line 1 column 2"},
        {"\"a\x80\"", "invalid UTF-8 at line 1 column 3"},            // lone continuation
        {"\"\xE2\x82\"", "invalid UTF-8 at line 1 column 2"},         // truncated
        {"\"\xE2\x82", "invalid UTF-8 at line 1 column 2"},           // truncated at the end
        {"\xFF", "expected value at line 1 column 1"},
        {std::string("[\0]", 3), "expected value at line 1 column 2"},
    };
    for (auto const& [text, message] : cases)
        EXPECT_EQ(refusal(text), message) << "text: " << text;
}

TEST(JsonReaderValidation, AcceptsEdgesOfTheGrammar)
{
    // Repeated keys are accepted here; member lookup later takes the last one.
    std::vector<std::string> const texts = {
        "0", "-0", "0.0", "1E+2", "1e-2", "-1.5e0", " \t\r\n[ ] \n", "{}", "\"\"",
        "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\uFFFF\"",
        "\"\\ud83d\\ude00\"",                         // surrogate pair
        "\"\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9 \x7F\"", // 4, 3, 2 byte sequences and DEL
        "\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"",           // U+FFFF and U+10FFFF
        "1e-400",                                     // underflows to zero, still a number
        "{\"a\":[1,{\"b\":null}],\"a\":true}",
    };
    for (auto const& text : texts)
        EXPECT_EQ(refusal(text), "accepted") << "text: " << text;
}

TEST(JsonReaderValidation, AnyNestingDepthWithoutRecursion)
{
    constexpr std::size_t depth = 1'000'000;
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    Document document = parsed(deep);
    Value root = document.root();
    // raw() of the root covers the whole two-million-byte text, and the root holds exactly one
    // element, the next level down.
    EXPECT_EQ(root.raw().size(), deep.size());
    EXPECT_EQ(root.element_count(), 1u);

    // Left unclosed, the million brackets end at column 1000000, the last byte read.
    EXPECT_EQ(refusal(std::string(depth, '[')), "EOF while parsing a list at line 1 column 1000000");

    std::string objects;
    for (std::size_t level = 0; level < depth; ++level)
        objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    Document nested = parsed(objects);
    // The value of the outer "a" starts after the 5-byte prefix {"a": and ends before the root's
    // closing brace, so its raw text is 6 bytes shorter than the whole.
    EXPECT_EQ(nested.root().member("a")->raw().size(), objects.size() - 6);
}

TEST(JsonReaderNumbers, KindFollowsHowTheNumberIsWritten)
{
    struct Case {
        char const* text;
        Kind kind;
    };
    // A nonnegative integer that fits in 64 bits is Unsigned, a negative one that fits in 64 bits
    // is Signed, and anything else is Float: 2^64 and -2^63 - 1 overflow to Float, and -0 is Float
    // so its sign can be kept.
    Case const cases[] = {
        {"0", Kind::Unsigned},
        {"18446744073709551615", Kind::Unsigned},
        {"18446744073709551616", Kind::Float},
        {"100000000000000000000", Kind::Float},
        {"-1", Kind::Signed},
        {"-9223372036854775808", Kind::Signed},
        {"-9223372036854775809", Kind::Float},
        {"-0", Kind::Float},
        {"3.0", Kind::Float},
        {"1e2", Kind::Float},
        {"1E2", Kind::Float},
    };
    for (auto const& [text, kind] : cases) {
        Document document = parsed(text);
        EXPECT_EQ(document.root().kind(), kind) << text;
    }
}

TEST(JsonReaderNumbers, ValuesAtTheLimits)
{
    EXPECT_EQ(parsed("18446744073709551615").root().as_unsigned(), UINT64_MAX);
    EXPECT_EQ(parsed("-9223372036854775808").root().as_signed(), INT64_MIN);
    EXPECT_EQ(parsed("-42").root().as_signed(), -42);

    // The equality passes because -0.0 == 0.0, so the sign bit needs its own check.
    double negative_zero = parsed("-0").root().as_float();
    EXPECT_EQ(negative_zero, 0.0);
    EXPECT_TRUE(std::signbit(negative_zero));

    EXPECT_EQ(parsed("18446744073709551616").root().as_float(), 18446744073709551616.0);
    EXPECT_EQ(parsed("7").root().as_float(), 7.0);
    EXPECT_EQ(parsed("-7").root().as_float(), -7.0);
    EXPECT_EQ(parsed("0.1").root().as_float(), 0.1);
    EXPECT_EQ(parsed("1.7976931348623157e308").root().as_float(), 1.7976931348623157e308);
    EXPECT_EQ(parsed("5e-324").root().as_float(), 5e-324);
    // Underflow keeps the sign too: -1e-400 becomes -0.0.
    double underflow = parsed("-1e-400").root().as_float();
    EXPECT_EQ(underflow, 0.0);
    EXPECT_TRUE(std::signbit(underflow));
}

TEST(JsonReaderValues, LiteralsStringsAndRawText)
{
    Document document = parsed(R"( [true, false, null, "a\"b\\c\/\n\u00e9\ud83d\ude00", "plain", 12.5e1 ] )");
    std::vector<Value> elements = document.root().elements();
    ASSERT_EQ(elements.size(), 6u);
    EXPECT_TRUE(elements[0].as_boolean());
    EXPECT_FALSE(elements[1].as_boolean());
    EXPECT_TRUE(elements[2].is_null());
    EXPECT_EQ(elements[3].kind(), Kind::String);
    // as_string decodes the escapes into UTF-8, turning \/ into / and the surrogate pair into one
    // four-byte sequence.
    EXPECT_EQ(elements[3].as_string(), "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(elements[4].as_string(), "plain");
    // raw() gives the number as spelt, without rewriting 12.5e1.
    EXPECT_EQ(elements[5].raw(), "12.5e1");
    EXPECT_EQ(document.root().raw().front(), '[');
    EXPECT_EQ(document.root().raw().back(), ']');
    EXPECT_EQ(parsed("\"\\u0000\"").root().as_string(), std::string(1, '\0'));
}

TEST(JsonReaderObjects, MemberLookupAndOrder)
{
    Document document = parsed(R"({"a": 1, "b": {"a": 5, "c": "]}"}, "\u0061": 2, "": [], "d\"": 3})");
    Value root = document.root();

    // The last "a" wins; it is spelt with an escape, and the nested "a" does not count.
    ASSERT_TRUE(root.member("a").has_value());
    EXPECT_EQ(root.member("a")->as_unsigned(), 2u);
    EXPECT_EQ(root.member("b")->member("c")->as_string(), "]}");
    EXPECT_EQ(root.member("")->element_count(), 0u);
    EXPECT_EQ(root.member("d\"")->as_unsigned(), 3u);
    EXPECT_FALSE(root.member("c").has_value());
    EXPECT_FALSE(root.member("b")->member("a")->member("x").has_value()); // not an object

    std::vector<Member> members = root.members();
    std::vector<std::string> keys;
    for (auto const& member : members)
        keys.push_back(member.key);
    // members() keeps every key in text order, repeats included, even though member() returns only
    // the last "a".
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "", "d\""}));
    EXPECT_EQ(members[1].value.kind(), Kind::Object);
    EXPECT_TRUE(parsed("{ }").root().members().empty());

    // The document's own index of the root object answers the same.
    for (std::string key : {"a", "b", "", "d\"", "c", "\\u0061"}) {
        // root_member looks the key up in an index the document keeps for its root object; the
        // loop checks it against walking with member(), including the escaped spelling used as a
        // key, so both must agree on how keys compare.
        auto indexed = document.root_member(key);
        auto walked = root.member(key);
        ASSERT_EQ(indexed.has_value(), walked.has_value()) << key;
        if (indexed) {
            EXPECT_EQ(indexed->raw(), walked->raw()) << key;
        }
    }
    // Only a root that is an object has members in the index; a root that is an array or a string
    // finds nothing.
    EXPECT_FALSE(parsed(R"([{"a":1}])").root_member("a").has_value());
    EXPECT_FALSE(parsed(R"("a")").root_member("a").has_value());
}

TEST(JsonReaderArrays, ElementsSkipNestedContainersAndStrings)
{
    // Strings and nested containers are skipped as whole elements, so the brackets and commas
    // inside "]" and "[,]" do not split the array.
    Document document = parsed(R"([[1, [2]], {"x": [3, "]"]}, "[,]", 4])");
    Value root = document.root();
    EXPECT_EQ(root.element_count(), 4u);
    std::vector<Value> elements = root.elements();
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].raw(), "[1, [2]]");
    EXPECT_EQ(elements[1].raw(), R"({"x": [3, "]"]})");
    EXPECT_EQ(elements[2].as_string(), "[,]");
    EXPECT_EQ(elements[3].as_unsigned(), 4u);
    EXPECT_EQ(parsed("[ ]").root().element_count(), 0u);
}

TEST(JsonReaderByteArrays, ScansAllBytesWithAnySpacing)
{
    Document document = parsed("[0, 9,10 ,99,\n100,255\t]");
    ByteArrayScan scan = document.root().scan_byte_array();
    EXPECT_EQ(scan.bytes, (std::vector<std::uint8_t>{0, 9, 10, 99, 100, 255}));
    EXPECT_FALSE(scan.refused_element.has_value());

    ByteArrayScan empty = parsed("[ ]").root().scan_byte_array();
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_FALSE(empty.refused_element.has_value());
}

TEST(JsonReaderByteArrays, StopsAtTheFirstElementThatIsNotAByte)
{
    // Only plain decimal integers up to 255 count as bytes: -0, 1.0 and 1e2 stand for byte values
    // but are refused for their spelling, as are non-numbers, and the 7 read before stays in the
    // result.
    for (std::string element : {"256", "1000", "-1", "-0", "1.0", "0.5", "1e2", "2E0", "\"a\"", "null", "true", "[1]", "{}"}) {
        Document document = parsed("[7, " + element + ", 8]");
        ByteArrayScan scan = document.root().scan_byte_array();
        EXPECT_EQ(scan.bytes, std::vector<std::uint8_t>{7}) << element;
        ASSERT_TRUE(scan.refused_element.has_value()) << element;
        // raw() of the refused element is exactly its own text, with no comma or space around it.
        EXPECT_EQ(scan.refused_element->raw(), element);
    }
}

TEST(JsonReaderByteArrays, LargeArrayRoundTrip)
{
    std::vector<std::uint8_t> bytes(100'000);
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 7919 % 256);
    std::string text = "{\"filename\":\"a.mp4\",\"fileData\":[";
    for (std::size_t index = 0; index < bytes.size(); ++index)
        text += (index ? "," : "") + std::to_string(bytes[index]);
    text += "]}";
    Document document = parsed(text);
    auto data = document.root().member("fileData");
    ASSERT_TRUE(data.has_value());
    ByteArrayScan scan = data->scan_byte_array();
    EXPECT_EQ(scan.bytes, bytes);
    EXPECT_FALSE(scan.refused_element.has_value());
    EXPECT_EQ(document.root().member("filename")->as_string(), "a.mp4");
}

// Long arrays go through bulk paths over 16-byte blocks; a fault must be found wherever
// it falls relative to a block.
class JsonReaderLongArrays : public ::testing::TestWithParam<std::size_t> {
protected:
    // 64 elements of 1 to 3 digits, the `at`-th replaced by `element`, with `separator`
    // between elements.
    static std::string array_with(std::size_t at, std::string const& element, std::string const& separator = ",")
    {
        std::string text = "[";
        for (std::size_t index = 0; index < 64; ++index) {
            if (index)
                text += separator;
            // index * 37 % 256 gives widths of 1 to 3 digits: index 1 gives 37, index 7 gives 259
            // % 256 = 3.
            text += index == at ? element : std::to_string(index * 37 % 256);
        }
        return text + "]";
    }
};

TEST_P(JsonReaderLongArrays, ValidationFindsFaultsAnywhere)
{
    std::size_t at = GetParam();
    std::string leading_zero = array_with(at, "07");
    // The error points at the byte after the leading zero: for "07" starting at byte offset p,
    // that is column p + 2.
    EXPECT_EQ(refusal(leading_zero), "invalid number at line 1 column " + std::to_string(leading_zero.find("07") + 2));
    std::string empty_element = array_with(at, "");
    EXPECT_NE(refusal(empty_element), "accepted") << empty_element;
    std::string huge = array_with(at, "1" + std::string(400, '0'));
    // A number out of range is reported at its first byte, column offset + 1.
    EXPECT_EQ(refusal(huge), "number out of range at line 1 column " + std::to_string(huge.find("1" + std::string(400, '0')) + 1));
    std::string letter = array_with(at, "1x");
    EXPECT_NE(refusal(letter), "accepted") << letter;
    // A seven-digit element is valid JSON that is only not a byte, so validation must accept it.
    EXPECT_EQ(refusal(array_with(at, "1234567")), "accepted");
    EXPECT_EQ(refusal(array_with(at, "1", ", ")), "accepted");
    EXPECT_EQ(refusal(array_with(at, " 1 ")), "accepted");
}

TEST_P(JsonReaderLongArrays, ScanStopsExactlyAtTheRefusedElement)
{
    std::size_t at = GetParam();
    for (std::string element : {"256", "1000", "-1", "2.5", "0e0", "\"7\""}) {
        Document document = parsed(array_with(at, element));
        ByteArrayScan scan = document.root().scan_byte_array();
        // The scan stops at the replaced element, so it has read exactly `at` bytes, each equal to
        // its filler value.
        ASSERT_EQ(scan.bytes.size(), at) << element;
        for (std::size_t index = 0; index < at; ++index)
            ASSERT_EQ(scan.bytes[index], index * 37 % 256) << element;
        ASSERT_TRUE(scan.refused_element.has_value()) << element;
        EXPECT_EQ(scan.refused_element->raw(), element);
    }
}

TEST_P(JsonReaderLongArrays, ScanReadsEverySpacing)
{
    std::size_t at = GetParam();
    for (std::string separator : {",", ", ", " ,\n\t", ",\r\n"}) {
        // The element carries a space on each side, so spacing inside elements is read like
        // spacing around separators.
        Document document = parsed(array_with(at, " 255 ", separator));
        ByteArrayScan scan = document.root().scan_byte_array();
        ASSERT_EQ(scan.bytes.size(), 64u);
        EXPECT_FALSE(scan.refused_element.has_value());
        for (std::size_t index = 0; index < 64; ++index)
            ASSERT_EQ(scan.bytes[index], index == at ? 255 : index * 37 % 256) << "separator " << separator.size();
    }
}

// Positions 0 to 39 put the odd element at many different byte offsets relative to the block
// boundaries.
INSTANTIATE_TEST_SUITE_P(EveryPositionOfABlock, JsonReaderLongArrays, ::testing::Range<std::size_t>(0, 40));

// Hundreds of elements, so the bulk paths run over many 64-byte blocks and hand over to
// the element-by-element path at every offset within a block.
namespace {

std::string const& filler(std::size_t index)
{
    // Widths 1, 2, 3 in turn, so element starts fall on every offset of a block.
    static std::vector<std::string> const values = {"7", "42", "255", "0", "99", "100", "9", "10", "249"};
    return values[index % values.size()];
}

// The default `at` of SIZE_MAX matches no index, so every element is filler.
std::string long_array(std::size_t count, std::size_t at = SIZE_MAX, std::string const& element = "")
{
    std::string text = "[";
    for (std::size_t index = 0; index < count; ++index) {
        if (index)
            text += ',';
        text += index == at ? element : filler(index);
    }
    return text + "]";
}

// What a byte array scan must give, read element by element through the general accessors.
ByteArrayScan reference_scan(Value array)
{
    ByteArrayScan expected;
    for (Value const& element : array.elements()) {
        // An element counts as a byte only if its raw text is all decimal digits, it reads as
        // Unsigned and it is at most 255.
        bool plain = element.raw().find_first_not_of("0123456789") == std::string_view::npos;
        if (!plain || element.kind() != Kind::Unsigned || element.as_unsigned() > 255) {
            expected.refused_element = element;
            break;
        }
        expected.bytes.push_back(static_cast<std::uint8_t>(element.as_unsigned()));
    }
    return expected;
}

// Scans over a copy of the text in a buffer of exactly its size, so a sanitizer sees any
// read past the end.
void expect_scan_as_reference(std::string const& text, std::size_t array_offset, std::string const& context)
{
    Document document = parsed(text);
    std::vector<char> exact(text.begin(), text.end());
    // `document` only validates the text; the Value is built straight over the exact-size copy at
    // array_offset, and both the scan and the reference read through it.
    Value array(std::string_view(exact.data(), exact.size()), array_offset);
    ByteArrayScan scan = array.scan_byte_array();
    ByteArrayScan expected = reference_scan(array);
    ASSERT_EQ(scan.bytes, expected.bytes) << context;
    ASSERT_EQ(scan.refused_element.has_value(), expected.refused_element.has_value()) << context;
    if (expected.refused_element) {
        // Data pointers are compared, so the refused element must be the very same span of the
        // buffer and not just equal text.
        EXPECT_EQ(scan.refused_element->raw().data(), expected.refused_element->raw().data()) << context;
    }
}

} // namespace

TEST(JsonReaderLongRuns, ValidationFaultsAtEveryElement)
{
    constexpr std::size_t count = 300;
    struct Case {
        std::string element;
        std::string message; // before " at line 1 column N"; empty when accepted
        std::size_t column_offset; // from the element's first byte
    };
    std::vector<Case> const cases = {
        {"07", "invalid number", 1},
        {"00", "invalid number", 1},
        {"0", "", 0},
        {"", "expected value", 0},
        {"1x", "expected `,` or `]`", 1},
        {"-5", "", 0},
        {"2.5", "", 0},
        {"12345678901234567890", "", 0},  // beyond 64 bits, still in range
        {"1" + std::string(100, '0'), "", 0},
        {"1" + std::string(308, '0'), "", 0},
        {std::string(309, '9'), "number out of range", 0},
        {"1" + std::string(400, '0'), "number out of range", 0},
        {" 5 ", "", 0},
        {"\"a\"", "", 0},
    };
    for (auto const& [element, message, column_offset] : cases) {
        // element_start tracks where element `at` begins: the opening bracket takes byte 0, and
        // each filler adds its width plus one comma. The last element is never replaced.
        std::size_t element_start = 1;
        for (std::size_t at = 0; at + 1 < count; element_start += filler(at).size() + 1, ++at) {
            std::string expected = "accepted";
            if (!message.empty())
                expected = message + " at line 1 column " + std::to_string(element_start + column_offset + 1);
            ASSERT_EQ(refusal(long_array(count, at, element)), expected) << "element " << element << " at " << at;
        }
    }
}

TEST(JsonReaderLongRuns, TrailingCommaAfterAnyRun)
{
    for (std::size_t count = 1; count < 200; ++count) {
        for (std::string space : {"", " ", "\n"}) {
            std::string text = long_array(count);
            // A comma, with an optional space or newline, goes before the closing bracket; the
            // error points at that bracket, the last byte, with its column counted from the start
            // of its own line.
            text.insert(text.size() - 1, "," + space);
            std::size_t line_start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
            EXPECT_EQ(refusal(text), "trailing comma at line " + std::string(line_start ? "2" : "1") + " column "
                    + std::to_string(text.size() - line_start))
                << text;
        }
    }
}

TEST(JsonReaderLongRuns, ScanRefusesAtEveryElement)
{
    constexpr std::size_t count = 300;
    // 3-digit edges of 255, lengths past 3 digits, and other kinds.
    for (std::string element : {"256", "259", "260", "300", "355", "999", "1000", "2550", "-1", "1.0", "1e2", "\"1\"", "[1]", "null"}) {
        for (std::size_t at = 0; at < count; ++at)
            expect_scan_as_reference(long_array(count, at, element), 0, element + " at " + std::to_string(at));
    }
}

TEST(JsonReaderLongRuns, ScanEndsAtEveryOffsetOfABlock)
{
    // The array's end, and so its last whole block, moves one to three bytes at a time.
    for (std::size_t count = 100; count < 200; ++count) {
        // Counts from 100 to 199 move the array's end by each filler width in turn, first with the
        // array as the root and then as a member found at an offset.
        expect_scan_as_reference(long_array(count), 0, "root, " + std::to_string(count));
        std::string prefix = "{\"a\": 1, \"data\": ";
        expect_scan_as_reference(prefix + long_array(count) + "}", prefix.size(), "member, " + std::to_string(count));
    }
}

TEST(JsonReaderLongRuns, ScanMatchesElementByElementReading)
{
    std::mt19937 random(11);
    auto chance = [&](unsigned percent) { return random() % 100 < percent; };
    std::vector<std::string> const odd = {"256", "1000", "-3", "0.5", "7e1", "\"x\"", "true", "{}", "123456789012345678901"};
    std::vector<std::string> const spaces = {" ", "\n", "\r\n\t", "  "};
    for (int round = 0; round < 400; ++round) {
        std::size_t count = random() % 700;
        // Odd elements appear in every second round at 1 percent per element, and extra spaces in
        // every third round at 5 percent, so rounds with neither, either or both all occur.
        unsigned odd_percent = round % 2 ? 0 : 1;
        unsigned space_percent = round % 3 == 0 ? 5 : 0;
        std::string text = std::string(random() % 7, ' ') + "[";
        // array_offset points at the '[' that follows the random run of zero to six leading
        // spaces.
        std::size_t array_offset = text.size() - 1;
        for (std::size_t index = 0; index < count; ++index) {
            if (index)
                text += chance(space_percent) ? spaces[random() % spaces.size()] + "," : ",";
            if (chance(space_percent))
                text += spaces[random() % spaces.size()];
            text += chance(odd_percent) ? odd[random() % odd.size()] : std::to_string(random() % 256);
        }
        text += "]";
        expect_scan_as_reference(text, array_offset, "round " + std::to_string(round));
    }
}
