/*
 * Formats floats and text for messages and logs. Every float form starts from shortest_decimal,
 * which reshapes the shortest scientific output of std::to_chars into digits and a point position;
 * float_text writes NaN, the infinities and the sign, and a layout callback then places the digits
 * positionally or with an exponent. Escaping walks text byte by byte and uses utf8_step to tell
 * well-formed multibyte sequences from ill-formed runs; lossy_utf8 and is_valid_utf8 step through
 * text the same way.
 */
#include "common/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace reeltwine {

namespace {

// std::to_chars in scientific form without a precision yields the shortest round-trip
// digits; this only reshapes "d.ddde+XX" into digits and a point position.
template <class Float>
ShortestDecimal shortest_decimal_of(Float value)
{
    ShortestDecimal result{};
    result.negative = std::signbit(value);
    char buffer[48];
    // Passing the magnitude keeps the sign out of the text; for example 0.001 gives "1e-03":
    // digits "1", exponent -3.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    (void)error; // the buffer always fits
    char const* cursor = buffer;
    for (; cursor != end && *cursor != 'e'; ++cursor) {
        if (*cursor != '.')
            result.digits[result.count++] = *cursor;
    }
    int exponent = 0;
    if (cursor != end) {
        ++cursor;
        // std::from_chars accepts a leading minus but not a plus, so the plus of "e+02" is skipped
        // first.
        if (*cursor == '+')
            ++cursor;
        std::from_chars(cursor, end, exponent);
    }
    // d.ddd x 10^e equals 0.dddd x 10^(e+1): 123.45 is "1.2345e+02", point 3; 0.001 gets point -2.
    result.point = exponent + 1;
    return result;
}

void append_zeros(std::string& out, int count)
{
    if (count > 0)
        out.append(static_cast<std::size_t>(count), '0');
}

// Digits with the point placed, never an exponent.
void append_positional(std::string& out, ShortestDecimal const& decimal, bool keep_fraction)
{
    std::string_view digits(decimal.digits, static_cast<std::size_t>(decimal.count));
    // Below 1, zeros after "0." fill the gap: digits "1" with point -2 give "0.001".
    if (decimal.point <= 0) {
        out.append("0.");
        append_zeros(out, -decimal.point);
        out.append(digits);
    } else if (decimal.point >= decimal.count) {
        // Whole number: digits "1" with point 3 give "100"; "5" with point 1 gives "5", or "5.0"
        // with keep_fraction.
        out.append(digits);
        append_zeros(out, decimal.point - decimal.count);
        if (keep_fraction)
            out.append(".0");
    } else {
        // Point inside the digits: "12345" with point 3 gives "123.45".
        auto whole = static_cast<std::size_t>(decimal.point);
        out.append(digits.substr(0, whole));
        out.push_back('.');
        out.append(digits.substr(whole));
    }
}

void append_exponential(std::string& out, ShortestDecimal const& decimal)
{
    out.push_back(decimal.digits[0]);
    if (decimal.count > 1) {
        out.push_back('.');
        out.append(decimal.digits + 1, static_cast<std::size_t>(decimal.count - 1));
    }
    out.push_back('e');
    // The exponent is point minus one, with no plus sign or padding: digits "1" with point 17 give
    // "1e16".
    out.append(std::to_string(decimal.point - 1));
}

// NaN and the infinities are written alike in every form.
template <class Float>
std::optional<std::string> non_finite_text(Float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    return std::nullopt;
}

// The sign, then the shortest digits laid out by `append_digits`.
template <class Float, class AppendDigits>
std::string float_text(Float value, AppendDigits append_digits)
{
    if (auto text = non_finite_text(value))
        return *text;
    ShortestDecimal decimal = shortest_decimal(value);
    std::string out;
    if (decimal.negative)
        out.push_back('-');
    append_digits(out, decimal);
    return out;
}

template <class Float>
std::string display_float_of(Float value)
{
    return float_text(value, [](std::string& out, ShortestDecimal const& decimal) { append_positional(out, decimal, false); });
}

void append_hex(std::string& out, unsigned value, bool minimal)
{
    constexpr char hex[] = "0123456789abcdef";
    char buffer[8];
    int length = 0;
    do {
        buffer[length++] = hex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (!minimal && length < 2)
        buffer[length++] = '0';
    while (length > 0)
        out.push_back(buffer[--length]);
}

} // namespace

ShortestDecimal shortest_decimal(double value) { return shortest_decimal_of(value); }
ShortestDecimal shortest_decimal(float value) { return shortest_decimal_of(value); }

std::string display_float(double value) { return display_float_of(value); }
std::string display_float(float value) { return display_float_of(value); }

std::string debug_float(double value)
{
    double magnitude = std::fabs(value);
    // Zero stays positional; 1e16 gives "1e16", and 0.00001 (digits "1", point -4) gives "1e-5".
    bool positional = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    return float_text(value, [positional](std::string& out, ShortestDecimal const& decimal) {
        if (positional)
            append_positional(out, decimal, true);
        else
            append_exponential(out, decimal);
    });
}

std::string fixed_float(double value, int decimals)
{
    if (auto text = non_finite_text(value))
        return *text;
    // A negative count is treated as 0 decimals.
    decimals = std::max(decimals, 0);
    // 309 whole digits at most, a sign and a point.
    std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
    // With a precision, fixed to_chars rounds the exact binary value; the zero-filled string is
    // then cut to the written length.
    auto [end, error] = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
    (void)error;
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

Utf8Step utf8_step(std::string_view text, std::size_t offset)
{
    auto byte_at = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    unsigned char lead = byte_at(offset);
    // ASCII is always one valid byte.
    if (lead < 0x80)
        return {1, true};
    std::size_t continuation_count = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Lone continuation bytes, C0, C1 and F5 to FF never start a sequence, so they fall to the
    // one-byte invalid step.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_count = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_count = 2;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_count = 3;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    // Stops at the first byte that is missing or does not fit, so E2 82 41 returns length 2,
    // invalid, and 41 is read by the next step.
    for (; length <= continuation_count; ++length) {
        if (offset + length >= text.size())
            return {length, false};
        unsigned char next = byte_at(offset + length);
        bool fits = length == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
        if (!fits)
            return {length, false};
    }
    return {length, true};
}

namespace {

enum class QuoteMarks { escaped, kept };

// Invalid UTF-8 bytes are written as \xNN (lower-case hex), the way Rust shows the bytes
// of a byte string, since a str can never hold them.
void append_escaped(std::string& out, std::string_view text, QuoteMarks quote_marks)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[offset]);
        if (byte >= 0x80) {
            // The step length decides how far to advance, so each byte of an ill-formed run gets
            // its own \xNN.
            Utf8Step step = utf8_step(text, offset);
            if (!step.valid) {
                for (std::size_t index = 0; index < step.length; ++index) {
                    out.append("\\x");
                    append_hex(out, static_cast<unsigned char>(text[offset + index]), false);
                }
            } else if (byte == 0xC2 && static_cast<unsigned char>(text[offset + 1]) < 0xA0) {
                // U+0080..U+009F are control characters too.
                out.append("\\u{");
                append_hex(out, static_cast<unsigned char>(text[offset + 1]), true);
                out.push_back('}');
            } else {
                out.append(text.substr(offset, step.length));
            }
            offset += step.length;
            continue;
        }
        // In the kept form, quotes and backslashes fall to the default branch and are written
        // unchanged.
        bool quote_mark = byte == '"' || byte == '\\';
        if (quote_mark && quote_marks == QuoteMarks::escaped) {
            out.push_back('\\');
            out.push_back(static_cast<char>(byte));
        } else {
            switch (byte) {
            case '\t': out.append("\\t"); break;
            case '\r': out.append("\\r"); break;
            case '\n': out.append("\\n"); break;
            case '\0': out.append("\\0"); break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out.append("\\u{");
                    append_hex(out, byte, true);
                    out.push_back('}');
                } else {
                    out.push_back(static_cast<char>(byte));
                }
            }
        }
        ++offset;
    }
}

} // namespace

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    append_escaped(out, text, QuoteMarks::escaped);
    out.push_back('"');
    return out;
}

std::string log_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, QuoteMarks::kept);
    return out;
}

} // namespace reeltwine

namespace reeltwine {

std::string lossy_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        Utf8Step step = utf8_step(bytes, offset);
        if (step.valid)
            text.append(bytes.substr(offset, step.length));
        else
            text.append("\xEF\xBF\xBD");
        // Advancing by the step length replaces each maximal ill-formed prefix once: F0 9F 41
        // becomes one U+FFFD, then A.
        offset += step.length;
    }
    return text;
}

bool is_valid_utf8(std::string_view text)
{
    // Empty text is valid; the first ill-formed step ends the scan.
    for (std::size_t offset = 0; offset < text.size();) {
        auto step = utf8_step(text, offset);
        if (!step.valid)
            return false;
        offset += step.length;
    }
    return true;
}

} // namespace reeltwine
