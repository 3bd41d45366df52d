// The windowed program under Wine, against the stand-in of the web view's loader: a real
// Win32 window on the test's X server, and the stand-in's record of what the window asked
// of the web view.
#include "app_base/app_identity.h"
#include "app_base/settings.h"
#include "platform/executable_path.h"
#include "platform/files.h"
#include "shell/assets/asset_resolution.h"
#include "shell/assets/embedded_page.h"
#include "shell/bridge/call_body.h"
#include "shell/bridge/page_scripts.h"
#include "shell/windows/web_message_relay.h"
#include "support/scratch_folder.h"
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace reeltwine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

enum class Loader { StandIn, WithoutFactory, Missing };

std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// As the stand-in writes a script: one line, backslash, CR and LF escaped.
std::string one_line(std::string_view text)
{
    std::string line;
    for (char character : text) {
        if (character == '\\')
            line += "\\\\";
        else if (character == '\n')
            line += "\\n";
        else if (character == '\r')
            line += "\\r";
        else
            line += character;
    }
    return line;
}

struct TopLevelWindows {
    DWORD process;
    std::vector<HWND> found;
};

// The visible top-level windows of one process.
std::vector<HWND> windows_of(DWORD process)
{
    TopLevelWindows search{process, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<TopLevelWindows*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == search.process && ::IsWindowVisible(window))
                search.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The program copied into a folder of its own with the chosen loader beside it.
class WindowProgram : public ::testing::Test {
protected:
    // Wine starts its desktop process for the first program that asks for the desktop, and
    // that process keeps the starter's standard error open for as long as it runs: started
    // by the program under test, it would hold the test's folder past the test's end.
    void SetUp() override { ASSERT_NE(::GetDesktopWindow(), nullptr); }

    // Each start in a folder of its own.
    std::unique_ptr<test::TestProcess> start(Loader loader, std::string const& mode = "")
    {
        m_run = m_folder.path() / ("run-" + std::to_string(++m_runs));
        fs::create_directories(m_run);
        fs::copy_file(REELTWINE_WINDOW_PROGRAM, m_run / "reeltwine.exe");
        if (loader == Loader::StandIn)
            fs::copy_file(REELTWINE_STAND_IN_WEB_VIEW, m_run / "WebView2Loader.dll");
        else if (loader == Loader::WithoutFactory)
            fs::copy_file(REELTWINE_STAND_IN_WITHOUT_FACTORY, m_run / "WebView2Loader.dll");
        auto process = std::make_unique<test::TestProcess>(test::TestProcessOptions{
            .arguments = {(m_run / "reeltwine.exe").string()},
            .standard_output = m_run / "out.txt",
            .standard_error = m_run / "err.txt",
            .left_out = {},
            .environment = {{"REELTWINE_STAND_IN_RECORD", record_path().string()},
                            {"REELTWINE_STAND_IN_MODE", mode},
                            {"REELTWINE_STAND_IN_EVENTS", events_path().string()}},
        });
        EXPECT_TRUE(process->started());
        return process;
    }

    fs::path record_path() const { return m_run / "record.txt"; }
    fs::path run_folder() const { return m_run; }
    fs::path events_path() const { return m_run / "events.txt"; }

    // Has the stand-in raise these, in order, as the web view would.
    void raise(std::vector<std::string> const& events) const
    {
        std::string text;
        for (auto const& event : events)
            text += event + "\n";
        std::ofstream file(events_path(), std::ios::binary | std::ios::app);
        file << text;
    }

    // The program on its page, with the web view taking events.
    std::unique_ptr<test::TestProcess> start_on_page()
    {
        auto program = start(Loader::StandIn);
        EXPECT_TRUE(wait_for_record("navigate ")) << standard_error();
        return program;
    }

    // The first line of the record starting so, once there.
    std::optional<std::string> wait_for_line(std::string_view start) const
    {
        if (!wait_for_record(start))
            return std::nullopt;
        for (auto const& line : record()) {
            if (line.starts_with(start))
                return line;
        }
        return std::nullopt;
    }

    // Closes the program's window as the user would and waits for its end: a program killed
    // with its window open now and then holds up another's end under Wine.
    void close(test::TestProcess& program) const
    {
        auto windows = windows_of(static_cast<DWORD>(program.pid()));
        ASSERT_EQ(windows.size(), 1u);
        ::PostMessageW(windows.front(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program.wait_for(30s), std::optional<int>(0)) << standard_error();
    }

    std::size_t lines_starting(std::string_view start) const
    {
        std::size_t count = 0;
        for (auto const& line : record())
            count += line.starts_with(start) ? 1 : 0;
        return count;
    }
    std::vector<std::string> record() const { return lines_of(read_file(record_path())); }
    std::vector<std::string> record_without_options() const
    {
        std::vector<std::string> lines;
        for (auto& line : record()) {
            if (!line.starts_with("scheme ") && !line.starts_with("options "))
                lines.push_back(std::move(line));
        }
        return lines;
    }
    std::string standard_error() const { return read_file(m_run / "err.txt"); }
    std::string standard_output() const { return read_file(m_run / "out.txt"); }

    // Waits (generously: Wine on a loaded machine) until the record holds a line starting so.
    bool wait_for_record(std::string_view start) const
    {
        for (auto waited = 0ms; waited < 30s; waited += 50ms) {
            for (auto const& line : record()) {
                if (line.starts_with(start))
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    test::ScratchFolder m_folder;
    fs::path m_run;
    int m_runs = 0;
};

TEST_F(WindowProgram, OpensOneWindowOnTheStartAddressWithTheBridgeScriptInPlaceFirstAndEndsWithZeroWhenClosed)
{
    // Callbacks from the loop as the real web view gives them, inside the call, and twice.
    for (std::string mode : {"", "sync", "twice"}) {
        SCOPED_TRACE("callbacks " + (mode.empty() ? std::string("later") : mode));
        auto program = start(Loader::StandIn, mode);
        ASSERT_TRUE(wait_for_record("navigate ")) << standard_error();

        auto windows = windows_of(static_cast<DWORD>(program->pid()));
        ASSERT_EQ(windows.size(), 1u);
        wchar_t title[64]{};
        ::GetWindowTextW(windows.front(), title, 64);
        EXPECT_EQ(std::wstring(title), L"reeltwine");
        RECT client{};
        ::GetClientRect(windows.front(), &client);
        EXPECT_EQ(client.right - client.left, 1200);
        EXPECT_EQ(client.bottom - client.top, 600);

        // The environment's options: the app's scheme registered, secure and with its authority.
        EXPECT_EQ(lines_starting("scheme "), 1u);
        EXPECT_EQ(lines_starting("scheme reeltwine secure 1 authority 1 origins reeltwine://app"), 1u)
            << read_file(record_path());
        EXPECT_EQ(lines_starting("options version 1"), 1u) << read_file(record_path());
        auto lines = record_without_options();
        ASSERT_EQ(lines.size(), 7u) << read_file(record_path());
        EXPECT_TRUE(lines[0].starts_with("environment ")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("\\com.reeltwine.app")) << lines[0];
        EXPECT_EQ(lines[1], "controller window");
        EXPECT_EQ(lines[2], "bounds 0 0 1200 600");
        EXPECT_EQ(lines[3], "filter reeltwine://app/* all");
        std::string const page_world = bridge::page_world_script(default_settings().ad_site_origin,
                                                                 bridge::LinkHandling::OpenOtherOriginsWithOpener);
        EXPECT_TRUE(lines[4] == "script " + one_line(windows_shell::for_app_top_level_only(page_world)))
            << "not the bridge's page script: " << lines[4].substr(0, 80);
        EXPECT_TRUE(lines[5] == "script " + one_line(windows_shell::web_message_relay_script()))
            << "not the relay: " << lines[5].substr(0, 80);
        EXPECT_EQ(lines[6], "navigate reeltwine://app/index.html");

        ::PostMessageW(windows.front(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program->wait_for(30s), std::optional<int>(0)) << standard_error();
        EXPECT_EQ(record().back(), "close");
        EXPECT_EQ(standard_output(), "");
    }
}

// Points the user's Downloads folder elsewhere while it lives: the prefix's own is a link
// to the home folder.
class DownloadFolderMoved {
public:
    explicit DownloadFolderMoved(fs::path const& folder)
    {
        DWORD size = sizeof(m_old);
        m_had_old = ::RegGetValueW(HKEY_CURRENT_USER, shell_folders, downloads, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                   &m_old_type, m_old, &size) == ERROR_SUCCESS;
        m_old_size = size;
        std::wstring const path = folder.wstring();
        EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, shell_folders, downloads, REG_EXPAND_SZ, path.c_str(),
                                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    DownloadFolderMoved(DownloadFolderMoved const&) = delete;
    DownloadFolderMoved& operator=(DownloadFolderMoved const&) = delete;
    ~DownloadFolderMoved()
    {
        if (m_had_old)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, shell_folders, downloads, m_old_type, m_old, m_old_size);
        else
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, shell_folders, downloads);
    }

private:
    static constexpr wchar_t const* shell_folders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr wchar_t const* downloads = L"{374DE290-123F-4565-9164-39C4925E467B}";
    bool m_had_old = false;
    DWORD m_old_type = REG_EXPAND_SZ;
    wchar_t m_old[1024]{};
    DWORD m_old_size = 0;
};

TEST_F(WindowProgram, SavesDownloadsInTheUsersDownloadsFolderUnderTheirLastNameNeverReplacingAFile)
{
    test::ScratchFolder home;
    fs::path const downloads = home.path() / "not yet" / "Downloads";
    DownloadFolderMoved moved(downloads);
    auto program = start_on_page();
    // What the web view proposes: a path of its own choosing, or a name with folders.
    struct Case {
        std::string proposed;
        std::string saved_as;
    };
    std::vector<Case> const cases = {
        {R"(C:\users\someone\Downloads\name.txt)", "name.txt"},
        {"name.txt", "name (1).txt"},
        {R"(..\..\windows\system32\name.txt)", "name (2).txt"},
        {"../../up/report", "report"},
        {"\u00e9t\u00e9.csv", "\u00e9t\u00e9.csv"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        Case const& each = cases[index];
        SCOPED_TRACE(each.proposed);
        raise({"download " + each.proposed});
        for (auto waited = 0ms; lines_starting("download-") <= index && waited < 30s; waited += 50ms)
            std::this_thread::sleep_for(50ms);
        auto const lines = record();
        std::vector<std::string> answers;
        for (auto const& line : lines) {
            if (line.starts_with("download-"))
                answers.push_back(line);
        }
        ASSERT_EQ(answers.size(), index + 1) << read_file(record_path());
        std::string const prefix = "download-path ";
        ASSERT_TRUE(answers.back().starts_with(prefix)) << answers.back();
        fs::path const saved = files::path_from_utf8(answers.back().substr(prefix.size()));
        EXPECT_EQ(files::utf8_from_path(saved.filename()), each.saved_as);
        // The folder is made for it; the web view writes the file, as the test does here.
        ASSERT_TRUE(fs::is_directory(downloads));
        EXPECT_TRUE(fs::equivalent(saved.parent_path(), downloads)) << files::utf8_from_path(saved);
        std::ofstream(saved, std::ios::binary) << "saved";
    }
    close(*program);
}

TEST_F(WindowProgram, AWebViewThatNeverComesLeavesTheWindowThatStillCloses)
{
    auto program = start(Loader::StandIn, "never");
    ASSERT_TRUE(wait_for_record("environment "));
    std::vector<HWND> windows;
    for (auto waited = 0ms; windows.empty() && waited < 30s; waited += 50ms) {
        std::this_thread::sleep_for(50ms);
        windows = windows_of(static_cast<DWORD>(program->pid()));
    }
    ASSERT_EQ(windows.size(), 1u);
    ::PostMessageW(windows.front(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program->wait_for(30s), std::optional<int>(0)) << standard_error();
    EXPECT_EQ(record_without_options().size(), 1u);
}

TEST_F(WindowProgram, ALoaderThatCannotStartTheWebViewEndsTheProgramWith101AndItsError)
{
    struct Case {
        char const* name;
        Loader loader;
        char const* mode;
        std::vector<char const*> report_parts;
    };
    Case const cases[] = {
        {"no loader", Loader::Missing, "",
         {"error while running the application: cannot load \"", "WebView2Loader.dll\": ", "(os error 126)"}},
        {"no factory", Loader::WithoutFactory, "",
         {"error while running the application: \"", "WebView2Loader.dll\" has no CreateCoreWebView2EnvironmentWithOptions"}},
        {"no runtime", Loader::StandIn, "no-runtime",
         {"error while running the application: cannot start the web view: ", "(0x80070002)"}},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        auto program = start(each.loader, each.mode);
        EXPECT_EQ(program->wait_for(30s), std::optional<int>(101));
        std::string const report = standard_error();
        for (auto part : each.report_parts)
            EXPECT_NE(report.find(part), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with("\n")) << report;
        EXPECT_TRUE(windows_of(static_cast<DWORD>(program->pid())).empty());
    }
}

std::string hex(std::vector<std::uint8_t> const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The record's line for an address answered with this asset.
std::string answer_line(std::string const& address, ServedAsset const& asset)
{
    return "answer " + address + " 200 Content-Type: " + asset.content_type + " " + hex(asset.bytes);
}

ServedAsset served(std::string_view path)
{
    auto asset = resolve_asset_request(embedded_page_assets(), path);
    EXPECT_TRUE(asset.has_value()) << path;
    return asset.has_value() ? asset.release_value() : ServedAsset{};
}

TEST_F(WindowProgram, AnswersTheAppsOriginFromThePackedPageAndLeavesOtherAddressesAlone)
{
    auto program = start_on_page();
    auto const& assets = embedded_page_assets().assets;
    ASSERT_FALSE(assets.empty());
    std::vector<std::string> requests;
    for (auto const& asset : assets)
        requests.push_back("request reeltwine://app" + std::string(asset.key));
    std::vector<std::string> const strays = {
        "reeltwine://app/no/such/page",
        "reeltwine://app/index.html?from=start#top",
        "reeltwine://app/..%2f..%2fwindows/win.ini",
    };
    for (auto const& stray : strays)
        requests.push_back("request " + stray);
    std::vector<std::string> const outside = {"https://example.com/index.html", "reeltwine://app.example/index.html"};
    for (auto const& address : outside)
        requests.push_back("request " + address);
    raise(requests);
    ASSERT_TRUE(wait_for_record("unfiltered " + outside.back())) << read_file(record_path()).substr(0, 400);

    for (auto const& asset : assets) {
        std::string const address = "reeltwine://app" + std::string(asset.key);
        auto line = wait_for_line("answer " + address + " ");
        ASSERT_TRUE(line) << address;
        // Each with its own bytes: no fallback to the page document.
        ServedAsset const expected = served(asset.key);
        EXPECT_EQ(expected.key, asset.key);
        EXPECT_TRUE(*line == answer_line(address, expected)) << line->substr(0, 160);
    }
    // An unknown path, a query and an escape that climbs: the page document, as on Linux.
    ServedAsset const page = served("/index.html");
    for (auto const& stray : strays) {
        auto line = wait_for_line("answer " + stray + " ");
        ASSERT_TRUE(line) << stray;
        EXPECT_TRUE(line->ends_with(" " + hex(page.bytes))) << line->substr(0, 160);
    }
    for (auto const& address : outside)
        EXPECT_EQ(lines_starting("answer " + address), 0u);
    close(*program);
}

TEST_F(WindowProgram, TakesCallsOnlyFromTheAppsOwnTopLevelDocumentAndPostsTheirAnswers)
{
    auto program = start_on_page();
    std::string const page = "reeltwine://app/index.html";
    auto call = [](std::string const& call_id, std::string const& command, std::string const& arguments) {
        return call_id + " " + command + "\\n" + arguments; // escaped as the events file wants it
    };
    // Refused: a frame of another origin, a top-level document of another origin, and the
    // app's page once the view has left it (its late message is taken, but not answered there).
    raise({"message frame https://ads.example/ " + call("5", "greet", R"({"name":"frame"})"),
           "message top https://evil.example/ " + call("6", "greet", R"({"name":"evil"})"),
           "source https://elsewhere.example/",
           "message top https://elsewhere.example/ " + call("7", "greet", R"({"name":"away"})"),
           "message top " + page + " " + call("8", "greet", R"({"name":"late"})"), "document"});
    ASSERT_TRUE(wait_for_record("document "));
    // Timers come only when no posted message waits: the late answer has had its turn.
    raise({"document"});
    for (auto waited = 0ms; lines_starting("document ") < 2 && waited < 30s; waited += 50ms)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(lines_starting("document "), 2u);
    EXPECT_EQ(lines_starting("unheard frame message from https://ads.example/"), 1u);

    struct Case {
        std::string message;
        std::string answer;
    };
    std::vector<Case> const cases = {
        {call("1", "greet", R"({"name":"Wine"})"), R"(post 1 s"Hello, Wine! You've been greeted from ReelTwine!")"},
        {call("2", "gr%65et", R"({"name":"Ünïcode"})"), R"(post 2 s"Hello, Ünïcode! You've been greeted from ReelTwine!")"},
        {call("3", "no_such_command", "{}"), R"(post 3 f"Command no_such_command not found")"},
        {call("4", "greet", "{}"), "post 4 f\""},
        {"not a call", R"(post 0 f"a call is a command name and its arguments as JSON text")"},
    };
    std::vector<std::string> events = {"source " + page};
    for (auto const& each : cases)
        events.push_back("message top " + page + " " + each.message);
    events.push_back("json-message " + page + R"( {"not":"text"})");
    raise(events);
    for (auto const& each : cases) {
        SCOPED_TRACE(each.message);
        auto line = wait_for_line(each.answer.substr(0, each.answer.find(' ', 5) + 1));
        ASSERT_TRUE(line) << read_file(record_path()).substr(0, 400);
        EXPECT_TRUE(line->starts_with(each.answer)) << *line;
    }
    auto argument_error = wait_for_line("post 4 ");
    ASSERT_TRUE(argument_error);
    EXPECT_NE(argument_error->find("name"), std::string::npos) << *argument_error;
    ASSERT_TRUE(wait_for_record("post 0 ")); // the bad form, and the message that is no text
    for (auto waited = 0ms; lines_starting("post 0 ") < 2 && waited < 30s; waited += 50ms)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(lines_starting("post 0 "), 2u);
    for (auto refused : {"post 5 ", "post 6 ", "post 7 ", "post 8 "})
        EXPECT_EQ(lines_starting(refused), 0u) << refused;
    close(*program);
}

// The plugins in their Windows form, routed by the window: a call inside the scope is
// answered, the driver folder is out of reach, and a command the app does not grant is refused.
TEST_F(WindowProgram, AnswersPluginCallsInsideTheScopeAndRefusesTheRest)
{
    auto program = start_on_page();
    std::string const page = "reeltwine://app/index.html";
    // Forward slashes: the events file keeps backslashes for its own escapes.
    auto path_text = [](fs::path const& path) {
        auto text = files::utf8_from_path(path);
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    auto const data_folder = platform::application_data_folder(app_identifier);
    auto const planted = default_settings().softcam_dir / "softcam_x64.dll";
    raise({"source " + page,
           "message top " + page + " 11 plugin:fs|exists\\n{\"path\":\"" + path_text(data_folder) + "\"}",
           "message top " + page + " 12 plugin:fs|write_file\\n{\"path\":\"" + path_text(planted) +
               "\",\"data\":[77,90]}",
           "message top " + page + " 13 plugin:fs|copy_file\\n{}"});
    struct Case {
        std::string start;
        std::string part;
    };
    for (auto const& each : std::vector<Case>{{"post 11 ", "post 11 strue"},
                                              {"post 12 ", "is outside the application's folders"},
                                              {"post 13 ", R"(post 13 f"plugin:fs|copy_file not allowed")"}}) {
        auto line = wait_for_line(each.start);
        ASSERT_TRUE(line) << read_file(record_path()).substr(0, 400);
        EXPECT_NE(line->find(each.part), std::string::npos) << *line;
    }
    EXPECT_FALSE(fs::exists(planted));
    close(*program);
}

std::string hex_of(std::string_view text) { return hex(std::vector<std::uint8_t>(text.begin(), text.end())); }

std::string from_hex(std::string_view text)
{
    auto digit = [](char character) { return character <= '9' ? character - '0' : character - 'a' + 10; };
    std::string bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2)
        bytes += static_cast<char>(digit(text[index]) << 4 | digit(text[index + 1]));
    return bytes;
}

// A response as the stand-in records it: "answer ADDRESS STATUS HEADERS HEX-BODY".
struct RecordedResponse {
    int status = 0;
    std::string headers;
    std::string body;
};

RecordedResponse recorded_response(std::string const& line, std::string const& address)
{
    std::string const rest = line.substr(("answer " + address + " ").size());
    auto const status_end = rest.find(' ');
    auto const body_start = rest.rfind(' ');
    return RecordedResponse{
        .status = std::stoi(rest.substr(0, status_end)),
        .headers = status_end == body_start ? "" : rest.substr(status_end + 1, body_start - status_end - 1),
        .body = from_hex(rest.substr(body_start + 1)),
    };
}

constexpr std::string_view app_page = "reeltwine://app/index.html";

std::string call_address(std::string const& call_id) { return "reeltwine://app/__bridge/" + call_id; }

// The headers of a post as the page's world sends them, in the events file's form.
std::string post_headers(std::string const& ticket, std::string const& command, std::string_view content_type)
{
    return std::string(bridge::ticket_header) + ":" + ticket + "|" + std::string(bridge::command_header) + ":" + command +
           "|Content-Type:" + std::string(content_type);
}

std::string post_request(std::string const& address, std::string const& headers, std::string_view body)
{
    return "post-request " + address + " " + headers + " " + hex_of(body);
}

class CallBodies : public WindowProgram {
protected:
    // Asks for the tickets of these calls (id and command) as the relay does; their tickets, in order.
    std::vector<std::string> tickets_for(std::vector<std::pair<std::string, std::string>> const& calls)
    {
        std::vector<std::string> events;
        for (auto const& [call_id, command] : calls)
            events.push_back("message top " + std::string(app_page) + " " + call_id + " " + command);
        raise(events);
        std::vector<std::string> tickets;
        for (auto const& [call_id, command] : calls) {
            auto line = wait_for_line("post " + call_id + " ");
            EXPECT_TRUE(line && line->starts_with("post " + call_id + " t")) << (line ? *line : "no reply");
            tickets.push_back(line ? line->substr(("post " + call_id + " t").size()) : "");
            EXPECT_EQ(tickets.back().size(), 64u);
        }
        return tickets;
    }

    std::optional<RecordedResponse> response_to(std::string const& address) const
    {
        auto line = wait_for_line("answer " + address + " ");
        if (!line)
            return std::nullopt;
        return recorded_response(*line, address);
    }
};

TEST_F(CallBodies, TakesABodyPostedWithTheTicketItsRelayAskedForAndAnswersItWhenTheCommandSettles)
{
    auto program = start_on_page();
    auto const tickets = tickets_for({{"1", "upload_complete_file_stream"}, {"2", "greet"}, {"3", "upload_complete_file_stream"}});
    // Bytes a text transport would mangle: NUL, 0x1A, CR LF, a byte that is no UTF-8.
    std::string const video("\0\x1a\r\n\xff\xfe-frames-", 14);
    std::string const json_text = R"({"filename":"clip.mp4","fileData":[]})";
    std::string const body = bridge::encode_call_body(
        json_text, {{.offset = json_text.find("[]"), .bytes = std::vector<std::uint8_t>(video.begin(), video.end())}});
    raise({post_request(call_address("1"), post_headers(tickets[0], "upload_complete_file_stream", bridge::call_body_content_type), body),
           post_request(call_address("2"), post_headers(tickets[1], "gr%65et", "application/json"), R"({"name":"Wine"})"),
           post_request(call_address("3"), post_headers(tickets[2], "upload_complete_file_stream", bridge::call_body_content_type),
                        "not a call body")});

    auto upload = response_to(call_address("1"));
    ASSERT_TRUE(upload) << read_file(record_path()).substr(0, 600);
    EXPECT_EQ(upload->status, 200);
    EXPECT_NE(upload->headers.find("X-Reeltwine-Outcome: success"), std::string::npos) << upload->headers;
    EXPECT_NE(upload->headers.find("Content-Type: application/json"), std::string::npos) << upload->headers;
    // The answer is the written file's path as a JSON string; the file holds the bytes as sent.
    ASSERT_TRUE(upload->body.size() > 2 && upload->body.front() == '"') << upload->body;
    std::string path = upload->body.substr(1, upload->body.size() - 2);
    for (auto at = path.find("\\\\"); at != std::string::npos; at = path.find("\\\\", at + 1))
        path.erase(at, 1);
    EXPECT_EQ(read_file(fs::path(std::u8string(path.begin(), path.end()))), video) << path;

    auto greeted = response_to(call_address("2"));
    ASSERT_TRUE(greeted);
    EXPECT_EQ(greeted->status, 200);
    EXPECT_EQ(greeted->body, R"("Hello, Wine! You've been greeted from ReelTwine!")");

    auto malformed = response_to(call_address("3"));
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->status, 200);
    EXPECT_NE(malformed->headers.find("X-Reeltwine-Outcome: failure"), std::string::npos) << malformed->headers;
    EXPECT_TRUE(malformed->body.starts_with("\"malformed call body")) << malformed->body;
    // Answered once, by the call and not by the page's files.
    for (auto call_id : {"1", "2", "3"})
        EXPECT_EQ(lines_starting("answer " + call_address(call_id) + " "), 1u) << call_id;
    close(*program);
}

TEST_F(CallBodies, RefusesPostsWithoutTheTicketIssuedForThatVeryCallAndAfterTheViewLeftTheApp)
{
    auto program = start_on_page();
    auto const tickets = tickets_for({{"1", "greet"}, {"2", "greet"}, {"3", "greet"}, {"4", "greet"}, {"5", "greet"}});
    std::string const arguments = R"({"name":"Wine"})";
    auto const json = std::string_view("application/json");
    struct Case {
        std::string name;
        std::string event;
        std::string address;
    };
    std::vector<Case> const cases = {
        {"spent", post_request(call_address("1") + "?again", post_headers(tickets[0], "greet", json), arguments),
         call_address("1") + "?again"},
        {"no ticket", post_request(call_address("6"), "Content-Type:application/json", arguments), call_address("6")},
        {"another call's", post_request(call_address("7"), post_headers(tickets[1], "greet", json), arguments),
         call_address("7")},
        {"another command's", post_request(call_address("3"), post_headers(tickets[2], "no_such_command", json), arguments),
         call_address("3")},
        {"made up", post_request(call_address("4"), post_headers(std::string(64, 'a'), "greet", json), arguments),
         call_address("4")},
        {"not a post", "request " + call_address("4") + "?get", call_address("4") + "?get"},
    };
    // The first post spends ticket 1; every case after it is refused.
    std::vector<std::string> events = {post_request(call_address("1"), post_headers(tickets[0], "greet", json), arguments)};
    for (auto const& each : cases)
        events.push_back(each.event);
    raise(events);
    auto taken = response_to(call_address("1"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        auto refused = response_to(each.address);
        ASSERT_TRUE(refused) << read_file(record_path()).substr(0, 600);
        EXPECT_EQ(refused->status, 403);
        EXPECT_EQ(refused->body, "calls are taken only from the application's own page");
        EXPECT_EQ(refused->headers.find("X-Reeltwine-Outcome"), std::string::npos) << refused->headers;
    }
    // A ticket issued while on the app's page is no good once the view has left it.
    raise({"source https://elsewhere.example/",
           post_request(call_address("5"), post_headers(tickets[4], "greet", json), arguments)});
    auto away = response_to(call_address("5"));
    ASSERT_TRUE(away);
    EXPECT_EQ(away->status, 403);
    close(*program);
}

TEST_F(WindowProgram, AnswersAnOverlongMessageUnderItsIdWithoutTakingItAndRunsOn)
{
    auto program = start_on_page();
    std::string const page(app_page);
    raise({"long-message " + page + " " + std::to_string(windows_shell::max_web_message_length + 1) +
               R"( 7 greet\n{"name":")",
           "message top " + page + R"( 8 greet\n{"name":"Wine"})"});
    auto overlong = wait_for_line("post 7 ");
    ASSERT_TRUE(overlong) << standard_error();
    EXPECT_TRUE(overlong->starts_with(R"(post 7 f"a call's text is longer than the bridge takes)")) << *overlong;
    auto next = wait_for_line("post 8 ");
    ASSERT_TRUE(next) << standard_error();
    EXPECT_TRUE(next->starts_with("post 8 s")) << *next;
    close(*program);
}

TEST_F(CallBodies, ClosingTheWindowWhileCommandsRunEndsTheProgramWithZeroAtOnceAndDropsTheirAnswers)
{
    auto program = start_on_page();
    // The camera's stand-in where the program looks for ffmpeg. Every camera start after the
    // first lets the running capture go and waits 0.8 s under the camera's lock: a queue of
    // starts keeps commands running for many seconds.
    fs::path const camera = run_folder() / "ffmpeg";
    fs::create_directories(camera);
    fs::copy_file(REELTWINE_STAND_IN_FFMPEG, camera / "ffmpeg.exe");
    std::ofstream(camera / "frame.jpg", std::ios::binary) << "frame";
    constexpr int queued = 20;
    auto const tickets = tickets_for({{std::to_string(queued + 1), "start_camera_preview"}});
    std::vector<std::string> events;
    for (int call = 1; call <= queued; ++call)
        events.push_back("message top " + std::string(app_page) + " " + std::to_string(call) + " start_camera_preview\\n{}");
    // The last in the queue came as a posted body: its response waits on its deferral.
    std::string const last = std::to_string(queued + 1);
    events.push_back(post_request(call_address(last), post_headers(tickets[0], "start_camera_preview", "application/json"), "{}"));
    raise(events);
    auto first = wait_for_line("post 1 ");
    ASSERT_TRUE(first) << standard_error();
    ASSERT_TRUE(first->starts_with("post 1 s")) << *first;

    auto windows = windows_of(static_cast<DWORD>(program->pid()));
    ASSERT_EQ(windows.size(), 1u);
    ::PostMessageW(windows.front(), WM_CLOSE, 0, 0);
    // Well before the queue could have run out (at least 0.8 s for each start left).
    EXPECT_EQ(program->wait_for(10s), std::optional<int>(0)) << standard_error();
    EXPECT_EQ(lines_starting("post " + std::to_string(queued) + " "), 0u);
    EXPECT_EQ(lines_starting("answer " + call_address(last)), 0u);
    // Captures outlive the program, as they may; unplugged, they end at their next frame,
    // and nothing of them holds the test's output or folder.
    std::ofstream(camera / "unplugged") << "";
    std::error_code error;
    for (auto waited = 0ms; waited < 15s && !fs::remove(camera / "ffmpeg.exe", error); waited += 100ms)
        std::this_thread::sleep_for(100ms);
}

} // namespace
} // namespace reeltwine
