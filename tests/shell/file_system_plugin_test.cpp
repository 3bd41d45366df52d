/*
 * Runs the file-system plugin's commands through the shared fixture and checks both their answers
 * and what reaches disk. One test drives every command inside the application folder. The others
 * check refusals, each by a part of the error message: paths outside the scope, through a link,
 * into the driver folder, badly formed, or names with a special meaning to Windows. They also
 * check that the secret and any planted file are left as they were. The Windows-only tests skip
 * elsewhere.
 */
#include "shell/file_system_fixture.h"

#include "common/text_format.h"

#include <algorithm>

namespace reeltwine::test {
namespace {

namespace fs = std::filesystem;

TEST_F(FileSystemPlugin, commands_work_inside_the_application_folder)
{
    // A name beyond ASCII: the path goes to the system as UTF-16 on Windows.
    auto notes = root / files::path_from_utf8("notes-\xc3\xa9");
    auto file = notes / "a.txt";
    // An absent folder, and a path below it, both answer false rather than an error.
    EXPECT_EQ(run_on("exists", notes).json, "false");
    EXPECT_EQ(run_on("exists", notes / "deeper" / "x").json, "false");
    EXPECT_TRUE(run_on("mkdir", notes).succeeded());
    // write_file answers JSON null and writes the bytes as given. The file holds exactly the text
    // checked next, with its mixed line endings kept.
    EXPECT_EQ(run_on("write_file", file, R"(,"data":[104,105,10,116,104,101,114,101,13,10])").json, "null");
    EXPECT_EQ(text_of(file), "hi\nthere\r\n");
    EXPECT_EQ(run_on("exists", file).json, "true");
    // read_file answers with the bytes as a JSON array of numbers.
    EXPECT_EQ(run_on("read_file", file).json, "[104,105,10,116,104,101,114,101,13,10]");
    EXPECT_EQ(run_on("read_text_file", file).json, R"("hi\nthere\r\n")");
    // Lines split on both "\n" and "\r\n", and the last line ending adds no empty line.
    EXPECT_EQ(run_on("read_text_file_lines", file).json, R"(["hi","there"])");
    // index counts from 0, so 1 is the second line. One past the last line answers null, not an
    // error.
    EXPECT_EQ(run_on("read_text_file_lines_next", file, R"(,"index":1)").json, R"("there")");
    EXPECT_EQ(run_on("read_text_file_lines_next", file, R"(,"index":2)").json, "null");
    EXPECT_TRUE(run_on("write", notes / "b.bin", R"(,"data":[0,255])").succeeded());
    EXPECT_TRUE(run_on("create", notes / "empty").succeeded());
    EXPECT_TRUE(run_on("open", notes / "empty").succeeded());
    EXPECT_TRUE(run_on("mkdir", notes / "sub").succeeded());
    // The test expects the entries in name order, each with three flags. Exactly one flag is true
    // for a plain file or folder.
    EXPECT_EQ(run_on("read_dir", notes).json,
              R"([{"name":"a.txt","isDirectory":false,"isFile":true,"isSymlink":false},)"
              R"({"name":"b.bin","isDirectory":false,"isFile":true,"isSymlink":false},)"
              R"({"name":"empty","isDirectory":false,"isFile":true,"isSymlink":false},)"
              R"({"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false}])");
    // Writing again replaces the whole contents.
    EXPECT_TRUE(run_on("write_file", file, R"(,"data":[33])").succeeded());
    // The earlier ten bytes are gone, not overwritten in place, so only the new byte remains.
    EXPECT_EQ(text_of(file), "!");
    // Each entry is removed by itself before its folder, so the test never depends on removing a
    // non-empty folder.
    for (auto name : {"a.txt", "b.bin", "empty", "sub"})
        EXPECT_TRUE(run_on("remove", notes / name).succeeded()) << name;
    EXPECT_TRUE(run_on("remove", notes).succeeded());
    EXPECT_FALSE(fs::exists(notes));
}

TEST_F(FileSystemPlugin, paths_outside_the_application_folders_are_refused)
{
    // inner exists, so the ".." cases are refused for their ".." and not because a folder is
    // missing.
    fs::create_directories(root / "inner");
    // This sibling's name starts with the root's name, so a path in it still has to be judged
    // outside.
    fs::create_directories(base() / "data" / "com.reeltwine.app-other");
    auto const root_text = text(root);

    struct Refused {
        std::string command;
        std::string path;
        std::string message_part;
    };
    // The root itself may be neither removed nor made. A 40000-character path and an empty path
    // each get their own message.
    for (auto const& refused : std::vector<Refused>{
             {"read_text_file", text(base() / "secret.txt"), "outside the application's folders"},
             {"read_text_file", root_text + "/../../secret.txt", "must not contain \"..\""},
             {"read_text_file", root_text + "/inner/../../../secret.txt", "must not contain \"..\""},
             {"read_text_file", "secret.txt", "is not absolute"},
             {"read_text_file", text(base() / "data" / "com.reeltwine.app-other" / "x"), "outside"},
             {"write_file", text(base() / "data" / "planted.txt"), "outside"},
             {"remove", root_text, "application folder itself"},
             {"mkdir", root_text, "application folder itself"},
             {"read_file", root_text + "/" + std::string(40000, 'x'), "too long"},
             {"read_file", "", "empty"},
         }) {
        // Write commands get a valid data array, so the only thing left for them to refuse is the
        // path.
        std::string more = refused.command.starts_with("write") ? R"(,"data":[1])" : "";
        auto answer = run_on(refused.command, refused.path, more);
        EXPECT_NE(error_text(answer).find(refused.message_part), std::string::npos)
            << refused.command << " " << refused.path.substr(0, 200) << ": " << answer.json.substr(0, 300);
    }
    // Neither the read nor the write reached beyond the scope: the secret is unchanged and nothing
    // was planted.
    EXPECT_EQ(text_of(base() / "secret.txt"), "top secret");
    EXPECT_FALSE(fs::exists(base() / "data" / "planted.txt"));
}

// A link inside the folder that leads out of it is never followed, whatever the command.
TEST_F(FileSystemPlugin, a_link_out_of_the_application_folder_is_not_followed)
{
    // The link inside the root leads to base, which holds the secret.
    make_folder_link(base(), root / "escape");
    // make_folder_link asserts inside a helper, which only returns from that helper. The fatal
    // failure must be checked here to stop the test.
    if (HasFatalFailure())
        return;
    auto const escape = root / "escape";
    for (auto const& [command, path] : std::vector<std::pair<std::string, fs::path>>{
             {"read_text_file", escape / "secret.txt"},
             {"exists", escape / "secret.txt"},
             {"write_file", escape / "secret.txt"},
             {"write_file", escape / "planted.txt"},
             {"create", escape / "planted.txt"},
             {"remove", escape / "secret.txt"},
             {"mkdir", escape / "made"},
             {"read_dir", escape},
         }) {
        // Every command, whether it reads, writes, creates, removes or lists, must give the
        // through-a-link error.
        std::string more = command.starts_with("write") ? R"(,"data":[1])" : "";
        EXPECT_NE(error_text(run_on(command, path, more)).find("through a link"), std::string::npos)
            << command << " " << path;
    }
    // None of the refused commands changed anything beyond the link.
    EXPECT_EQ(text_of(base() / "secret.txt"), "top secret");
    EXPECT_FALSE(fs::exists(base() / "planted.txt"));
    EXPECT_FALSE(fs::exists(base() / "made"));
    // The folder lists the link as a link, and removing it never reaches what it leads to
    // (Wine cannot remove a Linux link through the system's calls: there it stays).
    EXPECT_EQ(run_on("read_dir", root).json, R"([{"name":"escape","isDirectory":false,"isFile":false,"isSymlink":true}])");
    auto removed = run_on("remove", escape);
    // On Windows the removal may fail, because of the Wine case above. Either way the secret must
    // survive.
    EXPECT_TRUE(removed.succeeded() || on_windows) << removed.json;
    EXPECT_EQ(text_of(base() / "secret.txt"), "top secret");
}

// The program loads the driver library from its driver folder, so no folder of the scope
// may hold it (the spellings of its path: file_scope_test.cpp), and nothing is written there.
TEST_F(FileSystemPlugin, the_driver_folder_is_out_of_reach)
{
    // A sibling of the root, named with the root's name and a suffix. By plain path rules it is
    // outside the scope.
    auto const driver_folder = base() / "data" / "com.reeltwine.app.softcam";
    fs::create_directories(driver_folder);
    auto planted = driver_folder / "softcam_x64.dll";
    EXPECT_NE(error_text(run_on("write_file", planted, R"(,"data":[77,90])")).find("outside the application's folders"),
              std::string::npos);

    // A driver folder inside an application folder takes that whole folder out of the scope.
    scope = fs_plugin::without_roots_holding(scope, root / "softcam");
    // The scope had only this root, so after narrowing it has no root and every path is outside.
    auto inside = root / "softcam" / "softcam_x64.dll";
    EXPECT_NE(error_text(run_on("write_file", inside, R"(,"data":[77,90])")).find("outside the application's folders"),
              std::string::npos);
    // Neither refused write left a file behind.
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(inside));
}

TEST_F(FileSystemPlugin, bad_arguments_get_clear_errors)
{
    // The argument checks: unparsable JSON, no path, a path of the wrong type, a byte above 255
    // and a negative index each give their own message.
    EXPECT_NE(error_text(run("read_file", "not json")).find("invalid JSON arguments"), std::string::npos);
    EXPECT_NE(error_text(run("read_file", "{}")).find("missing required key path"), std::string::npos);
    EXPECT_NE(error_text(run("read_file", R"({"path":7})")).find("expected a string"), std::string::npos);
    EXPECT_NE(error_text(run_on("write_file", root / "x", R"(,"data":[256])")).find("numbers 0 to 255"),
              std::string::npos);
    EXPECT_NE(error_text(run_on("read_text_file_lines_next", root / "x", R"(,"index":-1)")).find("integer"),
              std::string::npos);
    // The refused write_file made no file.
    EXPECT_FALSE(fs::exists(root / "x"));
    // A system failure in the one OS-error form, naming the path as given.
    auto missing = error_text(run_on("read_file", root / "missing"));
    EXPECT_NE(missing.find("(os error "), std::string::npos) << missing;
    EXPECT_TRUE(missing.ends_with(": " + reeltwine::quoted(text(root / "missing")))) << missing;
    // These bytes are not valid UTF-8, so read_text_file must refuse them rather than pass them
    // on.
    std::ofstream(root / "latin1.txt") << "caf\xe9";
    EXPECT_NE(error_text(run_on("read_text_file", root / "latin1.txt")).find("not valid UTF-8"), std::string::npos);
    // A raw byte payload in place of JSON arguments is refused for read_file.
    EXPECT_FALSE(fs_plugin::run_command("read_file", RawBytesPayload{{1, 2}}, scope).succeeded());
}

// Names Windows would take for a device or another file: refused, nothing made.
TEST_F(FileSystemPlugin, windows_refuses_names_the_system_would_take_for_another)
{
    if (!on_windows)
        GTEST_SKIP() << "a rule of Windows names";
    // Reserved device names, also with an extension or a trailing space, alternate data stream
    // names, and names ending in a dot or a space.
    for (auto name : {"CON", "nul.txt", "Com1 .log", "a.txt:hidden", "a.txt::$DATA", "trailing.", "blank "}) {
        auto path = text(root) + "\\" + name;
        EXPECT_FALSE(run_on("write_file", path, R"(,"data":[1])").succeeded()) << name;
        EXPECT_FALSE(run_on("mkdir", path).succeeded()) << name;
    }
    // A device-namespace path is refused as well.
    EXPECT_FALSE(run_on("read_file", std::string("\\\\.\\C:\\x")).succeeded());
    // No refused call made anything, so the root is still empty.
    EXPECT_EQ(run_on("read_dir", root).json, "[]");
}

// Windows compares names ignoring case and takes either separator: another spelling of the
// application folder is that folder, and of the driver folder that folder too.
TEST_F(FileSystemPlugin, windows_takes_the_folders_in_any_spelling)
{
    if (!on_windows)
        GTEST_SKIP() << "a rule of Windows names";
    auto upper = text(root);
    // Only ASCII letters are raised to upper case. Other bytes pass through unchanged.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    std::replace(upper.begin(), upper.end(), '\\', '/');
    // A mixed-case name under the upper-case, forward-slash spelling of the root must land in the
    // root.
    EXPECT_TRUE(run_on("write_file", upper + "/Mixed.TXT", R"(,"data":[111,107])").succeeded());
    // Read back by the lower-case name: it is the same file.
    EXPECT_EQ(run_on("read_text_file", root / "mixed.txt").json, R"("ok")");

    // Narrowed by the lower-case driver path. The upper-case spelling below must then be refused
    // too.
    scope = fs_plugin::without_roots_holding(scope, root / "softcam");
    EXPECT_NE(error_text(run_on("write_file", upper + "/SOFTCAM/softcam_x64.dll", R"(,"data":[77,90])"))
                  .find("outside the application's folders"),
              std::string::npos);
    // The refused write made neither the file nor its folder.
    EXPECT_FALSE(fs::exists(root / "softcam"));
}

// Past MAX_PATH the commands still reach the file (through the system's long form).
TEST_F(FileSystemPlugin, windows_reaches_paths_past_max_path)
{
    if (!on_windows)
        GTEST_SKIP() << "a rule of Windows names";
    auto folder = root;
    std::vector<fs::path> folders;
    // Folders with 60-character names are nested until the path passes 300 characters, beyond the
    // 260 of MAX_PATH.
    while (text(folder).size() < 300) {
        folder /= std::string(60, 'd');
        folders.push_back(folder);
        // The message's second mkdir runs only when the first fails, to show its answer.
        ASSERT_TRUE(run_on("mkdir", folder).succeeded()) << run_on("mkdir", folder).json;
    }
    auto file = folder / "deep.txt";
    EXPECT_TRUE(run_on("write_file", file, R"(,"data":[100,101,101,112])").succeeded());
    EXPECT_EQ(run_on("read_text_file", file).json, R"("deep")");
    EXPECT_EQ(run_on("exists", file).json, "true");
    EXPECT_NE(run_on("read_dir", folder).json.find("deep.txt"), std::string::npos);
    EXPECT_TRUE(run_on("remove", file).succeeded());
    // Removed deepest first, since each folder holds the next.
    for (auto at = folders.rbegin(); at != folders.rend(); ++at)
        EXPECT_TRUE(run_on("remove", *at).succeeded()) << run_on("remove", *at).json;
    // Everything made was removed, so the root lists as empty.
    EXPECT_EQ(run_on("read_dir", root).json, "[]");
}

} // namespace
} // namespace reeltwine::test
