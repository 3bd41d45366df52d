/*
 * Generates 200 UUIDs and checks each one. It must be 36 lowercase hex characters with dashes at
 * 8, 13, 18 and 23, with '4' at index 14 and one of 8, 9, a or b at index 19. All 200 must also
 * differ.
 */
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(UuidV4, LayoutVersionAndVariant)
{
    std::set<std::string> seen;
    for (int round = 0; round < 200; ++round) {
        std::string uuid = reeltwine::new_uuid_v4();
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t index = 0; index < uuid.size(); ++index) {
            if (index == 8 || index == 13 || index == 18 || index == 23)
                ASSERT_EQ(uuid[index], '-') << uuid;
            else
                ASSERT_TRUE(std::isdigit(uuid[index]) || (uuid[index] >= 'a' && uuid[index] <= 'f')) << uuid;
        }
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}
