#pragma once

#include "common/json_writer.h"
#include "common/result.h"
#include "lib/page_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

// JSON forms of the plain values a command answers. Records add their own
// `write_json(json::Writer&, Record const&)` beside the record, writing fields in declared order.
inline void write_json(json::Writer& writer, std::string const& text) { writer.string(text); }
inline void write_json(json::Writer& writer, bool value) { writer.boolean(value); }
inline void write_json(json::Writer& writer, std::uint32_t value) { writer.unsigned_integer(value); }
inline void write_json(json::Writer& writer, std::uint64_t value) { writer.unsigned_integer(value); }
inline void write_json(json::Writer& writer, double value) { writer.float64(value); }
inline void write_json(json::Writer& writer, float value) { writer.float32(value); }
inline void write_json(json::Writer& writer, std::vector<std::uint8_t> const& bytes) { writer.byte_array(bytes); }

template <class T>
void write_json(json::Writer& writer, std::optional<T> const& value)
{
    if (value)
        write_json(writer, *value);
    else
        writer.null();
}

template <class T>
void write_json(json::Writer& writer, std::vector<T> const& values)
{
    writer.begin_array();
    for (auto const& value : values)
        write_json(writer, value);
    writer.end_array();
}

template <class T>
std::string to_json_text(T const& value)
{
    json::Writer writer;
    write_json(writer, value);
    return writer.take();
}

// A body's outcome as the call's answer: the result as JSON (nothing as null), or the
// error's message as a JSON string.
template <class T>
Answer encode_answer(Result<T> const& outcome)
{
    if (outcome.is_error())
        return Answer::failure(outcome.error().message);
    if constexpr (std::is_void_v<T>)
        return Answer::success("null");
    else
        return Answer::success(to_json_text(outcome.value()));
}

} // namespace reeltwine
