/*
 * Checks that on Linux os_error_text returns the C library's message followed by ' (os error N)'.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(OsErrorTextOnLinux, TheCLibraryMessage)
{
    EXPECT_EQ(reeltwine::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(reeltwine::os_error_text(EACCES), "Permission denied (os error 13)");
}
