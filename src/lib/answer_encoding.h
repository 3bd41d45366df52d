#pragma once

#include "common/json_values.h"
#include "common/json_writer.h"
#include "common/result.h"
#include "lib/page_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

template <class T>
std::string to_json_text(T const& value)
{
    json::Writer writer;
    write_json(writer, value);
    return writer.take();
}

// A body's outcome as the call's answer: the result as JSON (nothing as null), or the
// error's message as a JSON string. Byte arrays are written in `form`.
template <class T>
Answer encode_answer(Result<T> const& outcome, json::Writer::ByteArrayForm form = json::Writer::ByteArrayForm::Numbers)
{
    if (outcome.is_error())
        return Answer::failure(outcome.error().message);
    if constexpr (std::is_void_v<T>) {
        return Answer::success("null");
    } else {
        json::Writer writer(form);
        write_json(writer, outcome.value());
        auto text = writer.take();
        return Answer::success(std::move(text), writer.take_attached());
    }
}

} // namespace reeltwine
