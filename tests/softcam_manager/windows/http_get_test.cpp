#include "softcam_manager/loopback_http_server.h"

#include "softcam_manager/http_get.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

using namespace testing;

// Short limits shared by every request in these tests; loopback replies arrive well inside them.
TransferLimits const quick_limits{.connect_timeout = std::chrono::seconds(10),
                                  .low_speed_bytes_per_second = 1,
                                  .low_speed_time = std::chrono::seconds(10)};

TEST(WinHttpGet, AnswersCarryTheStatusAndForA2xxTheBody)
{
    // The length argument keeps the leading NUL. The nine bytes are \0, \r, \n, \x1a, \xff, a
    // blank and "end", and the C-string constructor would cut them to nothing.
    std::string const binary("\0\r\n\x1a\xff end", 9);
    LoopbackHttpServer server;
    server.route("/ok", {.body = binary});
    server.route("/moved", HttpReply::redirect("/ok"));
    server.route("/missing", {.status = 404, .reason = "Gone Fishing", .body = "nothing here"});
    // 300 << 20 bytes is 300 MiB, above the 256 MiB in the expected error, although only one byte
    // is sent.
    server.route("/huge", {.body = "x", .declared_length = std::size_t{300} << 20});

    struct Case {
        char const* path;
        long status;
        std::optional<std::string> body; // none: no body read
        std::string body_error = {};
    };
    // "/missing" has neither a body nor a body_error, so neither branch below runs and a 404 is
    // checked for its status alone.
    Case const cases[] = {
        {"/ok", 200, binary},
        {"/moved", 200, binary},
        {"/missing", 404, std::nullopt},
        {"/huge", 200, std::nullopt, "Response body is larger than 256 MiB"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.path);
        auto response = http_get(server.url(test.path), "ReelTwine/1.0", quick_limits);
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->status, test.status);
        if (test.body) {
            ASSERT_TRUE(response->body.has_value()) << response->body.error().message;
            EXPECT_EQ(std::string(response->body->begin(), response->body->end()), *test.body);
        } else if (!test.body_error.empty()) {
            ASSERT_TRUE(response->body.is_error());
            EXPECT_EQ(response->body.error().message, test.body_error);
        }
    }
    // Every request carries the agent given to http_get, including the one the redirect led to.
    for (auto const& seen : server.requests())
        EXPECT_EQ(seen.user_agent, "ReelTwine/1.0") << seen.path;
    // The set-up shows the standard phrase, whatever the server sent with its status.
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
}

TEST(WinHttpGet, ARefusedConnectionGetsATextOfOurOwn)
{
    std::string url;
    {
        // A port that was just free: nobody listens there any more.
        LoopbackHttpServer gone;
        url = gone.url("/repos/o/r/releases/latest");
    }
    auto response = http_get(url, "ReelTwine/1.0", quick_limits);
    ASSERT_TRUE(response.is_error());
    EXPECT_EQ(response.error().message, "Request to " + url + " failed: Could not connect to the server (os error 12029)");
}

TEST(WinHttpGet, OnlyHttpAndHttpsAreAsked)
{
    auto response = http_get("ftp://127.0.0.1/softcam.zip", "ReelTwine/1.0", quick_limits);
    ASSERT_TRUE(response.is_error());
    // Only the prefix is fixed; the reason after it comes from the platform.
    EXPECT_TRUE(response.error().message.starts_with("Request to ftp://127.0.0.1/softcam.zip failed: "))
        << response.error().message;
}

} // namespace
} // namespace reeltwine
