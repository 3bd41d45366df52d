#include "common/os_error.h"

#include <gtest/gtest.h>

#include <string>

namespace reeltwine {
namespace {

// Error 2 is "no such file" on both systems; the large code is known to neither.
TEST(OsErrorText, SystemMessageThenCodeOnOneLine)
{
    for (int code : {2, 0x7A11E}) {
        std::string text = os_error_text(code);
        std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), suffix.size()) << text;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        std::string message = text.substr(0, text.size() - suffix.size());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(message.back(), ' ') << text;
    }
}

} // namespace
} // namespace reeltwine
