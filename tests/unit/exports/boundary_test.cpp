// The C boundary's guard: what each kind of exception becomes once it reaches an export.
#include "exports/boundary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "LunvexClient.h"
#include "case_names.hpp"

namespace lunvex::boundary {
namespace {

using lunvex::test::PrintTo;  // prints the case by its name

constexpr int32_t kOtherwise = LUNVEX_EIO;

// The shape every export has: the body runs inside the try, the handler asks the guard.
int32_t guarded(const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (...) {
        return status_of_exception(kOtherwise);
    }
}

struct Case {
    const char* name;
    std::function<void()> body;
    int32_t expected;
};

class BoundaryGuard : public ::testing::TestWithParam<Case> {};

TEST_P(BoundaryGuard, MapsTheExceptionToTheExportsStatus) {
    EXPECT_EQ(guarded(GetParam().body), GetParam().expected);
}

// A count beyond what any container may hold, read at run time so the compiler cannot reject
// it. Containers refuse it before allocating, which keeps the cases sanitizer-safe.
volatile size_t impossible_count = static_cast<size_t>(-1) / 2;

INSTANTIATE_TEST_SUITE_P(
    Exceptions, BoundaryGuard,
    ::testing::Values(Case{"NothingThrown", [] {}, 0},
                      Case{"BadAlloc", [] { throw std::bad_alloc(); }, LUNVEX_ENOMEM},
                      Case{"VectorBeyondItsMaximum",
                           [] { std::vector<uint64_t>().resize(impossible_count); }, LUNVEX_ENOMEM},
                      Case{"StringReserveTooLarge",
                           [] { std::string().reserve(impossible_count * 2); }, LUNVEX_ENOMEM},
                      Case{"ArrayNewLength",
                           [] {
                               const size_t count = impossible_count * 2;
                               delete[] new int[count];
                           },
                           LUNVEX_ENOMEM},
                      Case{"ThreadCannotStart",
                           [] {
                               throw std::system_error(
                                   std::make_error_code(std::errc::resource_unavailable_try_again));
                           },
                           kOtherwise},
                      Case{"JoinOfAThreadThatIsNot", [] { std::thread().join(); }, kOtherwise},
                      Case{"LogicError", [] { (void)std::string("ab").at(5); }, kOtherwise},
                      Case{"NotAStandardException", [] { throw 42; }, kOtherwise}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(BoundaryGuardOutsideAHandler, GivesTheFallbackInsteadOfTerminating) {
    EXPECT_EQ(status_of_exception(LUNVEX_EINVAL), LUNVEX_EINVAL);
}

}  // namespace
}  // namespace lunvex::boundary
