// The tool's JSON lines as scripts read them, with literal expected texts: the members in the
// order given with ", " and ": ", six significant digits, no NaN, escapes that keep every line
// valid JSON, and members that are JSON already (the summary's counts) kept as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "report.hpp"

namespace lunvex::tool {
namespace {

// The whole line is compared as text, so a change in member order, spacing or number form fails
// here even if the JSON would still mean the same. Scripts may match on that text.
TEST(ToolJson, KeepsItsDocumentedForm) {
    const std::string line = JsonObject()
                                 .add("event", "frame")
                                 .add("frame", 3)
                                 .add("timestamp_us", uint64_t{1798761600123456})
                                 .add("offset", int64_t{-5})
                                 .add("seconds", 1.0 / 3)
                                 .add("rate", 2.0)
                                 .add("bad", std::nan(""))
                                 .add("ok", true)
                                 .str();
    EXPECT_EQ(line,
              R"({"event": "frame", "frame": 3, "timestamp_us": 1798761600123456, "offset": -5, )"
              R"("seconds": 0.333333, "rate": 2, "bad": null, "ok": true})");
    EXPECT_EQ(JsonObject().str(), "{}");
}

// Text given to add is escaped, while text given to add_raw goes in unchanged, so the caller must
// pass it valid JSON.
TEST(ToolJson, EscapesTextAndNestsJsonAsItWas) {
    // 1.5e6 becomes 1.5e+06 here, when counts is built, and the nesting below must not format it
    // again.
    const std::string counts = JsonObject().add("written", 2).add("ratio", 1.5e6).str();
    const std::string line = JsonObject()
                                 .add("error", "a \"quoted\"\tword\n\x01 \xff")
                                 .add_raw("counts", counts)
                                 .add_raw("list", "[1, \"two\", 3.5]")
                                 .str();
    EXPECT_EQ(line,
              "{\"error\": \"a \\\"quoted\\\"\\tword\\n\\u0001 \xEF\xBF\xBD\", "
              "\"counts\": {\"written\": 2, \"ratio\": 1.5e+06}, "
              "\"list\": [1, \"two\", 3.5]}");
    // The comparison above pins the bytes; a separate parser then confirms that the expected text
    // is itself valid JSON.
    EXPECT_TRUE(nlohmann::json::accept(line));
    // A lone backslash is doubled, and json_text puts the quotes around the value itself.
    EXPECT_EQ(json_text("C:\\x"), "\"C:\\\\x\"");
}

TEST(ToolJson, NestsObjectsListsAndNullInTheSameForm) {
    JsonList checks;
    // One list takes both an object, which stays an object, and plain text, which is quoted and
    // escaped.
    checks.add(JsonObject().add("check", "mtu").add("verdict", "fail")).add("a \"note\"");
    const std::string line = JsonObject()
                                 .add("checks", checks)
                                 .add("notes", JsonList())
                                 .add("versions", JsonObject().add("fpga", "1.2.3"))
                                 .add("host_moved", nullptr)
                                 .str();
    EXPECT_EQ(line,
              R"({"checks": [{"check": "mtu", "verdict": "fail"}, "a \"note\""], "notes": [], )"
              R"("versions": {"fpga": "1.2.3"}, "host_moved": null})");
    EXPECT_TRUE(nlohmann::json::accept(line));
    // add can be chained on a list too.
    EXPECT_EQ(JsonList().add("x").add("y").str(), R"(["x", "y"])");
}

}  // namespace
}  // namespace lunvex::tool
