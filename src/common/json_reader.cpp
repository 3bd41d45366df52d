#include "common/json_reader.h"

#include "common/text_format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <endian.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <utility>

namespace reeltwine::json {

namespace {

using Byte = unsigned char;

constexpr bool is_whitespace(Byte byte) { return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t'; }
constexpr bool is_digit(Byte byte) { return static_cast<unsigned>(byte - '0') < 10; }

constexpr int hex_value(Byte byte)
{
    if (is_digit(byte))
        return byte - '0';
    Byte lower = byte | 0x20;
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

template <class Predicate>
constexpr std::array<bool, 256> byte_table(Predicate predicate)
{
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[static_cast<std::size_t>(byte)] = predicate(byte);
    return table;
}

// Bytes that end a plain run inside a string.
constexpr auto ends_plain_run = byte_table([](int b) { return b < 0x20 || b == '"' || b == '\\' || b >= 0x80; });
// Bytes that matter while skipping over a validated container.
constexpr auto container_marker = byte_table([](int b) { return b == '"' || b == '[' || b == ']' || b == '{' || b == '}'; });

// A plain integer of one to three digits at `cursor`, which must have four readable
// bytes. Decoded without data-dependent branches (SWAR on four bytes): element widths in
// byte arrays vary at random, and mispredicted digit loops would dominate the time.
struct SmallInteger {
    unsigned value;
    unsigned length;
    bool plain; // 1-3 digits, no leading zero
};

inline SmallInteger small_integer(Byte const* cursor)
{
    std::uint32_t word;
    std::memcpy(&word, cursor, sizeof word);
    word = le32toh(word);
    std::uint32_t digits = word ^ 0x30303030u;
    // High bit of each byte set where the byte is not a digit.
    std::uint32_t not_digit = (((digits & 0x7F7F7F7Fu) + 0x76767676u) | digits) & 0x80808080u;
    unsigned length = not_digit == 0 ? 4 : static_cast<unsigned>(__builtin_ctz(not_digit)) / 8;
    bool plain = length >= 1 && length <= 3 && !((word & 0xFF) == '0' && length > 1);
    // Move the digits to the top bytes, then combine pairs: 4 digits into one value.
    std::uint32_t aligned = digits << ((32 - 8 * length) & 31);
    if (length == 0)
        aligned = 0;
    aligned = (aligned * 10 + (aligned >> 8)) & 0x00FF00FFu;
    aligned = (aligned * 100 + (aligned >> 16)) & 0x0000FFFFu;
    return {aligned, length, plain};
}

// Value of 1 to 3 digits at `cursor` (four readable bytes), without branches.
inline unsigned known_length_integer(Byte const* cursor, unsigned length)
{
    std::uint32_t word;
    std::memcpy(&word, cursor, sizeof word);
    std::uint32_t digits = le32toh(word) ^ 0x30303030u;
    std::uint32_t aligned = digits << (32 - 8 * length);
    aligned = (aligned * 10 + (aligned >> 8)) & 0x00FF00FFu;
    return (aligned * 100 + (aligned >> 16)) & 0x0000FFFFu;
}

#ifdef __SSE2__
// Where the commas, digits and zeros are among 16 bytes at `cursor`.
struct BlockMasks {
    unsigned commas;
    unsigned digits;
    unsigned zeros;
};

inline BlockMasks block_masks(Byte const* cursor)
{
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(cursor));
    __m128i offset = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
    __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    return {
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')))),
        static_cast<unsigned>(_mm_movemask_epi8(is_digit)),
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('0')))),
    };
}

// Bytes of a block, up to and with its last comma, that hold only "digits," elements
// without leading zeros; 0 when the block does not start that way.
inline unsigned plain_elements_length(BlockMasks const& masks)
{
    if (masks.commas == 0)
        return 0;
    unsigned last_comma = 31 - static_cast<unsigned>(__builtin_clz(masks.commas));
    unsigned region = (2u << last_comma) - 1;
    unsigned starts = ((masks.commas << 1) | 1) & region;
    bool plain = ((masks.commas | masks.digits) & region) == region && (starts & masks.commas) == 0
        && (starts & masks.zeros & (masks.digits >> 1)) == 0;
    return plain ? last_comma + 1 : 0;
}
#endif

// ---- Validation ----------------------------------------------------------------------

// Overflow or underflow of a number std::from_chars refused: with the first significant
// digit at 10^(magnitude-1), a magnitude above zero means the value is at least 1.
bool number_overflows(Byte const* begin, Byte const* end)
{
    Byte const* cursor = begin;
    if (*cursor == '-')
        ++cursor;
    std::int64_t magnitude = 0;
    bool significant_seen = false;
    for (; cursor != end && is_digit(*cursor); ++cursor) {
        significant_seen = significant_seen || *cursor != '0';
        if (significant_seen)
            ++magnitude;
    }
    if (cursor != end && *cursor == '.') {
        for (++cursor; cursor != end && is_digit(*cursor); ++cursor) {
            if (significant_seen)
                break;
            if (*cursor != '0')
                significant_seen = true;
            else
                --magnitude;
        }
        while (cursor != end && is_digit(*cursor))
            ++cursor;
    }
    if (cursor != end && (*cursor | 0x20) == 'e') {
        ++cursor;
        bool negative = *cursor == '-';
        if (*cursor == '-' || *cursor == '+')
            ++cursor;
        std::int64_t exponent = 0;
        for (; cursor != end && is_digit(*cursor); ++cursor)
            exponent = std::min<std::int64_t>(exponent * 10 + (*cursor - '0'), std::int64_t{1} << 40);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

// One pass over the text with an explicit stack of open containers, so nesting depth
// costs heap bytes, never stack frames.
class Validator {
public:
    explicit Validator(std::string_view text)
        : m_begin(reinterpret_cast<Byte const*>(text.data()))
        , m_cursor(m_begin)
        , m_end(m_begin + text.size())
    {
    }

    bool run();
    Error error() const;
    std::vector<Document::MemberOffsets> take_root_members() { return std::move(m_root_members); }

private:
    bool fail(Byte const* at, char const* what)
    {
        m_error_at = at;
        m_error_what = what;
        return false;
    }
    bool fail_at_end(char const* what) { return fail(m_end, what); }

    void skip_whitespace()
    {
        while (m_cursor != m_end && is_whitespace(*m_cursor))
            ++m_cursor;
    }

    bool string();
    bool escape();
    bool hex_escape(unsigned& code_unit);
    bool number();
    bool literal(std::string_view word);
    bool key_and_colon();
    bool close_or_continue(bool& value_expected);
    void plain_integer_run();

    Byte const* m_begin;
    Byte const* m_cursor;
    Byte const* m_end;
    std::string m_open; // '[' or '{' per open container
    Byte const* m_error_at = nullptr;
    char const* m_error_what = "";
    std::vector<Document::MemberOffsets> m_root_members;
};

bool Validator::run()
{
    skip_whitespace();
    for (;;) {
        // A value starts here.
        if (m_cursor == m_end)
            return fail_at_end("EOF while parsing a value");
        switch (*m_cursor) {
        case '[':
            m_open.push_back('[');
            ++m_cursor;
            skip_whitespace();
            if (m_cursor == m_end)
                return fail_at_end("EOF while parsing a list");
            if (*m_cursor == ']') {
                ++m_cursor;
                m_open.pop_back();
                break;
            }
            continue;
        case '{':
            m_open.push_back('{');
            ++m_cursor;
            skip_whitespace();
            if (m_cursor != m_end && *m_cursor == '}') {
                ++m_cursor;
                m_open.pop_back();
                break;
            }
            if (!key_and_colon())
                return false;
            continue;
        case '"':
            if (!string())
                return false;
            break;
        case 't':
            if (!literal("true"))
                return false;
            break;
        case 'f':
            if (!literal("false"))
                return false;
            break;
        case 'n':
            if (!literal("null"))
                return false;
            break;
        default:
            if (*m_cursor != '-' && !is_digit(*m_cursor))
                return fail(m_cursor, "expected value");
            if (!number())
                return false;
        }
        bool value_expected = false;
        if (!close_or_continue(value_expected))
            return false;
        if (!value_expected)
            return true;
    }
}

// After a value: closes finished containers, then either stops at the end of the text or
// moves past a comma (and the next key) to where the next value starts.
bool Validator::close_or_continue(bool& value_expected)
{
    for (;;) {
        skip_whitespace();
        if (m_open.empty()) {
            if (m_cursor != m_end)
                return fail(m_cursor, "trailing characters");
            return true;
        }
        bool in_array = m_open.back() == '[';
        if (m_cursor == m_end)
            return fail_at_end(in_array ? "EOF while parsing a list" : "EOF while parsing an object");
        Byte next = *m_cursor;
        if (next == ',') {
            ++m_cursor;
            skip_whitespace();
            if (in_array) {
                if (m_cursor != m_end && *m_cursor == ']')
                    return fail(m_cursor, "trailing comma");
                plain_integer_run();
            } else if (!key_and_colon()) {
                return false;
            }
            value_expected = true;
            return true;
        }
        if (next != (in_array ? ']' : '}'))
            return fail(m_cursor, in_array ? "expected `,` or `]`" : "expected `,` or `}`");
        ++m_cursor;
        m_open.pop_back();
    }
}

// Inside an array: passes over elements like "12," in bulk, leaving the cursor at the
// first element that needs the general path (the last one, or anything not plain).
void Validator::plain_integer_run()
{
#ifdef __SSE2__
    // Sixteen bytes per step, checked by masks alone.
    while (m_end - m_cursor >= 16) {
        unsigned length = plain_elements_length(block_masks(m_cursor));
        if (length == 0)
            break;
        m_cursor += length;
    }
    skip_whitespace();
#endif
    while (m_end - m_cursor >= 8) {
        SmallInteger number = small_integer(m_cursor);
        if (!number.plain || m_cursor[number.length] != ',')
            return;
        m_cursor += number.length + 1;
        skip_whitespace();
    }
}

bool Validator::key_and_colon()
{
    if (m_cursor == m_end)
        return fail_at_end("EOF while parsing an object");
    if (*m_cursor == '}')
        return fail(m_cursor, "trailing comma");
    if (*m_cursor != '"')
        return fail(m_cursor, "key must be a string");
    Byte const* key = m_cursor;
    if (!string())
        return false;
    skip_whitespace();
    if (m_cursor == m_end)
        return fail_at_end("EOF while parsing an object");
    if (*m_cursor != ':')
        return fail(m_cursor, "expected `:`");
    ++m_cursor;
    skip_whitespace();
    if (m_open.size() == 1)
        m_root_members.push_back({static_cast<std::size_t>(key - m_begin), static_cast<std::size_t>(m_cursor - m_begin)});
    return true;
}

bool Validator::string()
{
    ++m_cursor; // opening quote
    for (;;) {
        while (m_cursor != m_end && !ends_plain_run[*m_cursor])
            ++m_cursor;
        if (m_cursor == m_end)
            return fail_at_end("EOF while parsing a string");
        Byte byte = *m_cursor;
        if (byte == '"') {
            ++m_cursor;
            return true;
        }
        if (byte == '\\') {
            if (!escape())
                return false;
            continue;
        }
        if (byte < 0x20)
            return fail(m_cursor, "control character (\\u0000-\\u001F) found while parsing a string");
        std::string_view text(reinterpret_cast<char const*>(m_begin), static_cast<std::size_t>(m_end - m_begin));
        Utf8Step step = utf8_step(text, static_cast<std::size_t>(m_cursor - m_begin));
        if (!step.valid)
            return fail(m_cursor, "invalid UTF-8");
        m_cursor += step.length;
    }
}

bool Validator::escape()
{
    Byte const* start = m_cursor;
    ++m_cursor; // backslash
    if (m_cursor == m_end)
        return fail_at_end("EOF while parsing a string");
    switch (*m_cursor) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++m_cursor;
        return true;
    case 'u':
        break;
    default:
        return fail(m_cursor, "invalid escape");
    }
    unsigned unit = 0;
    if (!hex_escape(unit))
        return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return fail(start, "lone trailing surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF)
        return true;
    Byte const* second = m_cursor;
    if (m_end - m_cursor < 2 || m_cursor[0] != '\\' || m_cursor[1] != 'u')
        return fail(start, "lone leading surrogate in hex escape");
    ++m_cursor;
    unsigned low = 0;
    if (!hex_escape(low))
        return false;
    if (low < 0xDC00 || low > 0xDFFF)
        return fail(second, "invalid surrogate pair in hex escape");
    return true;
}

// At the 'u' of "\uXXXX"; leaves the cursor after the four hex digits.
bool Validator::hex_escape(unsigned& code_unit)
{
    ++m_cursor;
    for (int index = 0; index < 4; ++index, ++m_cursor) {
        if (m_cursor == m_end)
            return fail_at_end("EOF while parsing a string");
        int digit = hex_value(*m_cursor);
        if (digit < 0)
            return fail(m_cursor, "invalid escape");
        code_unit = code_unit << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

bool Validator::number()
{
    Byte const* start = m_cursor;
    if (*m_cursor == '-')
        ++m_cursor;
    if (m_cursor == m_end)
        return fail_at_end("EOF while parsing a value");
    if (*m_cursor == '0') {
        ++m_cursor;
        if (m_cursor != m_end && is_digit(*m_cursor))
            return fail(m_cursor, "invalid number");
    } else if (is_digit(*m_cursor)) {
        while (++m_cursor != m_end && is_digit(*m_cursor)) {
        }
    } else {
        return fail(m_cursor, "invalid number");
    }
    bool integral = true;
    std::ptrdiff_t integer_length = m_cursor - start;
    auto digits_follow = [&]() {
        if (m_cursor == m_end)
            return fail_at_end("EOF while parsing a value");
        if (!is_digit(*m_cursor))
            return fail(m_cursor, "invalid number");
        while (++m_cursor != m_end && is_digit(*m_cursor)) {
        }
        return true;
    };
    if (m_cursor != m_end && *m_cursor == '.') {
        integral = false;
        ++m_cursor;
        if (!digits_follow())
            return false;
    }
    if (m_cursor != m_end && (*m_cursor | 0x20) == 'e') {
        integral = false;
        ++m_cursor;
        if (m_cursor != m_end && (*m_cursor == '+' || *m_cursor == '-'))
            ++m_cursor;
        if (!digits_follow())
            return false;
    }
    // Short integers always fit a double; everything else must be in its range.
    if (integral && integer_length <= 18)
        return true;
    double value = 0;
    auto result = std::from_chars(reinterpret_cast<char const*>(start), reinterpret_cast<char const*>(m_cursor), value);
    if (result.ec == std::errc::result_out_of_range && number_overflows(start, m_cursor))
        return fail(start, "number out of range");
    return true;
}

bool Validator::literal(std::string_view word)
{
    for (char expected : word) {
        if (m_cursor == m_end)
            return fail_at_end("EOF while parsing a value");
        if (*m_cursor != static_cast<Byte>(expected))
            return fail(m_cursor, "expected ident");
        ++m_cursor;
    }
    return true;
}

// Line and column are 1-based and count bytes; at the end of the text the column is that
// of the last byte (0 for an empty text), as serde_json reports it.
Error Validator::error() const
{
    std::size_t line = 1;
    Byte const* line_start = m_begin;
    for (Byte const* cursor = m_begin; cursor != m_error_at; ++cursor) {
        if (*cursor == '\n') {
            ++line;
            line_start = cursor + 1;
        }
    }
    auto column = static_cast<std::size_t>(m_error_at - line_start) + (m_error_at == m_end ? 0 : 1);
    return Error{std::string(m_error_what) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

// ---- Reading validated text ----------------------------------------------------------

Byte const* bytes_of(std::string_view text) { return reinterpret_cast<Byte const*>(text.data()); }

std::size_t skip_whitespace(std::string_view text, std::size_t offset)
{
    while (offset < text.size() && is_whitespace(static_cast<Byte>(text[offset])))
        ++offset;
    return offset;
}

// From just inside the opening quote to just past the closing one.
Byte const* skip_string_body(Byte const* cursor)
{
    for (;;) {
        while (!ends_plain_run[*cursor])
            ++cursor;
        if (*cursor == '"')
            return cursor + 1;
        cursor += *cursor == '\\' ? 2 : 1;
    }
}

Byte const* skip_number(Byte const* cursor, Byte const* end)
{
    while (cursor != end && (is_digit(*cursor) || *cursor == '-' || *cursor == '+' || *cursor == '.' || (*cursor | 0x20) == 'e'))
        ++cursor;
    return cursor;
}

// The next quote or bracket at or after `cursor`; one must exist before `end`.
Byte const* next_container_marker(Byte const* cursor, Byte const* end)
{
#ifdef __SSE2__
    // Sixteen bytes at a time: large arrays of numbers hold none of these bytes.
    __m128i const quote = _mm_set1_epi8('"');
    __m128i const open = _mm_set1_epi8('{');  // '[' | 0x20
    __m128i const close = _mm_set1_epi8('}'); // ']' | 0x20
    __m128i const case_bit = _mm_set1_epi8(0x20);
    while (end - cursor >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(cursor));
        __m128i folded = _mm_or_si128(chunk, case_bit);
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote),
            _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
        int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return cursor + __builtin_ctz(static_cast<unsigned>(mask));
        cursor += 16;
    }
#endif
    while (!container_marker[*cursor])
        ++cursor;
    return cursor;
}

// Offset just past the value at `offset`; nesting is followed by a counter.
std::size_t skip_value(std::string_view text, std::size_t offset)
{
    Byte const* begin = bytes_of(text);
    Byte const* cursor = begin + offset;
    switch (*cursor) {
    case '"':
        return static_cast<std::size_t>(skip_string_body(cursor + 1) - begin);
    case 't':
    case 'n':
        return offset + 4;
    case 'f':
        return offset + 5;
    case '[':
    case '{': {
        std::size_t depth = 0;
        Byte const* end = begin + text.size();
        for (;;) {
            cursor = next_container_marker(cursor, end);
            Byte byte = *cursor++;
            if (byte == '"')
                cursor = skip_string_body(cursor);
            else if (byte == '[' || byte == '{')
                ++depth;
            else if (--depth == 0)
                return static_cast<std::size_t>(cursor - begin);
        }
    }
    default:
        return static_cast<std::size_t>(skip_number(cursor, begin + text.size()) - begin);
    }
}

void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code_point >> 6));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code_point >> 12));
        out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code_point >> 18));
        out.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::uint32_t read_hex4(std::string_view digits)
{
    std::uint32_t value = 0;
    for (char digit : digits.substr(0, 4))
        value = value << 4 | static_cast<std::uint32_t>(hex_value(static_cast<Byte>(digit)));
    return value;
}

// `body` is the validated text between the quotes.
std::string unescape(std::string_view body)
{
    std::string out;
    out.reserve(body.size());
    std::size_t offset = 0;
    while (offset < body.size()) {
        std::size_t backslash = body.find('\\', offset);
        if (backslash == std::string_view::npos) {
            out.append(body.substr(offset));
            break;
        }
        out.append(body.substr(offset, backslash - offset));
        char kind = body[backslash + 1];
        offset = backslash + 2;
        switch (kind) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            std::uint32_t unit = read_hex4(body.substr(offset));
            offset += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t low = read_hex4(body.substr(offset + 2));
                offset += 6;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, unit);
            break;
        }
        default: out.push_back(kind); // '"', '\\', '/'
        }
    }
    return out;
}

// Text between the quotes of the string at `offset`, and the offset just past it.
std::pair<std::string_view, std::size_t> string_body(std::string_view text, std::size_t offset)
{
    std::size_t end = skip_value(text, offset);
    return {text.substr(offset + 1, end - offset - 2), end};
}

struct IntegerShape {
    bool integral;
    bool negative;
    std::string_view digits; // without the sign; only when integral
};

IntegerShape integer_shape(std::string_view number)
{
    bool negative = number.front() == '-';
    std::string_view digits = number.substr(negative ? 1 : 0);
    bool integral = digits.find_first_of(".eE") == std::string_view::npos;
    return {integral, negative, digits};
}

// Whether decimal digits (no leading zeros) stay at or below `limit`, written the same way.
bool digits_at_most(std::string_view digits, std::string_view limit)
{
    if (digits.size() != limit.size())
        return digits.size() < limit.size();
    return digits <= limit;
}

std::uint64_t digits_value(std::string_view digits)
{
    std::uint64_t value = 0;
    for (char digit : digits)
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return value;
}

// Calls `visit(key_body, value_offset)` for each member while it returns true.
template <class Visit>
void for_each_member(std::string_view text, std::size_t offset, Visit&& visit)
{
    std::size_t cursor = skip_whitespace(text, offset + 1);
    if (text[cursor] == '}')
        return;
    for (;;) {
        auto [key_body, key_end] = string_body(text, cursor);
        std::size_t value_offset = skip_whitespace(text, skip_whitespace(text, key_end) + 1);
        if (!visit(key_body, value_offset))
            return;
        cursor = skip_whitespace(text, skip_value(text, value_offset));
        if (text[cursor] != ',')
            return;
        cursor = skip_whitespace(text, cursor + 1);
    }
}

template <class Visit>
void for_each_element(std::string_view text, std::size_t offset, Visit&& visit)
{
    std::size_t cursor = skip_whitespace(text, offset + 1);
    if (text[cursor] == ']')
        return;
    for (;;) {
        if (!visit(cursor))
            return;
        cursor = skip_whitespace(text, skip_value(text, cursor));
        if (text[cursor] != ',')
            return;
        cursor = skip_whitespace(text, cursor + 1);
    }
}

// Elements of a byte array from the comma density of its first kilobytes, with a little
// slack; never above `limit`.
std::size_t estimated_element_count(Byte const* cursor, std::size_t remaining, std::size_t limit)
{
    std::size_t sample = std::min<std::size_t>(remaining, 4096);
    std::size_t commas = 0;
    for (std::size_t index = 0; index < sample; ++index)
        commas += cursor[index] == ',';
    double per_byte = static_cast<double>(commas + 1) / static_cast<double>(sample);
    auto estimate = static_cast<std::size_t>(per_byte * static_cast<double>(remaining) * 1.05) + 64;
    return std::min(estimate, limit);
}

// Doubles the room of a byte scan (up to `limit`); returns the new write position.
std::uint8_t* grow_bytes(std::vector<std::uint8_t>& bytes, std::uint8_t* out, std::size_t limit)
{
    auto used = static_cast<std::size_t>(out - bytes.data());
    bytes.resize(std::min(limit, std::max(used * 2, used + 4096)));
    return bytes.data() + used;
}

} // namespace

Result<Document> Document::parse(std::string text)
{
    Validator validator(text);
    if (!validator.run())
        return validator.error();
    return Document(std::move(text), validator.take_root_members());
}

Value Document::root() const { return Value(m_text, skip_whitespace(m_text, 0)); }

Value::Value(std::string_view text, std::size_t offset) : m_text(text), m_offset(offset) {}

Kind Value::kind() const
{
    switch (m_text[m_offset]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: break;
    }
    IntegerShape shape = integer_shape(raw());
    if (!shape.integral)
        return Kind::Float;
    if (!shape.negative)
        return digits_at_most(shape.digits, "18446744073709551615") ? Kind::Unsigned : Kind::Float;
    // "-0" has no integer form that keeps its sign.
    if (shape.digits == "0")
        return Kind::Float;
    return digits_at_most(shape.digits, "9223372036854775808") ? Kind::Signed : Kind::Float;
}

bool Value::as_boolean() const
{
    assert(kind() == Kind::Boolean);
    return m_text[m_offset] == 't';
}

std::uint64_t Value::as_unsigned() const
{
    assert(kind() == Kind::Unsigned);
    return digits_value(integer_shape(raw()).digits);
}

std::int64_t Value::as_signed() const
{
    assert(kind() == Kind::Signed);
    // Negating in unsigned arithmetic reaches i64's minimum without overflow.
    return static_cast<std::int64_t>(0 - digits_value(integer_shape(raw()).digits));
}

double Value::as_float() const
{
    assert(kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float);
    std::string_view number = raw();
    double value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Validation refused overflow, so this is underflow: zero keeping the sign.
    if (result.ec == std::errc::result_out_of_range)
        return number.front() == '-' ? -0.0 : 0.0;
    return value;
}

std::string Value::as_string() const
{
    assert(kind() == Kind::String);
    return unescape(string_body(m_text, m_offset).first);
}

std::optional<Value> Document::root_member(std::string_view key) const
{
    // Searched from the end: the last occurrence of a key wins.
    for (auto member = m_root_members.rbegin(); member != m_root_members.rend(); ++member) {
        auto [key_body, key_end] = string_body(m_text, member->key);
        bool escaped = key_body.find('\\') != std::string_view::npos;
        if (escaped ? unescape(key_body) == key : key_body == key)
            return Value(m_text, member->value);
    }
    return std::nullopt;
}

std::string_view Value::raw() const { return m_text.substr(m_offset, skip_value(m_text, m_offset) - m_offset); }

std::optional<Value> Value::member(std::string_view key) const
{
    if (m_text[m_offset] != '{')
        return std::nullopt;
    std::optional<Value> found;
    for_each_member(m_text, m_offset, [&](std::string_view key_body, std::size_t value_offset) {
        bool escaped = key_body.find('\\') != std::string_view::npos;
        if (escaped ? unescape(key_body) == key : key_body == key)
            found = Value(m_text, value_offset);
        return true;
    });
    return found;
}

std::vector<Member> Value::members() const
{
    assert(kind() == Kind::Object);
    std::vector<Member> out;
    if (m_text[m_offset] != '{')
        return out;
    for_each_member(m_text, m_offset, [&](std::string_view key_body, std::size_t value_offset) {
        out.push_back(Member{unescape(key_body), Value(m_text, value_offset)});
        return true;
    });
    return out;
}

std::vector<Value> Value::elements() const
{
    assert(kind() == Kind::Array);
    std::vector<Value> out;
    if (m_text[m_offset] != '[')
        return out;
    for_each_element(m_text, m_offset, [&](std::size_t offset) {
        out.emplace_back(m_text, offset);
        return true;
    });
    return out;
}

std::size_t Value::element_count() const
{
    assert(kind() == Kind::Array);
    std::size_t count = 0;
    if (m_text[m_offset] != '[')
        return count;
    for_each_element(m_text, m_offset, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

ByteArrayScan Value::scan_byte_array() const
{
    assert(kind() == Kind::Array);
    ByteArrayScan scan;
    if (m_text[m_offset] != '[') {
        scan.refused_element = *this;
        return scan;
    }
    Byte const* begin = bytes_of(m_text);
    Byte const* cursor = begin + m_offset + 1;
    auto skip_spaces = [&] {
        while (is_whitespace(*cursor))
            ++cursor;
    };
    skip_spaces();
    if (*cursor == ']')
        return scan;
    // Each element takes at least two bytes ("0,"), which bounds the count.
    std::size_t remaining = m_text.size() - static_cast<std::size_t>(cursor - begin);
    std::size_t limit = remaining / 2 + 1;
    std::vector<std::uint8_t>& bytes = scan.bytes;
    bytes.resize(estimated_element_count(cursor, remaining, limit));
    // Written through a local pointer: push_back would reload the vector's end after
    // every byte store, since a byte store may alias it.
    std::uint8_t* out = bytes.data();
    std::uint8_t* out_end = out + bytes.size();
    auto put = [&](unsigned value) {
        if (out == out_end) {
            out = grow_bytes(bytes, out, limit);
            out_end = bytes.data() + bytes.size();
        }
        *out++ = static_cast<std::uint8_t>(value);
    };
    // The text is validated: the array's ']' always follows, so reading ahead is safe.
    Byte const* fast_end = begin + m_text.size() - std::min<std::size_t>(m_text.size(), 8);
    fast_end = std::max(fast_end, cursor);
    for (;;) {
#ifdef __SSE2__
        // Sixteen bytes per step; the elements' positions come from the comma mask, so
        // decoding one does not wait for the one before.
        while (fast_end - cursor >= 24) {
            BlockMasks masks = block_masks(cursor);
            unsigned length = plain_elements_length(masks);
            if (length == 0)
                break;
            unsigned commas = masks.commas;
            unsigned start = 0;
            bool refused = false;
            while (commas != 0) {
                auto comma = static_cast<unsigned>(__builtin_ctz(commas));
                commas &= commas - 1;
                unsigned digits = comma - start;
                if (digits > 3) {
                    refused = true;
                    break;
                }
                unsigned value = known_length_integer(cursor + start, digits);
                if (value > 255) {
                    refused = true;
                    break;
                }
                put(value);
                start = comma + 1;
            }
            cursor += start;
            if (refused)
                break;
        }
        skip_spaces();
#endif
        if (cursor < fast_end) {
            SmallInteger number = small_integer(cursor);
            if (number.plain && number.value <= 255 && cursor[number.length] == ',') {
                put(number.value);
                cursor += number.length + 1;
                skip_spaces();
                continue;
            }
        }
        Byte const* element = cursor;
        unsigned value = static_cast<unsigned>(*cursor - '0');
        if (value > 9) {
            scan.refused_element = Value(m_text, static_cast<std::size_t>(element - begin));
            break;
        }
        ++cursor;
        if (is_digit(*cursor)) {
            value = value * 10 + static_cast<unsigned>(*cursor++ - '0');
            if (is_digit(*cursor))
                value = value * 10 + static_cast<unsigned>(*cursor++ - '0');
        }
        if (value > 255 || is_digit(*cursor) || *cursor == '.' || (*cursor | 0x20) == 'e') {
            scan.refused_element = Value(m_text, static_cast<std::size_t>(element - begin));
            break;
        }
        put(value);
        skip_spaces();
        if (*cursor != ',')
            break;
        ++cursor;
        skip_spaces();
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    // Give back a generous estimate when the array was a small part of the text.
    if (bytes.capacity() > 2 * bytes.size() + 4096)
        bytes.shrink_to_fit();
    return scan;
}

} // namespace reeltwine::json
