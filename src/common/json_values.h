#pragma once

#include "common/json_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine {

// JSON forms of plain values. A record adds `write_json(json::Writer&, Record const&)`
// beside itself, usually through write_record with its fields in declared order.
inline void write_json(json::Writer& writer, std::string const& text) { writer.string(text); }
inline void write_json(json::Writer& writer, bool value) { writer.boolean(value); }
inline void write_json(json::Writer& writer, std::uint8_t value) { writer.unsigned_integer(value); }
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

// One member of a record as it is written: its name and its value.
template <class T>
struct JsonField {
    std::string_view name;
    T const& value;
};

template <class T>
JsonField<T> json_field(std::string_view name, T const& value)
{
    return {name, value};
}

// Writes a record as one object whose members come in the order given.
template <class... T>
void write_record(json::Writer& writer, JsonField<T> const&... fields)
{
    writer.begin_object();
    ((writer.key(fields.name), write_json(writer, fields.value)), ...);
    writer.end_object();
}

} // namespace reeltwine
