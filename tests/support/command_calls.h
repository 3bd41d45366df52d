#pragma once

#include "app_base/app_handle.h"
#include "common/json_reader.h"
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>

namespace reeltwine::testing {

inline AppHandle test_app()
{
    std::error_code unusable; // a test may point the temporary folder at a file
    return AppHandle(std::make_shared<Application const>(
        Application{.resource_dir = std::filesystem::temp_directory_path(unusable), .settings = default_settings()}));
}

// Sends one call the way the framework does and waits for its answer.
inline Answer call_with_payload(std::string name, CallPayload payload)
{
    auto settled = std::make_shared<std::promise<Answer>>();
    auto answer = settled->get_future();
    handle_page_call(PageCall{
        .command = std::move(name),
        .payload = std::move(payload),
        .answer = AnswerChannel([settled](Answer answer) { settled->set_value(std::move(answer)); }),
        .app = test_app(),
    });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within a minute";
        return Answer::failure("no answer");
    }
    return answer.get();
}

inline Answer call(std::string name, std::string arguments_json = "{}")
{
    return call_with_payload(std::move(name), JsonArguments{std::move(arguments_json)});
}

// The message of a failure answer (the answer is a JSON string).
inline std::string failure_text(Answer const& answer)
{
    EXPECT_FALSE(answer.succeeded()) << answer.json;
    auto document = json::Document::parse(answer.json);
    if (document.is_error() || document->root().kind() != json::Kind::String)
        return "<not a JSON string: " + answer.json + ">";
    return document->root().as_string();
}

// The JSON text of a successful answer.
inline std::string success_json(Answer const& answer)
{
    EXPECT_TRUE(answer.succeeded()) << answer.json;
    return answer.json;
}

} // namespace reeltwine::testing
