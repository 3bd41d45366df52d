/*
 * Writes and reads the binary call body. encode_call_body puts the lengths with append_u32 and
 * appends the arrays after the table; both decoders go through read_layout, where BodyReader
 * checks every length against the bytes left, and copy_arrays then fills the JsonArguments from
 * that layout. The overload taking a vector keeps the largest array in the body's own buffer
 * instead of copying it. call_body_response picks plain JSON or this form for an Answer.
 */
#include "shell/bridge/call_body.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace reeltwine::bridge {

namespace {

// Low byte first: 0x01020304 is written as the bytes 04 03 02 01.
void append_u32(std::string& out, std::size_t value)
{
    auto const number = static_cast<std::uint32_t>(value);
    char bytes[4] = {static_cast<char>(number & 0xff), static_cast<char>((number >> 8) & 0xff),
                     static_cast<char>((number >> 16) & 0xff), static_cast<char>(number >> 24)};
    out.append(bytes, 4);
}

// Reads the body front to back; every read is checked against what is left.
class BodyReader {
public:
    explicit BodyReader(std::string_view body) : m_rest(body) {}

    Result<std::uint32_t> u32(std::string_view what)
    {
        auto bytes = TRY(take(4, what));
        auto byte = [&](int index) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])); };
        // Joins the four bytes low byte first, the inverse of append_u32.
        return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    }

    // On failure nothing is consumed, and `what` names the part the body ends inside.
    Result<std::string_view> take(std::size_t length, std::string_view what)
    {
        if (length > m_rest.size())
            return Error{"malformed call body: it ends inside " + std::string(what)};
        auto taken = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return taken;
    }

    std::size_t left() const { return m_rest.size(); }

private:
    std::string_view m_rest;
};

} // namespace

std::string encode_call_body(std::string_view json_text, json::AttachedByteArrays const& byte_arrays)
{
    // The exact size, so the string allocates once: a text of 8 bytes with one array of 3 bytes
    // gives 8 + 8 + 8 + 3 = 27.
    std::size_t size = 8 + json_text.size() + 8 * byte_arrays.size();
    for (auto const& array : byte_arrays)
        size += array.bytes.size();
    std::string body;
    body.reserve(size);
    append_u32(body, json_text.size());
    body.append(json_text);
    append_u32(body, byte_arrays.size());
    // The whole table comes before any array's bytes, so a reader knows every length before the
    // first array.
    for (auto const& array : byte_arrays) {
        append_u32(body, array.offset);
        append_u32(body, array.bytes.size());
    }
    for (auto const& array : byte_arrays)
        body.append(reinterpret_cast<char const*>(array.bytes.data()), array.bytes.size());
    return body;
}

namespace {

// Where the text and each byte array lie in a body whose framing holds.
struct BodyLayout {
    std::string_view text;
    struct Array {
        std::size_t offset;
        std::size_t start;
        std::size_t length;
    };
    std::vector<Array> arrays;
};

Result<BodyLayout> read_layout(std::string_view body)
{
    BodyReader reader(body);
    auto text_length = TRY(reader.u32("the length of its JSON text"));
    auto text = TRY(reader.take(text_length, "its JSON text"));
    auto count = TRY(reader.u32("the count of its byte arrays"));
    // Each array takes 8 bytes of the table: a count beyond that cannot be honest.
    if (count > reader.left() / 8)
        return Error{"malformed call body: it ends inside the table of its byte arrays"};
    // Allocated only after the check above, so the vector never holds more entries than the
    // remaining bytes could frame.
    BodyLayout layout{.text = text, .arrays = std::vector<BodyLayout::Array>(count)};
    for (auto& array : layout.arrays) {
        array.offset = TRY(reader.u32("the table of its byte arrays"));
        array.length = TRY(reader.u32("the table of its byte arrays"));
    }
    // Arrays follow the table in table order; `start` is the array's position from the beginning
    // of `body`, taken before its bytes are consumed.
    for (auto& array : layout.arrays) {
        array.start = body.size() - reader.left();
        TRY(reader.take(array.length, "its byte arrays"));
    }
    // Trailing bytes fail the body, so the array lengths must add up exactly to what follows the
    // table.
    if (reader.left() != 0)
        return Error{"malformed call body: " + std::to_string(reader.left()) + " bytes follow its last byte array"};
    return layout;
}

// The array at index `skipped` gets its offset but not its bytes; passing the array count, as the
// view overload does, copies every array.
void copy_arrays(BodyLayout const& layout, std::uint8_t const* body, JsonArguments& arguments, std::size_t skipped)
{
    for (std::size_t index = 0; index < layout.arrays.size(); ++index) {
        auto const& array = layout.arrays[index];
        arguments.byte_arrays[index].offset = array.offset;
        if (index != skipped)
            arguments.byte_arrays[index].bytes.assign(body + array.start, body + array.start + array.length);
    }
}

} // namespace

Result<JsonArguments> decode_call_body(std::string_view body)
{
    auto layout = TRY(read_layout(body));
    JsonArguments arguments{std::string(layout.text), json::AttachedByteArrays(layout.arrays.size())};
    copy_arrays(layout, reinterpret_cast<std::uint8_t const*>(body.data()), arguments, layout.arrays.size());
    return arguments;
}

Result<JsonArguments> decode_call_body(std::vector<std::uint8_t> body)
{
    auto layout = TRY(read_layout(std::string_view(reinterpret_cast<char const*>(body.data()), body.size())));
    JsonArguments arguments{std::string(layout.text), json::AttachedByteArrays(layout.arrays.size())};
    if (layout.arrays.empty())
        return arguments;
    // Index of the longest array; among equal lengths the first one is kept.
    auto const largest = static_cast<std::size_t>(
        std::ranges::max_element(layout.arrays, {}, &BodyLayout::Array::length) - layout.arrays.begin());
    copy_arrays(layout, body.data(), arguments, largest);
    // Moved to the front of the body's own memory, which is already in place: no new
    // allocation, where a fresh one of an upload's size costs more than the move.
    auto const& kept = layout.arrays[largest];
    // memmove, because source and target overlap inside one buffer; the other arrays were copied
    // out just before, since this move overwrites their bytes.
    std::memmove(body.data(), body.data() + kept.start, kept.length);
    body.resize(kept.length);
    // The vector keeps the capacity of the whole body; resize only shrinks its size.
    arguments.byte_arrays[largest].bytes = std::move(body);
    return arguments;
}

CallBodyResponse call_body_response(Answer answer)
{
    // A view of a literal, so it stays valid in the returned struct.
    std::string_view const outcome = answer.succeeded() ? "success" : "failure";
    // Without byte arrays the JSON text is sent as it is, whatever form the call came in.
    if (answer.byte_arrays.empty())
        return {"application/json", outcome, std::move(answer.json)};
    return {call_body_content_type, outcome, encode_call_body(answer.json, answer.byte_arrays)};
}

} // namespace reeltwine::bridge
