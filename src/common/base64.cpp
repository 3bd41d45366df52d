/*
 * Encodes bytes as padded standard base64 and decodes it strictly. Decoding first rejects a stray
 * final byte. It then converts each complete group except the last through the shared decode
 * table. The final group goes to decode_last_group, which checks padding, length and unused bits
 * and appends up to three bytes. Each error names the offending byte and its offset, or the
 * length.
 */
#include "common/base64.h"

#include <array>

namespace reeltwine {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char padding = '=';
constexpr std::uint8_t invalid = 0xFF;

// Maps each byte to its 6-bit value and everything else to invalid. '=' is invalid here too, so
// padding is handled apart.
constexpr auto decode_table = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::uint8_t index = 0; index < 64; ++index)
        table[static_cast<unsigned char>(alphabet[index])] = index;
    return table;
}();

// Rust's base64 0.22 error texts, so messages match the original program's.
Error invalid_symbol(std::size_t offset, unsigned char byte)
{
    return Error{"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

Error invalid_last_symbol(std::size_t offset, unsigned char byte)
{
    return Error{"Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

// The last (possibly partial) group of at most four symbols, checked in the order the
// Rust engine checks it: padding position, symbols, length, canonical padding, unused bits.
Result<void> decode_last_group(std::string_view text, std::size_t start, std::vector<std::uint8_t>& out)
{
    // Missing morsels stay zero, so a short group packs with zeros below its symbols.
    std::uint32_t morsels[4] = {};
    std::size_t morsel_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (std::size_t index = start; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte == padding) {
            // Padding may stand only at the group's third or fourth position; "=" at its first or
            // second is an invalid symbol.
            if (index - start < 2)
                return invalid_symbol(index, byte);
            if (padding_count == 0)
                first_padding = index;
            ++padding_count;
            continue;
        }
        // A symbol after padding is reported at the first padding byte, not at the symbol.
        if (padding_count > 0)
            return invalid_symbol(first_padding, padding);
        last_symbol = byte;
        std::uint8_t morsel = decode_table[byte];
        if (morsel == invalid)
            return invalid_symbol(index, byte);
        morsels[morsel_count++] = morsel;
    }
    // A single symbol cannot make a byte: "QUJDR" has start 4 and one morsel, so it reports length
    // 5. An empty text skips this check and yields no bytes.
    if (!text.empty() && morsel_count < 2)
        return Error{"Invalid input length: " + std::to_string(start + morsel_count)};
    // Padding must complete the group of four: "QQ" and "QQ=" fail here, "QQ==" passes.
    if ((padding_count + morsel_count) % 4 != 0)
        return Error{"Invalid padding"};

    // Two symbols give one byte, three give two, four give three (12, 18, 24 bits).
    std::size_t byte_count = morsel_count * 6 / 8;
    std::uint32_t bits = morsels[0] << 26 | morsels[1] << 20 | morsels[2] << 14 | morsels[3] << 8;
    // Bits below the produced bytes must be zero. With one byte the mask is 0x00FFFFFF: "QQ=="
    // sets only bit 24 and passes, while "QR==" also sets bit 20 and fails at 'R'.
    std::uint32_t unused_mask = ~0u >> (byte_count * 8);
    if ((bits & unused_mask) != 0)
        return invalid_last_symbol(start + morsel_count - 1, last_symbol);
    for (std::size_t index = 0; index < byte_count; ++index)
        out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * index)));
    return {};
}

} // namespace

std::string base64_encode(std::span<std::uint8_t const> bytes)
{
    // The length rounds up to whole groups: 4 bytes give 8 characters.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    char* cursor = out.data();
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // Three bytes form 24 bits, which split into four 6-bit alphabet indices.
        std::uint32_t group = std::uint32_t(bytes[index]) << 16 | std::uint32_t(bytes[index + 1]) << 8 | bytes[index + 2];
        cursor[0] = alphabet[group >> 18];
        cursor[1] = alphabet[group >> 12 & 0x3F];
        cursor[2] = alphabet[group >> 6 & 0x3F];
        cursor[3] = alphabet[group & 0x3F];
        cursor += 4;
    }
    std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        // One or two trailing bytes are zero-extended. One byte leaves two padding characters and
        // two bytes leave one.
        std::uint32_t group = std::uint32_t(bytes[index]) << 16;
        if (rest == 2)
            group |= std::uint32_t(bytes[index + 1]) << 8;
        cursor[0] = alphabet[group >> 18];
        cursor[1] = alphabet[group >> 12 & 0x3F];
        cursor[2] = rest == 2 ? alphabet[group >> 6 & 0x3F] : padding;
        cursor[3] = padding;
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    std::size_t remainder = text.size() % 4;
    // A stray last byte such as a newline is reported before anything else.
    if (remainder == 1) {
        // Only a final byte outside the alphabet and not '=' is reported here. A valid lone symbol
        // reaches the length check in decode_last_group.
        auto last = static_cast<unsigned char>(text.back());
        if (last != padding && decode_table[last] == invalid)
            return invalid_symbol(text.size() - 1, last);
    }
    // Every complete group but the last: the last may hold padding.
    std::size_t body_length = text.size() - remainder;
    // Without a remainder, the final full group still goes to decode_last_group because it may end
    // in padding, so "QUJD" leaves body_length 0.
    if (remainder == 0 && body_length >= 4)
        body_length -= 4;

    std::vector<std::uint8_t> out;
    // The extra three bytes leave room for the last group's push_backs.
    out.reserve(body_length / 4 * 3 + 3);
    out.resize(body_length / 4 * 3);
    auto const* symbols = reinterpret_cast<unsigned char const*>(text.data());
    std::uint8_t* cursor = out.data();
    for (std::size_t index = 0; index < body_length; index += 4) {
        std::uint32_t group = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            std::uint8_t morsel = decode_table[symbols[index + part]];
            if (morsel == invalid)
                return invalid_symbol(index + part, symbols[index + part]);
            group = group << 6 | morsel;
        }
        cursor[0] = static_cast<std::uint8_t>(group >> 16);
        cursor[1] = static_cast<std::uint8_t>(group >> 8);
        cursor[2] = static_cast<std::uint8_t>(group);
        cursor += 3;
    }
    // It starts at body_length, which covers the partial group or the held-back final group.
    auto last_group = decode_last_group(text, body_length, out);
    if (last_group.is_error())
        return last_group.release_error();
    return out;
}

} // namespace reeltwine
