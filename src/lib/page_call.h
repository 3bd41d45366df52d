#pragma once

#include "app_base/app_handle.h"
#include "common/json_attached.h"
#include "common/json_writer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace reeltwine {

// The arguments of a call as JSON text (normally an object of camelCase keys), with any
// byte arrays that came as bytes beside it in place of empty arrays of the text.
struct JsonArguments {
    std::string text;
    json::AttachedByteArrays byte_arrays = {};
};

// A call that carried raw bytes in place of JSON arguments.
struct RawBytesPayload {
    std::vector<std::uint8_t> bytes;
};

using CallPayload = std::variant<JsonArguments, RawBytesPayload>;

// How a call settles: the JSON text of the result, or a JSON value describing the
// failure (always a string holding one message in this program).
// A success may carry its byte arrays beside the text (see json::AttachedByteArray), when
// the call asked for that form.
struct Answer {
    enum class Outcome { Success, Failure };

    Outcome outcome;
    std::string json;
    json::AttachedByteArrays byte_arrays = {};

    static Answer success(std::string json_text, json::AttachedByteArrays byte_arrays = {})
    {
        return {Outcome::Success, std::move(json_text), std::move(byte_arrays)};
    }
    static Answer failure(std::string_view message);
    bool succeeded() const { return outcome == Outcome::Success; }
};

// Settles one page call, exactly once. Dropping a channel that never answered settles
// the call with a failure, so that no page call waits forever.
class AnswerChannel {
public:
    using Deliver = std::function<void(Answer)>;

    explicit AnswerChannel(Deliver deliver) : m_deliver(std::move(deliver)) {}
    AnswerChannel(AnswerChannel&& other) noexcept : m_deliver(std::exchange(other.m_deliver, nullptr)) {}
    AnswerChannel& operator=(AnswerChannel&&) = delete;
    AnswerChannel(AnswerChannel const&) = delete;
    ~AnswerChannel();

    // May be called from any thread; later calls are ignored.
    void answer(Answer answer);

private:
    Deliver m_deliver;
};

// One call from the page, as the framework hands it over.
struct PageCall {
    std::string command;
    CallPayload payload;
    AnswerChannel answer;
    // The handle of the application the calling page belongs to.
    AppHandle app;
    // How the answer's byte arrays travel back: the transport says what it carries.
    json::Writer::ByteArrayForm answer_form = json::Writer::ByteArrayForm::Numbers;
};

} // namespace reeltwine
