/*
 * Writes failure answers as JSON string messages and keeps the answer channel's deliver-once rule.
 * Answering clears the deliver function before calling it, so repeat answers and the destructor do
 * nothing.
 */
#include "lib/page_call.h"

#include "common/json_writer.h"

namespace reeltwine {

Answer Answer::failure(std::string_view message)
{
    json::Writer writer;
    writer.string(message);
    return {Outcome::Failure, writer.take(), {}};
}

AnswerChannel::~AnswerChannel()
{
    if (m_deliver)
        answer(Answer::failure("the command ended without an answer"));
}

void AnswerChannel::answer(Answer answer)
{
    auto deliver = std::exchange(m_deliver, nullptr);
    if (deliver)
        deliver(std::move(answer));
}

} // namespace reeltwine
