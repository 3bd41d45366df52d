// The windowed program under Wine, against the stand-in of the web view's loader: a real
// Win32 window on the test's X server, and the stand-in's record of what the window asked
// of the web view.
#include "app_base/settings.h"
#include "shell/bridge/page_scripts.h"
#include "support/scratch_folder.h"
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
            .environment = {{"REELTWINE_STAND_IN_RECORD", record_path().string()}, {"REELTWINE_STAND_IN_MODE", mode}},
        });
        EXPECT_TRUE(process->started());
        return process;
    }

    fs::path record_path() const { return m_run / "record.txt"; }
    std::vector<std::string> record() const { return lines_of(read_file(record_path())); }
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

        auto lines = record();
        ASSERT_EQ(lines.size(), 5u) << read_file(record_path());
        EXPECT_TRUE(lines[0].starts_with("environment ")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("\\com.reeltwine.app")) << lines[0];
        EXPECT_EQ(lines[1], "controller window");
        EXPECT_EQ(lines[2], "bounds 0 0 1200 600");
        std::string const bridge_script = bridge::page_world_script(default_settings().ad_site_origin,
                                                                    bridge::LinkHandling::OpenOtherOriginsWithOpener);
        EXPECT_TRUE(lines[3] == "script " + one_line(bridge_script)) << "not the bridge's page script: " << lines[3].substr(0, 80);
        EXPECT_EQ(lines[4], "navigate reeltwine://app/index.html");

        ::PostMessageW(windows.front(), WM_CLOSE, 0, 0);
        EXPECT_EQ(program->wait_for(30s), std::optional<int>(0)) << standard_error();
        EXPECT_EQ(record().back(), "close");
        EXPECT_EQ(standard_output(), "");
    }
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
    EXPECT_EQ(record().size(), 1u);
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

} // namespace
} // namespace reeltwine
