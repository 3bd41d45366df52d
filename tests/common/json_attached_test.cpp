/*
 * Tests attached byte arrays: byte buffers passed next to the JSON text, each tied to the offset
 * of an empty "[]" in that text, which the reader then reads as if their bytes had been written
 * there as numbers. Checks cover reaching them through members and elements, refusing offsets that
 * do not point at an empty array, that are out of order or that lie beyond the text, and a round
 * trip through Writer in its number form and its attached form.
 */
#include "common/json_reader.h"
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace reeltwine::json;

namespace {

std::vector<std::uint8_t> const edge_bytes{0x00, 0xff, 0x00, 0x7f, 0x80, 0xff};

// The offset of the n-th "[]" of `text` (counting from 0).
std::size_t empty_array_at(std::string const& text, int n)
{
    // Each further search starts one past the last hit; a "[]" inside a string value is counted
    // too, which is why the first test skips occurrence 2.
    std::size_t offset = text.find("[]");
    while (n-- > 0)
        offset = text.find("[]", offset + 1);
    return offset;
}

} // namespace

TEST(AttachedByteArrays, StandForTheirEmptyArraysWhereverTheValueIsRead)
{
    std::string text = R"({"a":[],"b":{"c":[["x"],[]]},"d":"[]","e":[1,2],"f":[]})";
    // Occurrence 0 is the array of "a", 1 is the empty inner list of "c" (given an empty buffer),
    // and 3 is the array of "f"; occurrence 2 lies inside the string of "d" and gets nothing.
    AttachedByteArrays attached{{empty_array_at(text, 0), edge_bytes},
                                {empty_array_at(text, 1), {}},
                                {empty_array_at(text, 3), {7, 8, 9}}};
    auto document = Document::parse(text, attached);
    ASSERT_TRUE(document.has_value()) << document.error().message;

    auto a = document->root_member("a");
    EXPECT_EQ(a->kind(), Kind::Array);
    EXPECT_EQ(a->scan_byte_array().bytes, edge_bytes);
    // The element count follows the attached bytes, not the empty brackets in the text.
    EXPECT_EQ(a->element_count(), edge_bytes.size());
    // Reached through members and elements, as record fields are.
    auto nested = document->root().member("b")->member("c")->elements();
    EXPECT_TRUE(nested.at(1).scan_byte_array().bytes.empty());
    EXPECT_FALSE(nested.at(1).scan_byte_array().refused_element.has_value());
    // The last member is "f", so this reaches the third buffer by walking members instead of by
    // key.
    EXPECT_EQ(document->root().members().back().value.scan_byte_array().bytes, (std::vector<std::uint8_t>{7, 8, 9}));
    // Values the arrays do not stand for read as written.
    EXPECT_EQ(document->root_member("d")->as_string(), "[]");
    EXPECT_EQ(document->root_member("e")->scan_byte_array().bytes, (std::vector<std::uint8_t>{1, 2}));
}

TEST(AttachedByteArrays, ArePlacedOnlyAtEmptyArraysOfTheText)
{
    std::string const text = R"({"s":"a \" [] b","n":[1],"e":[],"f":[]})";
    std::size_t const in_string = text.find("[]");
    std::size_t const numbers = text.find("[1]");
    std::size_t const e = text.find("[]", in_string + 1);
    std::size_t const f = text.rfind("[]");
    struct Case {
        std::vector<std::size_t> offsets;
        std::string refusal; // empty: accepted
    };
    std::vector<Case> const cases = {
        {{e, f}, ""},
        {{in_string}, "attached byte array 0 at offset " + std::to_string(in_string) + " does not stand at an empty array"},
        {{numbers}, "does not stand at an empty array"},
        {{e + 1}, "does not stand at an empty array"},
        {{0}, "does not stand at an empty array"},
        {{f, e}, "attached byte array 1 at offset " + std::to_string(e) + " is out of order"},
        {{e, e}, "is out of order"},
        {{text.size() + 5}, "lies beyond the text"},
    };
    for (auto const& one : cases) {
        AttachedByteArrays attached;
        for (auto offset : one.offsets)
            attached.push_back({offset, {1}});
        auto document = Document::parse(text, attached);
        if (one.refusal.empty()) {
            EXPECT_TRUE(document.has_value()) << document.error().message;
            continue;
        }
        ASSERT_FALSE(document.has_value()) << one.refusal;
        EXPECT_NE(document.error().message.find(one.refusal), std::string::npos) << document.error().message;
    }
}

TEST(AttachedByteArrays, WrittenAttachedTheyReadBackAsWrittenAsNumbers)
{
    auto write = [](Writer& writer) {
        writer.begin_object();
        writer.key("frames");
        writer.begin_array();
        writer.byte_array(edge_bytes);
        writer.byte_array({});
        writer.end_array();
        writer.key("name");
        writer.string("[]");
        writer.key("tail");
        writer.byte_array(std::vector<std::uint8_t>{255});
        writer.end_object();
    };
    Writer numbers;
    write(numbers);
    Writer attached_form(Writer::ByteArrayForm::Attached);
    write(attached_form);
    std::string const text = attached_form.take();
    // In attached form each byte array is written as "[]" and its bytes go to take_attached in
    // writing order, the order parse expects; the string "[]" is not among them, so there are
    // three buffers.
    EXPECT_EQ(text, R"({"frames":[[],[]],"name":"[]","tail":[]})");
    auto attached = attached_form.take_attached();
    ASSERT_EQ(attached.size(), 3u);

    auto with_numbers = Document::parse(numbers.take());
    auto with_attached = Document::parse(text, attached);
    ASSERT_TRUE(with_numbers.has_value() && with_attached.has_value());
    auto bytes_of = [](Document const& document) {
        std::vector<std::vector<std::uint8_t>> all;
        for (auto const& frame : document.root_member("frames")->elements())
            all.push_back(frame.scan_byte_array().bytes);
        all.push_back(document.root_member("tail")->scan_byte_array().bytes);
        return all;
    };
    EXPECT_EQ(bytes_of(*with_attached), bytes_of(*with_numbers));
    EXPECT_EQ(bytes_of(*with_attached).front(), edge_bytes);
}
