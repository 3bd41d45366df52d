/*
 * Checks the opener plugin. is_allowed_url admits only well-formed http, https, mailto and tel
 * addresses. run_opener_command passes allowed URLs and existing absolute paths to the desktop
 * services and refuses the rest. RecordingDesktop supplies services whose callbacks only record
 * what they get, so the tests can check that refused calls never reach the desktop.
 */
#include "common/json_reader.h"
#include "shell/plugins/opener.h"
#include "platform/files.h"
#include "shell/plugins/plugin_calls.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

TEST(OpenerScope, admits_only_web_mail_and_phone_addresses)
{
    // Scheme and host match whatever their case.
    for (auto url : {"http://example.com", "https://example.com/ads/popup?x=1", "HTTPS://EXAMPLE.COM",
                     "mailto:someone@example.com", "tel:+15551234"})
        EXPECT_TRUE(opener::is_allowed_url(url)) << url;
    // Refused: other schemes, a missing or extra slash, mailto with no address, text with no
    // scheme, empty text, and a space or a line break in the URL.
    for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "reeltwine://app/index.html", "ftp://example.com",
                     "http:/example.com", "https:///etc/passwd", "mailto:", "example.com", "", ":x",
                     "https://example.com/a b", "https://example.com/\n", "smb://host/share", "data:text/html,x"})
        EXPECT_FALSE(opener::is_allowed_url(url)) << url;
}

struct RecordingDesktop {
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;
    // The callbacks capture this, so the services must not outlive the RecordingDesktop.
    PluginServices services()
    {
        return PluginServices{
            .open_url = [this](std::string const& url) -> Result<void> {
                opened.push_back(url);
                return {};
            },
            .reveal_item = [this](std::filesystem::path const& path) -> Result<void> {
                revealed.push_back(path);
                return {};
            },
            .file_scope = {},
        };
    }
};

std::string error_text(Answer const& answer)
{
    EXPECT_FALSE(answer.succeeded()) << answer.json;
    auto document = json::Document::parse(answer.json);
    return document.has_value() ? document->root().as_string() : answer.json;
}

TEST(OpenerCommands, open_url_hands_allowed_addresses_to_the_desktop_and_refuses_the_rest)
{
    RecordingDesktop desktop;
    auto services = desktop.services();
    auto open = [&](std::string const& arguments) {
        return run_opener_command(opener_open_url, JsonArguments{arguments}, services);
    };
    EXPECT_EQ(open(R"({"url":"https://example.com/ads/popup"})").json, "null");
    // A null "with" counts as absent and is accepted.
    EXPECT_EQ(open(R"({"url":"mailto:a@example.com","with":null})").json, "null");
    EXPECT_EQ(error_text(open(R"({"url":"file:///etc/passwd"})")),
              "Not allowed to open url file:///etc/passwd: only http, https, mailto and tel addresses are opened");
    // Naming a program in "with" is refused, even for an allowed URL.
    EXPECT_NE(error_text(open(R"({"url":"https://example.com","with":"sh"})")).find("not allowed"), std::string::npos);
    EXPECT_NE(error_text(open(R"({})")).find("`url`"), std::string::npos);
    EXPECT_NE(error_text(open("not json")).find("JSON"), std::string::npos);
    // Only the two accepted URLs reached the desktop, in the order they were opened.
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://example.com/ads/popup", "mailto:a@example.com"}));
}

TEST(OpenerCommands, reveal_item_in_dir_needs_an_existing_absolute_path)
{
    RecordingDesktop desktop;
    auto services = desktop.services();
    auto reveal = [&](std::string const& path) {
        return run_opener_command(opener_reveal_item, JsonArguments{"{\"path\":" + testing::json_text(path) + "}"},
                                  services);
    };
    // The path arrives as UTF-8 text whatever the system's code page.
    auto folder = std::filesystem::temp_directory_path() / files::path_from_utf8("reeltwine-revealed-\xc3\xa9");
    // The folder has a name beyond ASCII, made on disk so the first reveal finds it.
    std::filesystem::create_directories(folder);
    auto const folder_text = files::utf8_from_path(folder);
    EXPECT_TRUE(reveal(folder_text).succeeded());
    auto missing = error_text(reveal(folder_text + "-missing"));
    // A path that does not exist is refused with this exact message, quoting the path as it was
    // given.
    EXPECT_EQ(missing, "cannot reveal \"" + folder_text + "-missing\": no such file");
    // A relative path is refused.
    EXPECT_FALSE(reveal("relative").succeeded());
    // Only the existing folder reached the desktop, and it arrives as the same path made from the
    // UTF-8 text.
    EXPECT_EQ(desktop.revealed, std::vector<std::filesystem::path>{folder});
    std::filesystem::remove(folder);
}

} // namespace
} // namespace reeltwine
