/*
 * A Linux variant of the file-system plugin tests with its own fixture. Each test works in a
 * folder under the system temporary folder, named by process id and test name, and removes it in
 * TearDown. It covers the commands inside the application folder, and refusals for paths outside
 * it and through file and folder links. It covers a driver folder reached through a link to the
 * root, and argument errors, where a system failure shows the system's own message.
 */
#include "common/json_reader.h"
#include "shell/plugins/file_system.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace reeltwine {
namespace {

namespace fs = std::filesystem;

std::string text_of(fs::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// An application folder inside a fresh temporary folder, with a secret beside it.
class FileSystemPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs and different tests apart. remove_all
        // then clears a folder left by a crashed run.
        base = fs::temp_directory_path() /
               ("reeltwine-fs-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        root = base / "data" / "com.reeltwine.app";
        fs::create_directories(root);
        std::ofstream(base / "secret.txt") << "top secret";
        // Only the data root is in scope. secret.txt sits in base, outside it.
        scope.roots = {root};
    }
    void TearDown() override { fs::remove_all(base); }

    Answer run(std::string_view command, std::string const& arguments)
    {
        return fs_plugin::run_command(command, JsonArguments{arguments}, scope);
    }
    Answer run_on(std::string_view command, fs::path const& path, std::string const& more = "")
    {
        // path.string() is the native form, the bytes as stored on Linux.
        return run(command, "{\"path\":" + testing::json_text(path.string()) + more + "}");
    }
    static std::string error_text(Answer const& answer)
    {
        EXPECT_FALSE(answer.succeeded()) << answer.json;
        auto document = json::Document::parse(answer.json);
        return document.has_value() ? document->root().as_string() : answer.json;
    }

    fs::path base;
    fs::path root;
    fs_plugin::Scope scope;
};

TEST_F(FileSystemPlugin, commands_work_inside_the_application_folder)
{
    auto file = root / "notes" / "a.txt";
    EXPECT_EQ(run_on("exists", root / "notes").json, "false");
    EXPECT_TRUE(run_on("mkdir", root / "notes").succeeded());
    EXPECT_EQ(run_on("write_file", file, R"(,"data":[104,105,10,116,104,101,114,101,13,10])").json, "null");
    EXPECT_EQ(text_of(file), "hi\nthere\r\n");
    EXPECT_EQ(run_on("exists", file).json, "true");
    EXPECT_EQ(run_on("read_file", file).json, "[104,105,10,116,104,101,114,101,13,10]");
    EXPECT_EQ(run_on("read_text_file", file).json, R"("hi\nthere\r\n")");
    EXPECT_EQ(run_on("read_text_file_lines", file).json, R"(["hi","there"])");
    EXPECT_EQ(run_on("read_text_file_lines_next", file, R"(,"index":1)").json, R"("there")");
    EXPECT_EQ(run_on("read_text_file_lines_next", file, R"(,"index":2)").json, "null");
    EXPECT_TRUE(run_on("write", root / "notes" / "b.bin", R"(,"data":[0,255])").succeeded());
    EXPECT_TRUE(run_on("create", root / "notes" / "empty").succeeded());
    EXPECT_TRUE(run_on("open", root / "notes" / "empty").succeeded());
    EXPECT_EQ(run_on("read_dir", root / "notes").json,
              R"([{"name":"a.txt","isDirectory":false,"isFile":true,"isSymlink":false},)"
              R"({"name":"b.bin","isDirectory":false,"isFile":true,"isSymlink":false},)"
              R"({"name":"empty","isDirectory":false,"isFile":true,"isSymlink":false}])");
    for (auto name : {"a.txt", "b.bin", "empty"})
        EXPECT_TRUE(run_on("remove", root / "notes" / name).succeeded()) << name;
    EXPECT_TRUE(run_on("remove", root / "notes").succeeded());
    EXPECT_FALSE(fs::exists(root / "notes"));
}

TEST_F(FileSystemPlugin, paths_outside_the_application_folders_are_refused)
{
    fs::create_directories(root / "inner");
    // One absolute file link, one folder link to base and one relative file link, all leading out
    // of the root.
    fs::create_symlink(base / "secret.txt", root / "secret-link");
    fs::create_directory_symlink(base, root / "escape");
    fs::create_symlink("../../secret.txt", root / "relative-link");
    fs::create_directories(base / "data" / "com.reeltwine.app-other");

    struct Refused {
        std::string command;
        std::string path;
        std::string message_part;
    };
    for (auto const& refused : std::vector<Refused>{
             {"read_text_file", (base / "secret.txt").string(), "outside the application's folders"},
             {"read_text_file", root.string() + "/../../secret.txt", "must not contain \"..\""},
             {"read_text_file", root.string() + "/inner/../../../secret.txt", "must not contain \"..\""},
             {"read_text_file", "secret.txt", "is not absolute"},
             {"read_text_file", (base / "data" / "com.reeltwine.app-other" / "x").string(), "outside"},
             {"read_text_file", (root / "secret-link").string(), "through a link"},
             {"read_text_file", (root / "relative-link").string(), "through a link"},
             {"read_text_file", (root / "escape" / "secret.txt").string(), "through a link"},
             {"exists", (root / "escape" / "secret.txt").string(), "through a link"},
             {"write_file", (root / "secret-link").string(), "through a link"},
             {"write_file", (root / "escape" / "secret.txt").string(), "through a link"},
             {"remove", (root / "escape" / "secret.txt").string(), "through a link"},
             {"mkdir", (root / "escape" / "made").string(), "through a link"},
             {"read_dir", (root / "escape").string(), "through a link"},
             {"remove", root.string(), "application folder itself"},
             {"read_file", "/" + std::string(5000, 'x'), "too long"},
             {"read_file", "", "empty"},
         }) {
        std::string more = refused.command.starts_with("write") ? R"(,"data":[1])" : "";
        // run is called directly because these paths are already strings.
        auto answer = run(refused.command, "{\"path\":" + testing::json_text(refused.path) + more + "}");
        EXPECT_NE(error_text(answer).find(refused.message_part), std::string::npos)
            << refused.command << " " << refused.path << ": " << answer.json;
    }
    // The secret is unchanged and the refused mkdir made nothing.
    EXPECT_EQ(text_of(base / "secret.txt"), "top secret");
    EXPECT_FALSE(fs::exists(base / "made"));
}

// The program loads the driver library from its driver folder, so no folder of the scope
// may hold it (the spellings of its path: tests/shell/file_scope_test.cpp), through a link
// either, and nothing is written there.
TEST_F(FileSystemPlugin, a_folder_that_holds_the_driver_folder_leaves_the_scope)
{
    auto config = base / "config" / "com.reeltwine.app";
    // base/link leads to root, so base/link/softcam names a folder inside root.
    // without_roots_holding must follow the link to drop root.
    fs::create_directory_symlink(root, base / "link");
    auto narrowed = fs_plugin::without_roots_holding(fs_plugin::Scope{.roots = {root, config}}, base / "link" / "softcam");
    // The config root was never made and holds nothing, so it alone remains.
    EXPECT_EQ(narrowed.roots, std::vector<fs::path>{config});

    // Narrowed by the plain path, the only root leaves the scope. Every path is then outside it.
    scope = fs_plugin::without_roots_holding(scope, root / "softcam");
    auto planted = root / "softcam" / "softcam_x64.dll";
    EXPECT_NE(error_text(run_on("write_file", planted, R"(,"data":[127,69,76,70])")).find("outside the application's folders"),
              std::string::npos);
    // The refused write left no file.
    EXPECT_FALSE(fs::exists(planted));
}

TEST_F(FileSystemPlugin, bad_arguments_get_clear_errors)
{
    EXPECT_NE(error_text(run("read_file", "not json")).find("invalid JSON arguments"), std::string::npos);
    EXPECT_NE(error_text(run("read_file", "{}")).find("missing required key path"), std::string::npos);
    EXPECT_NE(error_text(run("read_file", R"({"path":7})")).find("expected a string"), std::string::npos);
    EXPECT_NE(error_text(run_on("write_file", root / "x", R"(,"data":[256])")).find("numbers 0 to 255"),
              std::string::npos);
    // The error text here carries the system's own message for a missing file.
    EXPECT_NE(error_text(run_on("read_file", root / "missing")).find("No such file"), std::string::npos);
    std::ofstream(root / "latin1.txt") << "caf\xe9";
    EXPECT_NE(error_text(run_on("read_text_file", root / "latin1.txt")).find("not valid UTF-8"), std::string::npos);
    EXPECT_FALSE(fs_plugin::run_command("read_file", RawBytesPayload{{1, 2}}, scope).succeeded());
}

} // namespace
} // namespace reeltwine
