// Platform error numbers as the interface reports them: passed through unless the number is a
// fixed status code of another meaning.
#include "platform/error_code.hpp"

#include <gtest/gtest.h>

#include <string>

#include "LunvexClient.h"
#include "case_names.hpp"

namespace lunvex::platform {
namespace {

using lunvex::test::PrintTo;  // prints the case by its name

struct Case {
    const char* name;
    int error;
    int32_t status;
};

class InterfaceStatus : public ::testing::TestWithParam<Case> {};

TEST_P(InterfaceStatus, DecidesTheNumber) {
    EXPECT_EQ(interface_status(GetParam().error), GetParam().status);
}

// Linux errno numbers written out, so that the cases do not lean on the headers under test.
INSTANTIATE_TEST_SUITE_P(
    Linux, InterfaceStatus,
    ::testing::Values(Case{"Success", 0, 0},
                      // Socket errors the header names stay as they are.
                      Case{"AddressInUse", -98, -98}, Case{"AddressNotAvailable", -99, -99},
                      Case{"NetworkUnreachable", -101, -101},
                      Case{"TimedOutKeepsItsNumber", -110, -110},
                      // Same number, same meaning.
                      Case{"PermissionIsARefusal", -1, LUNVEX_EREFUSED},
                      Case{"NoEntry", -2, LUNVEX_ENOENT}, Case{"Access", -13, LUNVEX_EACCES},
                      Case{"OutOfMemory", -12, LUNVEX_ENOMEM}, Case{"Invalid", -22, LUNVEX_EINVAL},
                      // Same number, another meaning.
                      Case{"ConnectionAbortedIsNotAlready", -103, LUNVEX_EIO},
                      Case{"ConnectionResetIsNotABadMessage", -104, LUNVEX_EIO},
                      Case{"NoBuffersIsNotCanceled", -105, LUNVEX_ENOMEM},
                      Case{"NotImplementedIsNotANameTooLong", -38, LUNVEX_EIO},
                      Case{"NamedFileIsNotNoData", -120, LUNVEX_EIO},
                      Case{"RadioKilledIsNotAnOverflow", -132, LUNVEX_EIO},
                      // A sign slip must not give a positive status.
                      Case{"PositiveNumber", 104, LUNVEX_EIO}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The fixed codes whose namesake errno has another number here can never come from the
// platform, so a caller that sees one knows the library decided it.
TEST(InterfaceStatusRange, NoErrnoReadsAsACodeItDoesNotMean) {
    const int32_t library_only[] = {LUNVEX_ENAMETOOLONG, LUNVEX_EALREADY, LUNVEX_EBADMSG,
                                    LUNVEX_ECANCELED,    LUNVEX_ENODATA,  LUNVEX_EOVERFLOW,
                                    LUNVEX_ETIMEDOUT};
    for (int error = 1; error < 4096; ++error) {
        const int32_t status = interface_status(-error);
        ASSERT_LT(status, 0) << error;
        for (const int32_t code : library_only) ASSERT_NE(status, code) << error;
    }
}

}  // namespace
}  // namespace lunvex::platform
