// Every status the interface defines has its own name and a sentence; numbers the library never
// returns have no name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "LunvexClientExtensions.h"

namespace {

// Pairs a status with the name expected for it, for a table that checks the two lookups of the C
// interface together. lunvex_status_name gives the constant's name or null, while
// lunvex_status_text gives a sentence for known and unknown numbers alike. The tests cover the
// listed codes first and then numbers outside them.
struct Named {
    int32_t status;
    const char* name;
};

TEST(StatusText, EveryFixedCodeAndPassedErrnoHasItsName) {
    const Named cases[] = {
        {LUNVEX_OK, "LUNVEX_OK"},
        {LUNVEX_EREFUSED, "LUNVEX_EREFUSED"},
        {LUNVEX_ENOENT, "LUNVEX_ENOENT"},
        {LUNVEX_ESRCH, "LUNVEX_ESRCH"},
        {LUNVEX_EIO, "LUNVEX_EIO"},
        {LUNVEX_ENOMEM, "LUNVEX_ENOMEM"},
        {LUNVEX_EACCES, "LUNVEX_EACCES"},
        {LUNVEX_EINVAL, "LUNVEX_EINVAL"},
        {LUNVEX_ENOSPC, "LUNVEX_ENOSPC"},
        {LUNVEX_ERANGE, "LUNVEX_ERANGE"},
        {LUNVEX_ENAMETOOLONG, "LUNVEX_ENAMETOOLONG"},
        {LUNVEX_EALREADY, "LUNVEX_EALREADY"},
        {LUNVEX_EBADMSG, "LUNVEX_EBADMSG"},
        {LUNVEX_ECANCELED, "LUNVEX_ECANCELED"},
        {LUNVEX_ENODATA, "LUNVEX_ENODATA"},
        {LUNVEX_EOVERFLOW, "LUNVEX_EOVERFLOW"},
        {LUNVEX_ETIMEDOUT, "LUNVEX_ETIMEDOUT"},
        // Socket errors pass negated with Linux's numbers; -110 is the socket's, not -138.
        {-98, "EADDRINUSE"},
        {-99, "EADDRNOTAVAIL"},
        {-110, "ETIMEDOUT"},
    };
    // Collects the texts seen so far; insert reports false for one already there, so two codes
    // with the same sentence fail at the second.
    std::set<std::string> sentences;
    for (const Named& c : cases) {
        ASSERT_NE(lunvex_status_name(c.status), nullptr) << c.status;
        EXPECT_STREQ(lunvex_status_name(c.status), c.name);
        const std::string text = lunvex_status_text(c.status);
        EXPECT_FALSE(text.empty()) << c.name;
        EXPECT_NE(text.back(), '.') << c.name;
        EXPECT_TRUE(sentences.insert(text).second) << c.name << " shares its sentence";
    }
}

// A caller has to check the name for null but can print the text as it is. Positive numbers are
// refused too, and INT32_MIN has no positive counterpart in 32 bits, so a lookup that negates the
// status would overflow on it.
TEST(StatusText, NumbersNeverReturnedHaveNoName) {
    for (const int32_t status : {1, 22, -4, -1000, INT32_MIN}) {
        EXPECT_EQ(lunvex_status_name(status), nullptr) << status;
        EXPECT_STREQ(lunvex_status_text(status), "unknown status") << status;
    }
}

}  // namespace
