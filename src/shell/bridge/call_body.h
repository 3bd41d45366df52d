#pragma once

#include "common/json_attached.h"
#include "common/result.h"
#include "lib/page_call.h"

#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::bridge {

// The binary body of a call or of its answer: a JSON text whose byte arrays travel as raw
// bytes beside it, each standing for an empty array "[]" of the text. Integers are
// 32-bit little-endian:
//   text length, the JSON text (UTF-8),
//   count of byte arrays, then for each its offset in the text and its length,
//   then the byte arrays' bytes one after another.
// The page's side writes and reads the same form (ui/src/lib/native.ts).

// Content type of a request whose body has this form; any other body is JSON text.
inline constexpr std::string_view call_body_content_type = "application/x-reeltwine-call";

std::string encode_call_body(std::string_view json_text, json::AttachedByteArrays const& byte_arrays);

// The arguments of one call from such a body. The JSON text is checked later, with the
// arrays' places, when the arguments are read; here only the framing.
Result<JsonArguments> decode_call_body(std::string_view body);
// The same from a body that is handed over: its largest byte array keeps the body's own
// memory, so that a large upload is not copied once more.
Result<JsonArguments> decode_call_body(std::vector<std::uint8_t> body);

// The response to a posted call: a call body when the result holds byte arrays, its JSON
// text otherwise (the page reads small texts more cheaply than bodies of bytes), whatever
// form the call came in. Its outcome travels in the outcome header (page_scripts.h).
struct CallBodyResponse {
    std::string_view content_type;
    std::string_view outcome;
    std::string body;
};
CallBodyResponse call_body_response(Answer answer);

} // namespace reeltwine::bridge
