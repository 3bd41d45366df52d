#include "common/json_reader.h"

#include "common/text_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>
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
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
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

// Bytes of a block of 64, one bit each (bit i for byte i).
struct BlockMasks {
    std::uint64_t commas;
    std::uint64_t digits;
    std::uint64_t zeros;
};

// Masks of the 64 bytes at `cursor`. SSE2 is part of x86-64, so no runtime check is needed.
inline BlockMasks block_masks(Byte const* cursor)
{
    BlockMasks masks{0, 0, 0};
#ifdef __SSE2__
    for (int part = 0; part < 4; ++part) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<__m128i const*>(cursor + 16 * part));
        __m128i offset = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
        __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
        auto bits = [&](__m128i hits) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * part);
        };
        masks.commas |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
        masks.digits |= bits(is_digit);
        masks.zeros |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('0')));
    }
#else
    for (unsigned index = 0; index < 64; ++index) {
        std::uint64_t bit = std::uint64_t{1} << index;
        masks.commas |= cursor[index] == ',' ? bit : 0;
        masks.digits |= is_digit(cursor[index]) ? bit : 0;
        masks.zeros |= cursor[index] == '0' ? bit : 0;
    }
#endif
    return masks;
}

// Asks for the text well ahead of a pass over blocks: the hardware prefetcher alone
// leaves such a pass waiting on memory most of the time. Never points past `end`.
inline void prefetch_ahead(Byte const* block, Byte const* end)
{
    constexpr std::ptrdiff_t distance = 2048;
    __builtin_prefetch(block + std::min(distance, end - block - 1));
}

// `mask` moved up by `shift` bits (1 to 63), the top bits of the previous block's mask
// filling in from below.
inline std::uint64_t shifted_in(std::uint64_t mask, std::uint64_t previous, unsigned shift)
{
    return mask << shift | previous >> (64 - shift);
}

// The elements of a byte array that end in one block of 64 bytes, each decoded at the
// comma after it.
struct DecodedBlock {
    std::uint64_t commas;
    std::uint64_t plain;   // digits and commas
    std::uint64_t refused; // where the element before the comma is above 255 or 4+ digits long
};

// Decodes at every comma of the 64 bytes at `block` the element before it, from the
// four bytes before the comma, into `values` (modulo 256). The bytes from `block` - 4
// must be readable. The values are right when the byte before the block's first element
// is a comma: bytes before that comma are read but never used.
inline DecodedBlock decode_block(Byte const* block, std::uint8_t* values)
{
    DecodedBlock decoded{0, 0, 0};
#ifdef __SSE2__
    __m128i const comma = _mm_set1_epi8(',');
    __m128i const zero = _mm_set1_epi8('0');
    auto times10 = [](__m128i x) {
        __m128i twice = _mm_add_epi8(x, x);
        __m128i four_times = _mm_add_epi8(twice, twice);
        return _mm_add_epi8(_mm_add_epi8(four_times, four_times), twice);
    };
    for (int part = 0; part < 4; ++part) {
        Byte const* at = block + 16 * part;
        auto load = [&](int back) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(at - back)); };
        __m128i here = load(0);
        __m128i offset = _mm_sub_epi8(here, zero);
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
        __m128i is_comma = _mm_cmpeq_epi8(here, comma);
        // The three bytes before the last digit; a comma there ends the element. A
        // saturating subtraction turns a comma (below '0') into a zero digit.
        __m128i back2 = load(2);
        __m128i back3 = load(3);
        __m128i comma2 = _mm_cmpeq_epi8(back2, comma);
        __m128i commas_before = _mm_or_si128(comma2, _mm_or_si128(_mm_cmpeq_epi8(back3, comma), _mm_cmpeq_epi8(load(4), comma)));
        __m128i ones = _mm_subs_epu8(load(1), zero);
        __m128i tens = _mm_subs_epu8(back2, zero);
        __m128i hundreds = _mm_andnot_si128(comma2, _mm_subs_epu8(back3, zero));
        __m128i value = _mm_add_epi8(ones, times10(_mm_add_epi8(tens, times10(hundreds))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 16 * part), value);
        // Above 255: the digits compared one by one, as text compares.
        __m128i two = _mm_set1_epi8(2);
        __m128i five = _mm_set1_epi8(5);
        __m128i above = _mm_or_si128(_mm_cmpgt_epi8(hundreds, two),
            _mm_and_si128(_mm_cmpeq_epi8(hundreds, two),
                _mm_or_si128(_mm_cmpgt_epi8(tens, five), _mm_and_si128(_mm_cmpeq_epi8(tens, five), _mm_cmpgt_epi8(ones, five)))));
        auto bits = [&](__m128i lanes) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes))) << (16 * part);
        };
        decoded.commas |= bits(is_comma);
        decoded.plain |= bits(_mm_or_si128(digit, is_comma));
        decoded.refused |= bits(_mm_or_si128(above, _mm_cmpeq_epi8(commas_before, _mm_setzero_si128())));
    }
#else
    auto digit_of = [](Byte byte) { return byte < '0' ? 0u : static_cast<unsigned>(byte - '0'); };
    for (unsigned lane = 0; lane < 64; ++lane) {
        Byte const* at = block + lane;
        std::uint64_t bit = std::uint64_t{1} << lane;
        unsigned hundreds = at[-2] == ',' ? 0 : digit_of(at[-3]);
        unsigned value = hundreds * 100 + digit_of(at[-2]) * 10 + digit_of(at[-1]);
        values[lane] = static_cast<std::uint8_t>(value);
        bool longer = at[-2] != ',' && at[-3] != ',' && at[-4] != ',';
        decoded.commas |= at[0] == ',' ? bit : 0;
        decoded.plain |= at[0] == ',' || is_digit(at[0]) ? bit : 0;
        decoded.refused |= longer || value > 255 ? bit : 0;
    }
#endif
    decoded.refused &= decoded.commas;
    return decoded;
}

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
    void plain_integer_blocks();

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
                // The bulk pass may stop right after a comma that ends the array.
                if (m_cursor != m_end && *m_cursor == ']')
                    return fail(m_cursor, "trailing comma");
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

// Inside an array, at an element's start: passes over elements like "12," in bulk,
// leaving the cursor at the first element that needs the general path (the last one, or
// anything not plain).
void Validator::plain_integer_run()
{
    for (;;) {
        plain_integer_blocks();
        skip_whitespace();
        // Whitespace and the array's end are taken one element at a time; blocks are
        // tried again after a few, so one odd element does not slow the rest.
        for (int step = 0; step < 16; ++step) {
            if (m_end - m_cursor < 8)
                return;
            SmallInteger number = small_integer(m_cursor);
            if (!number.plain || m_cursor[number.length] != ',')
                return;
            m_cursor += number.length + 1;
            skip_whitespace();
        }
    }
}

// Blocks of 64 bytes holding only digits and commas, checked by masks alone at a fixed
// stride, so no step waits on where the previous element ended. The cursor moves to just
// past the last comma of the last block that passed. An integer that passes is never out
// of range: one of 309 digits or more fills whole blocks without a comma, which stop here.
void Validator::plain_integer_blocks()
{
    Byte const* block = m_cursor;
    if (m_end - block < 64)
        return;
    // Arrays of other values (floats, strings) do not pay for a block: their first
    // element already shows it.
    Byte const* after_digits = block;
    while (after_digits != m_end && is_digit(*after_digits))
        ++after_digits;
    if (after_digits == block || after_digits == m_end || *after_digits != ',')
        return;
    // The bits of the byte before the cursor: a separator, never a digit.
    std::uint64_t previous_commas = std::uint64_t{1} << 63;
    std::uint64_t previous_digits = 0;
    std::uint64_t previous_zero_starts = 0;
    while (m_end - block >= 64) {
        prefetch_ahead(block, m_end);
        BlockMasks masks = block_masks(block);
        std::uint64_t commas = masks.commas;
        std::uint64_t digits = masks.digits;
        if ((commas | digits) != ~std::uint64_t{0} || commas == 0)
            return;
        // An empty element: a comma right after a comma (or after the cursor's separator).
        if ((commas & shifted_in(commas, previous_commas, 1)) != 0)
            return;
        // A number starting with 0 must end there.
        std::uint64_t zero_starts = masks.zeros & ~shifted_in(digits, previous_digits, 1);
        if ((digits & shifted_in(zero_starts, previous_zero_starts, 1)) != 0)
            return;
        m_cursor = block + 64 - __builtin_clzll(commas);
        previous_commas = commas;
        previous_digits = digits;
        previous_zero_starts = zero_starts;
        block += 64;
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

// Whether each attached array stands at an empty array outside the text's strings, in
// ascending order. The text is validated, so every '[' outside a string starts an array.
Result<void> check_attached(std::string_view text, AttachedByteArrays const& attached)
{
    std::size_t cursor = 0;
    std::size_t earliest = 0; // just past the previous array's "[]"
    bool in_string = false;
    for (std::size_t index = 0; index < attached.size(); ++index) {
        std::size_t const offset = attached[index].offset;
        auto refused = [&](std::string_view why) {
            return Error{"attached byte array " + std::to_string(index) + " at offset " + std::to_string(offset) + " " +
                         std::string(why)};
        };
        if (offset < earliest)
            return refused("is out of order");
        if (offset >= text.size())
            return refused("lies beyond the text");
        for (; cursor < offset; ++cursor) {
            if (in_string && text[cursor] == '\\')
                ++cursor;
            else if (text[cursor] == '"')
                in_string = !in_string;
        }
        if (in_string || text.substr(offset, 2) != "[]")
            return refused("does not stand at an empty array");
        earliest = offset + 2;
    }
    return {};
}

} // namespace

Result<Document> Document::parse(std::string text) { return parse(std::move(text), {}); }

Result<Document> Document::parse(std::string text, AttachedByteArrays attached)
{
    Validator validator(text);
    if (!validator.run())
        return validator.error();
    TRY(check_attached(text, attached));
    return Document(std::move(text), validator.take_root_members(), std::move(attached));
}

Value Document::root() const { return Value(m_text, skip_whitespace(m_text, 0), m_attached); }

Value::Value(std::string_view text, std::size_t offset, std::span<AttachedByteArray const> attached)
    : m_text(text), m_offset(offset), m_attached(attached)
{
}

std::optional<std::vector<std::uint8_t>> Document::take_attached_bytes(Value const& value)
{
    auto const* here = value.attached_here();
    if (!here || m_attached.empty() || here < m_attached.data() || here >= m_attached.data() + m_attached.size())
        return std::nullopt;
    return std::move(m_attached[static_cast<std::size_t>(here - m_attached.data())].bytes);
}

AttachedByteArray const* Value::attached_here() const
{
    auto found = std::ranges::lower_bound(m_attached, m_offset, {}, &AttachedByteArray::offset);
    return found != m_attached.end() && found->offset == m_offset ? &*found : nullptr;
}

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
            return Value(m_text, member->value, m_attached);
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
            found = Value(m_text, value_offset, m_attached);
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
        out.push_back(Member{unescape(key_body), Value(m_text, value_offset, m_attached)});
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
        out.emplace_back(m_text, offset, m_attached);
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
    if (auto const* attached = attached_here())
        return attached->bytes.size();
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
    if (auto const* attached = attached_here()) {
        scan.bytes = attached->bytes;
        return scan;
    }
    Byte const* begin = bytes_of(m_text);
    Byte const* end = begin + m_text.size();
    Byte const* cursor = begin + m_offset + 1;
    auto skip_spaces = [&] {
        while (is_whitespace(*cursor))
            ++cursor;
    };
    skip_spaces();
    if (*cursor == ']')
        return scan;
    // Each element takes at least two bytes ("0,"), which bounds the count.
    std::size_t remaining = static_cast<std::size_t>(end - cursor);
    std::size_t limit = remaining / 2 + 1;
    std::vector<std::uint8_t>& bytes = scan.bytes;
    bytes.resize(estimated_element_count(cursor, remaining, limit));
    // Written through a local pointer: push_back would reload the vector's end after
    // every byte store, since a byte store may alias it.
    std::uint8_t* out = bytes.data();
    std::uint8_t* out_end = out + bytes.size();
    auto grow = [&] {
        out = grow_bytes(bytes, out, limit);
        out_end = bytes.data() + bytes.size();
    };

    // Blocks of 64 bytes holding only digits and commas, every element decoded at once
    // from the bytes before its comma: no step waits on where the previous element ended.
    // The text is validated, so such a block holds only integers without leading zeros.
    // A block reads the 4 bytes before it, never before the text's start.
    auto decode_blocks = [&] {
        if (cursor - begin < 4 || cursor[-1] != ',')
            return;
        Byte const* block = cursor;
        std::uint8_t values[64];
        while (end - block >= 64) {
            if (out_end - out < 64) {
                grow();
                if (out_end - out < 64)
                    break;
            }
            prefetch_ahead(block, end);
            DecodedBlock decoded = decode_block(block, values);
            // The element-by-element path finds and reports a refused element.
            if (decoded.plain != ~std::uint64_t{0} || decoded.refused != 0)
                break;
            for (std::uint64_t commas = decoded.commas; commas != 0; commas &= commas - 1)
                *out++ = values[__builtin_ctzll(commas)];
            // The element after the last comma continues in the next block.
            if (decoded.commas != 0)
                cursor = block + 64 - __builtin_clzll(decoded.commas);
            block += 64;
        }
        skip_spaces();
    };

    // One element by the general path; false once the scan ends.
    Byte const* fast_end = end - std::min<std::size_t>(m_text.size(), 8);
    auto next_element = [&] {
        if (out == out_end)
            grow();
        if (cursor < fast_end) {
            SmallInteger number = small_integer(cursor);
            if (number.plain && number.value <= 255 && cursor[number.length] == ',') {
                *out++ = static_cast<std::uint8_t>(number.value);
                cursor += number.length + 1;
                skip_spaces();
                return true;
            }
        }
        Byte const* element = cursor;
        unsigned value = static_cast<unsigned>(*cursor - '0');
        if (value > 9) {
            scan.refused_element = Value(m_text, static_cast<std::size_t>(element - begin));
            return false;
        }
        ++cursor;
        if (is_digit(*cursor)) {
            value = value * 10 + static_cast<unsigned>(*cursor++ - '0');
            if (is_digit(*cursor))
                value = value * 10 + static_cast<unsigned>(*cursor++ - '0');
        }
        if (value > 255 || is_digit(*cursor) || *cursor == '.' || (*cursor | 0x20) == 'e') {
            scan.refused_element = Value(m_text, static_cast<std::size_t>(element - begin));
            return false;
        }
        *out++ = static_cast<std::uint8_t>(value);
        skip_spaces();
        if (*cursor != ',')
            return false;
        ++cursor;
        skip_spaces();
        return true;
    };

    for (bool more = true; more;) {
        decode_blocks();
        // Whitespace and the array's end go one element at a time; blocks are tried again
        // after a few, so one odd element does not slow the rest.
        for (int step = 0; step < 16 && more; ++step)
            more = next_element();
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    // Give back a generous estimate when the array was a small part of the text.
    if (bytes.capacity() > 2 * bytes.size() + 4096)
        bytes.shrink_to_fit();
    return scan;
}

} // namespace reeltwine::json
