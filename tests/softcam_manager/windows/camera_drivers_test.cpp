/*
 * Loads the test camera DLLs kept under camera_drivers beside the program, checks which entry
 * points each resolves and what the recording one writes. load_camera_driver stops at the first
 * failure, whether in loading the library or in resolving its functions.
 */
#include "windows_fixture.h"

#include "virtual_camera/softcam_functions.h"

#include <cstring>

namespace reeltwine {
namespace {

using namespace testing;

Result<SoftcamFunctions> load_camera_driver(char const* name)
{
    auto library = TRY(platform::DynamicLibrary::load(program_folder() / "camera_drivers" / name / "softcam.dll"));
    return resolve_softcam_functions(library);
}

TEST(WindowsCameraDrivers, EachLoadsWithTheEntryPointsItHas)
{
    for (char const* complete : {"null_camera", "slow_camera", "slow_driver_calls"}) {
        auto loaded = load_camera_driver(complete);
        EXPECT_TRUE(loaded.has_value()) << complete << ": " << loaded.error().message;
    }
    auto partial = load_camera_driver("missing_delete");
    ASSERT_TRUE(partial.is_error());
    EXPECT_EQ(partial.error().message, "Failed to load scDeleteCamera function from softcam.dll");
}

TEST(WindowsCameraDrivers, TheRecordingOutputWritesItsHeaderAndEachFrame)
{
    // A folder name outside every 8-bit code page: the driver must read its variable wide.
    TempFolder folder(L"reeltwine-\u65E5\u0436");
    ASSERT_EQ(::_wputenv_s(L"REELTWINE_SOFTCAM_RECORD", folder.path().c_str()), 0);
    // The variable is cleared right after the camera is created, yet the frames sent later still
    // land in the folder.
    auto driver = load_camera_driver("slow_camera");
    ASSERT_TRUE(driver.has_value()) << driver.error().message;
    // A 4x2 frame at 3 bytes a pixel is 24 bytes.
    std::string const first(4 * 2 * 3, '\x1a'), second(4 * 2 * 3, '\n'); // bytes text mode would change
    void* camera = driver->sc_create_camera(4, 2, 30.0f);
    ::_wputenv_s(L"REELTWINE_SOFTCAM_RECORD", L"");
    ASSERT_NE(camera, nullptr);
    driver->sc_send_frame(camera, first.data());
    driver->sc_send_frame(camera, second.data());
    driver->sc_delete_camera(camera);

    std::ifstream file(folder.path() / "camera-1.rec", std::ios::binary);
    std::string record((std::istreambuf_iterator<char>(file)), {});
    // A 12-byte header (width, height, rate, 4 bytes each) then, per frame, an 8-byte arrival
    // stamp and the frame: 12 + 2 * (8 + 24) = 76 bytes.
    ASSERT_EQ(record.size(), 12u + 2 * (8 + first.size()));
    std::uint32_t width = 0, height = 0;
    float rate = 0;
    std::memcpy(&width, record.data(), 4);
    std::memcpy(&height, record.data() + 4, 4);
    std::memcpy(&rate, record.data() + 8, 4);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(rate, 30.0f);
    std::uint64_t first_arrival = 0, second_arrival = 0;
    std::memcpy(&first_arrival, record.data() + 12, 8);
    // The second stamp follows the first stamp and frame: 12 + 8 + 24 = 44.
    std::memcpy(&second_arrival, record.data() + 12 + 8 + first.size(), 8);
    // With 30 ms given as 30,000,000, the stamps count nanoseconds.
    EXPECT_GE(second_arrival - first_arrival, 30'000'000u) << "each delivery of this driver takes 30 ms";
    EXPECT_EQ(record.substr(20, first.size()), first);
    // The second frame starts at 44 + 8 = 52 and runs to the end of the file.
    EXPECT_EQ(record.substr(20 + first.size() + 8), second);
}

} // namespace
} // namespace reeltwine
