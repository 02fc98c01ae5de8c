// The version text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LunvexClient.h"

namespace lunvex::platform {
namespace {

struct VersionCase {
    size_t size;
    const char* text;
    int32_t status;
};

TEST(ClientVersion, CutAndTerminatedToTheBuffer) {
    // The version is the project's one setting; the text and the numeric macros agree.
    const std::string full = std::to_string(LUNVEX_VERSION_MAJOR) + "." +
                             std::to_string(LUNVEX_VERSION_MINOR) + "." +
                             std::to_string(LUNVEX_VERSION_PATCH);
    ASSERT_EQ(full, LUNVEX_VERSION_STRING);
    const std::string cut = full.substr(0, full.size() - 1);
    const VersionCase cases[] = {{full.size() + 1, full.c_str(), 0},
                                 {64, full.c_str(), 0},
                                 {full.size(), cut.c_str(), LUNVEX_ENOSPC},
                                 {1, "", LUNVEX_ENOSPC}};
    for (const VersionCase& c : cases) {
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(lunvex_client_get_version(text, c.size), c.status) << c.size;
        EXPECT_STREQ(text, c.text) << c.size;
    }
    char untouched[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(lunvex_client_get_version(untouched, 0), LUNVEX_EINVAL);
    EXPECT_STREQ(untouched, "xxx");
    EXPECT_EQ(lunvex_client_get_version(nullptr, 8), LUNVEX_EINVAL);
}

}  // namespace
}  // namespace lunvex::platform
