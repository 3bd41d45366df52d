/*
 * Linux-only cases for the shared fixture. A link to a file outside the folder, by an absolute or
 * a relative target, is refused for reading and writing, and the secret keeps its text.
 */
#include "shell/file_system_fixture.h"

namespace reeltwine::test {
namespace {

namespace fs = std::filesystem;

// Links to files, and links by a relative path, that lead out of the folder.
TEST_F(FileSystemPlugin, links_to_files_out_of_the_folder_are_not_followed)
{
    fs::create_symlink(base() / "secret.txt", root / "secret-link");
    // A relative target is resolved from the link's own folder, root. Two levels up from root is
    // base, where the secret lies.
    fs::create_symlink("../../secret.txt", root / "relative-link");
    for (auto const& [command, name] : std::vector<std::pair<std::string, std::string>>{
             {"read_text_file", "secret-link"},
             {"read_text_file", "relative-link"},
             {"write_file", "secret-link"},
             {"write_file", "relative-link"},
         }) {
        std::string more = command.starts_with("write") ? R"(,"data":[1])" : "";
        EXPECT_NE(error_text(run_on(command, root / name, more)).find("through a link"), std::string::npos)
            << command << " " << name;
    }
    EXPECT_EQ(text_of(base() / "secret.txt"), "top secret");
}

} // namespace
} // namespace reeltwine::test
