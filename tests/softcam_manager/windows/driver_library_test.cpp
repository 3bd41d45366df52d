/*
 * Checks the Windows platform pieces the softcam driver relies on: the program's own path and data
 * folder, loading a DLL and resolving its three camera entry points. It also checks the error
 * texts when loading or resolving fails, and the DirectShow arguments for opening a camera.
 * load_driver returns the loader's error unchanged when the library does not load.
 */
#include "windows_fixture.h"

#include "platform/camera_input.h"
#include "platform/dynamic_library.h"
#include "virtual_camera/softcam_functions.h"

namespace reeltwine {
namespace {

using namespace testing;

Result<SoftcamFunctions> load_driver(std::filesystem::path const& path)
{
    auto library = TRY(platform::DynamicLibrary::load(path));
    return resolve_softcam_functions(library);
}

TEST(DriverLibrary, ExecutablePathIsThisProgramAndDataLivesInLocalApplicationData)
{
    auto path = platform::executable_path();
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "test_softcam_manager.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));

    wchar_t local[MAX_PATH];
    // GetEnvironmentVariableW returns the length without the terminating null, so it sizes the
    // wstring directly.
    DWORD const length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(platform::application_data_folder("com.reeltwine.app.softcam"),
              std::filesystem::path(std::wstring(local, length)) / L"com.reeltwine.app.softcam");
}

TEST(DriverLibrary, LoadsBesideTheExecutableAndFromAFolderWithANonAsciiName)
{
    auto beside = load_driver(program_folder() / "softcam.dll");
    ASSERT_TRUE(beside.has_value()) << beside.error().message;

    // The copy comes from drivers/complete rather than the DLL beside the program, and lands in a
    // folder named with accented and CJK characters.
    TempFolder folder(L"reeltwine-caméra-相机");
    auto copy = folder.path() / L"softcam.dll";
    std::filesystem::copy_file(program_folder() / "drivers" / "complete" / "softcam.dll", copy);
    auto loaded = load_driver(copy);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    int camera = 0;
    EXPECT_NE(loaded->sc_create_camera(640, 480, 30.0f), nullptr);
    loaded->sc_send_frame(&camera, nullptr);
    loaded->sc_delete_camera(&camera);
}

TEST(DriverLibrary, AMissingEntryPointNamesItself)
{
    struct Case {
        char const* driver;
        std::string error;
    };
    Case const cases[] = {
        {"without_create", "Failed to load scCreateCamera function from softcam.dll"},
        {"without_send", "Failed to load scSendFrame function from softcam.dll"},
        {"without_delete", "Failed to load scDeleteCamera function from softcam.dll"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.driver);
        // Each of these folders holds a DLL lacking one export, and the error must name exactly
        // that function.
        auto loaded = load_driver(program_folder() / "drivers" / test.driver / "softcam.dll");
        ASSERT_TRUE(loaded.is_error());
        EXPECT_EQ(loaded.error().message, test.error);
    }
}

TEST(DriverLibrary, LoaderFailuresCarryTheSystemsTextAndCode)
{
    TempFolder folder;
    // The file exists but is no library, so the two cases differ only in why loading fails.
    write_bytes(folder.path() / "softcam.dll", "MZ but not a library at all");
    struct Case {
        std::filesystem::path path;
        std::string code;
    };
    Case const cases[] = {
        {folder.path() / "softcam.dll", "(os error 193)"},   // not a valid program
        {folder.path() / "missing.dll", "(os error 126)"},   // module not found
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.path.string());
        auto loaded = platform::DynamicLibrary::load(test.path);
        ASSERT_TRUE(loaded.is_error());
        auto const& text = loaded.error().message;
        EXPECT_TRUE(text.ends_with(" " + test.code)) << text;
        EXPECT_GT(text.size(), test.code.size() + 1) << "the system's message comes first: " << text;
    }
}

TEST(CameraInput, DirectShowOpensTheCameraByItsName)
{
    using Args = std::vector<std::string>;
    // The DirectShow input is fixed at 640x480 and 30 frames per second; only the device argument
    // after -i varies.
    Args const head = {"-f", "dshow", "-framerate", "30", "-video_size", "640x480", "-i"};
    auto with = [&](std::string device) {
        Args args = head;
        args.push_back(std::move(device));
        return args;
    };
    // A name goes after "video=" exactly as given, with its spaces, colon and non-ASCII characters
    // left as they are.
    EXPECT_EQ(platform::camera_input_args(std::nullopt), with("video=0"));
    EXPECT_EQ(platform::camera_input_args("Caméra de test ✓: front"), with("video=Caméra de test ✓: front"));
}

} // namespace
} // namespace reeltwine
