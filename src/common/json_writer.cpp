/*
 * Builds JSON text incrementally in m_text. Each value-writing method first calls before_value,
 * which decides whether a comma is needed from a stack of per-container "first element" flags
 * (pushed by begin_object/begin_array, popped by the end calls) and from m_after_key, set by key.
 * Strings copy runs of plain bytes at once and escape the rest. Floats print shortest digits in
 * positional or exponent form, and non-finite ones become null. Byte arrays become digit lists
 * built from a precomputed table, or, in Attached form, "[]" placeholders whose offsets and bytes
 * go to m_attached.
 */
#include "common/json_writer.h"

#include "common/text_format.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace reeltwine::json {

namespace {

// Bytes a string cannot copy as they are: quote, backslash, controls, and non-ASCII
// (checked as UTF-8).
constexpr auto needs_care = [] {
    // One table lookup per byte lets string() scan long runs of ordinary text cheaply.
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[static_cast<std::size_t>(byte)] = byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80;
    return table;
}();

// "ddd," for every byte value, so an array is written by copying four bytes per element.
struct ByteText {
    std::array<char, 4> text;
    std::uint8_t length; // digits and comma
};

// For example, 7 gives "7," (length 2), 42 gives "42," (length 3) and 255 gives "255," (length 4);
// unused slots stay '\0'.
constexpr auto byte_texts = [] {
    std::array<ByteText, 256> table{};
    for (int value = 0; value < 256; ++value) {
        ByteText& entry = table[static_cast<std::size_t>(value)];
        int length = 0;
        if (value >= 100)
            entry.text[static_cast<std::size_t>(length++)] = static_cast<char>('0' + value / 100);
        if (value >= 10)
            entry.text[static_cast<std::size_t>(length++)] = static_cast<char>('0' + value / 10 % 10);
        entry.text[static_cast<std::size_t>(length++)] = static_cast<char>('0' + value % 10);
        entry.text[static_cast<std::size_t>(length++)] = ',';
        entry.length = static_cast<std::uint8_t>(length);
    }
    return table;
}();

void append_escape(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: {
        constexpr char hex[] = "0123456789abcdef";
        char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
        out.append(escape, sizeof escape);
    }
    }
}

// The shape Rust's ryu crate prints (and so serde_json): positional while the point lies
// within `max_point` digits, otherwise an exponent.
void append_float(std::string& out, ShortestDecimal const& decimal, int max_point, int min_point)
{
    if (decimal.negative)
        out.push_back('-');
    std::string_view digits(decimal.digits, static_cast<std::size_t>(decimal.count));
    // The code treats point as the count of digits before the decimal point. With digits "15":
    // point 3 gives "150.0", point 1 gives "1.5", point -2 gives "0.0015", and point 20 gives
    // "1.5e19".
    int point = decimal.point;
    int trailing_zeros = point - decimal.count;
    // A whole number within max_point digits keeps ".0", so it still reads back as a float.
    if (trailing_zeros >= 0 && point <= max_point) {
        out.append(digits);
        out.append(static_cast<std::size_t>(trailing_zeros), '0');
        out.append(".0");
    } else if (point > 0 && point <= max_point) {
        out.append(digits.substr(0, static_cast<std::size_t>(point)));
        out.push_back('.');
        out.append(digits.substr(static_cast<std::size_t>(point)));
    } else if (point > min_point && point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits);
    } else {
        // Exponent form is one digit, then an optional fraction, then e(point-1).
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits.substr(1));
        }
        out.push_back('e');
        out.append(std::to_string(point - 1));
    }
}

template <class Integer>
void append_integer(std::string& out, Integer value)
{
    // 24 chars hold any 64-bit integer (at most 20 digits plus a sign), so to_chars cannot fail
    // here.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

} // namespace

void Writer::before_value()
{
    // The value completes a key:value pair, so the comma, if any, was already written before the
    // key.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // At top level there is no container and so no separator.
    if (m_first_in_container.empty())
        return;
    if (m_first_in_container.back())
        m_first_in_container.back() = false;
    else
        m_text.push_back(',');
}

void Writer::null()
{
    before_value();
    m_text.append("null");
}

void Writer::boolean(bool value)
{
    before_value();
    m_text.append(value ? "true" : "false");
}

void Writer::unsigned_integer(std::uint64_t value)
{
    before_value();
    append_integer(m_text, value);
}

void Writer::signed_integer(std::int64_t value)
{
    before_value();
    append_integer(m_text, value);
}

void Writer::float64(double value)
{
    before_value();
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        m_text.append("null");
        return;
    }
    // For doubles, 1e15 prints as "1000000000000000.0" (point 16), 1e16 as "1e16", 0.00001 as
    // "0.00001" (point -4), and 1e-6 as "1e-6" (point -5).
    append_float(m_text, shortest_decimal(value), 16, -5);
}

void Writer::float32(float value)
{
    before_value();
    if (!std::isfinite(value)) {
        m_text.append("null");
        return;
    }
    append_float(m_text, shortest_decimal(value), 13, -6);
}

void Writer::string(std::string_view utf8)
{
    before_value();
    m_text.reserve(m_text.size() + utf8.size() + 2);
    m_text.push_back('"');
    std::size_t offset = 0;
    while (offset < utf8.size()) {
        std::size_t run_end = offset;
        // Each run of bytes needing no care is appended in one call.
        while (run_end < utf8.size() && !needs_care[static_cast<unsigned char>(utf8[run_end])])
            ++run_end;
        m_text.append(utf8.substr(offset, run_end - offset));
        offset = run_end;
        if (offset == utf8.size())
            break;
        auto byte = static_cast<unsigned char>(utf8[offset]);
        if (byte < 0x80) {
            append_escape(m_text, byte);
            ++offset;
            continue;
        }
        // Non-ASCII bytes are checked as a UTF-8 sequence; valid ones are copied whole, and
        // invalid ones are replaced by a fixed three-byte sequence.
        Utf8Step step = utf8_step(utf8, offset);
        if (step.valid)
            m_text.append(utf8.substr(offset, step.length));
        else
            m_text.append("\xEF\xBF\xBD");
        offset += step.length;
    }
    m_text.push_back('"');
}

void Writer::byte_array(std::span<std::uint8_t const> bytes)
{
    before_value();
    if (m_byte_array_form == ByteArrayForm::Attached) {
        // The recorded offset is that of the '[' about to be written, so offsets rise in writing
        // order, as Document::parse requires.
        m_attached.push_back({m_text.size(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        m_text.append("[]");
        return;
    }
    // Handled apart because the closing step overwrites the last element's comma, which needs at
    // least one element.
    if (bytes.empty()) {
        m_text.append("[]");
        return;
    }
    std::size_t start = m_text.size();
    // Room for four bytes per element; the unused tail is cut off after.
    m_text.resize(start + 1 + bytes.size() * 4 + 1);
    char* cursor = m_text.data() + start;
    *cursor++ = '[';
    for (std::uint8_t byte : bytes) {
        ByteText const& entry = byte_texts[byte];
        std::memcpy(cursor, entry.text.data(), 4);
        cursor += entry.length;
    }
    cursor[-1] = ']'; // replaces the last comma
    m_text.resize(static_cast<std::size_t>(cursor - m_text.data()));
}

void Writer::begin_object()
{
    before_value();
    m_text.push_back('{');
    m_first_in_container.push_back(true);
}

void Writer::key(std::string_view name)
{
    // A key needs an open container and no key still waiting for its value.
    assert(!m_first_in_container.empty() && !m_after_key);
    string(name);
    m_text.push_back(':');
    m_after_key = true;
}

void Writer::end_object()
{
    // Closing while a key waits for its value would leave a dangling "key:".
    assert(!m_first_in_container.empty() && !m_after_key);
    m_first_in_container.pop_back();
    m_text.push_back('}');
}

void Writer::begin_array()
{
    before_value();
    m_text.push_back('[');
    m_first_in_container.push_back(true);
}

void Writer::end_array()
{
    assert(!m_first_in_container.empty());
    m_first_in_container.pop_back();
    m_text.push_back(']');
}

void Writer::raw_value(std::string_view json_text)
{
    // The text is appended as given; it gets only the separator logic.
    before_value();
    m_text.append(json_text);
}

} // namespace reeltwine::json
