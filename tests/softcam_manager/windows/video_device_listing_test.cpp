/*
 * Registers and unregisters copies of the test filter with the system's regsvr32, then checks what
 * platform::list_video_input_devices returns after each step. A copy whose name starts with
 * "unnamed" files an empty FriendlyName, and every other copy files filter_name. A second test
 * checks how hresult_text formats result codes.
 */
#include "windows_fixture.h"

#include "platform/video_devices.h"
#include "platform/windows/hresult_text.h"

namespace reeltwine {
namespace {

using namespace testing;
using Names = std::vector<std::string>;

std::string const filter_name = "Caméra de test ✓ 相机";

// Registers or unregisters a copy of the test filter through the real regsvr32.
class FilterCopies {
public:
    // Only copies the DLL; the test registers each copy itself.
    std::filesystem::path add(std::wstring const& name)
    {
        auto copy = m_folder.path() / name;
        std::filesystem::copy_file(program_folder() / "video_filter.dll", copy);
        return copy;
    }
    // Runs /s /u on every file in the folder, registered or not; the test filter treats a missing
    // key as success. The folder member is destroyed after this body runs, so the files still
    // exist while they are unregistered.
    ~FilterCopies()
    {
        for (auto const& entry : std::filesystem::directory_iterator(m_folder.path()))
            run_and_wait(system_regsvr32(), L"/s /u \"" + entry.path().wstring() + L"\"");
    }

private:
    TempFolder m_folder;
};

// Throws on error, so a failed listing stops the test with its message instead of looking like an
// empty list.
Names listed()
{
    auto names = platform::list_video_input_devices();
    if (names.is_error())
        throw std::runtime_error(names.error().message);
    return *names;
}

TEST(VideoDeviceListing, RegisteredFiltersComeAndGoWithRegsvr32)
{
    // Needs a machine that has no video input devices registered.
    ASSERT_EQ(listed(), Names{}) << "no cameras: an empty list, not an error";

    FilterCopies filters;
    auto first = filters.add(L"filter_a.dll");
    auto unnamed = filters.add(L"unnamed_filter.dll");
    auto second = filters.add(L"filter_b.dll");
    auto regsvr32 = system_regsvr32();
    ASSERT_EQ(run_and_wait(regsvr32, L"/s \"" + first.wstring() + L"\""), 0u);
    EXPECT_EQ(listed(), Names{filter_name});

    // A device without a name is left out, and the devices after it still come.
    ASSERT_EQ(run_and_wait(regsvr32, L"/s \"" + unnamed.wstring() + L"\""), 0u);
    ASSERT_EQ(run_and_wait(regsvr32, L"/s \"" + second.wstring() + L"\""), 0u);
    EXPECT_EQ(listed(), (Names{filter_name, filter_name})) << "equal names are both listed";

    ASSERT_EQ(run_and_wait(regsvr32, L"/s /u \"" + first.wstring() + L"\""), 0u);
    EXPECT_EQ(listed(), Names{filter_name});
    ASSERT_EQ(run_and_wait(regsvr32, L"/s /u \"" + second.wstring() + L"\""), 0u);
    EXPECT_EQ(listed(), Names{});
}

TEST(VideoDeviceListing, ResultCodesReadAsTheSystemsTextAndTheCode)
{
    auto known = platform::hresult_text(E_FAIL);
    EXPECT_TRUE(known.ends_with(" (0x80004005)")) << known;
    EXPECT_GT(known.size(), std::string(" (0x80004005)").size()) << "the system's text comes first: " << known;
    // An HRESULT that the system has no text for comes back as bare hex, without parentheses.
    EXPECT_EQ(platform::hresult_text(static_cast<HRESULT>(0xA0001234)), "0xA0001234");
}

} // namespace
} // namespace reeltwine
