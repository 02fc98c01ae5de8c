// The record a capture publishes for monitor: its JSON text against a record written out here,
// the texts that are no record, the judgement of a record read back (live, stale, ended, gone,
// another camera's, host's or network namespace's), and the process start time of /proc.
#include "capture_status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lunvex::tool {
namespace {

// One record with a distinct value in every field, as a capture writes it.
constexpr const char* kRecordText =
    R"({"format":"lunvex capture status 1","camera_ip":"10.0.0.2","host_ip":"10.0.0.3",)"
    R"("serial":610042,"pid":4242,"process_start":987654,"net_namespace":4026531840,)"
    R"("sequence":17,"updated_us":1799000000000000,"connected":true,"ended":false,)"
    R"("mode":"fast","frames_wanted":100,"answered":false,"failure":-138,)"
    R"("temperature_c":-9.75,"cooler_power_percent":42.5,"alarms":"image_capture_timeout",)"
    R"("frames_per_second":9.5,"frames_completed":31,"frames_broken":2,)"
    R"("datagrams_dropped":7,"frames_written":28,"frames_skipped":1})"
    "\n";

// The same record as kRecordText, built field by field; the two must be changed together. The
// flags ended and answered are not set here: their defaults have to be the false that the text
// shows.
CaptureStatus record() {
    CaptureStatus s;
    s.camera_ip = "10.0.0.2";
    s.host_ip = "10.0.0.3";
    s.serial = 610042;
    s.pid = 4242;
    s.process_start = 987654;
    s.net_namespace = 4026531840;
    s.sequence = 17;
    s.updated_us = 1799000000000000;
    s.connected = true;
    s.mode = "fast";
    s.frames_wanted = 100;
    s.failure = -138;
    s.temperature_c = -9.75;
    s.cooler_power_percent = 42.5;
    s.alarms = "image_capture_timeout";
    s.frames_per_second = 9.5;
    s.frames_completed = 31;
    s.frames_broken = 2;
    s.datagrams_dropped = 7;
    s.frames_written = 28;
    s.frames_skipped = 1;
    return s;
}

TEST(CaptureStatusRecord, IsWrittenAsTheKnownTextAndReadBackWhole) {
    EXPECT_EQ(status_json(record()), kRecordText);
    // Writing the parsed record again compares every field at once: one that was lost or swapped
    // in reading would change the text.
    const std::optional<CaptureStatus> read = parse_status(kRecordText);
    ASSERT_TRUE(read);
    EXPECT_EQ(status_json(*read), kRecordText);
}

// The record's text with one field's value exchanged. The value goes in as raw JSON, so a string
// must bring its own quotes. The field has to be one that the record contains.
std::string replaced(const std::string& field, const std::string& value) {
    std::string text = kRecordText;
    const size_t key = text.find("\"" + field + "\":");
    // The 3 covers the two quotes and the colon: for pid the key takes 3 + 3 = 6 characters.
    const size_t begin = key + field.size() + 3;
    // A comma or brace ends the value, which works because no value in kRecordText contains
    // either.
    const size_t end = text.find_first_of(",}", begin);
    return text.replace(begin, end - begin, value);
}

// The record's text without one field. The comma after it goes too, so that the rest stays valid
// JSON and only the absence is tested; the field must therefore not be the last one.
std::string without(const std::string& field) {
    std::string text = kRecordText;
    const size_t key = text.find("\"" + field + "\":");
    return text.erase(key, text.find(',', key) + 1 - key);
}

TEST(CaptureStatusRecord, AnythingButAWholeRecordOfThisFormatIsNone) {
    // Apart from the first four and the nested brackets, each text is well-formed JSON with a
    // single thing wrong, so a refusal can be traced to that one rule. The long run of open
    // brackets must also yield no record, where a parser recursing once per bracket could exhaust
    // the stack.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "lunvex"},
        {"cut short", std::string(kRecordText).substr(0, 120)},
        {"an array", "[1, 2]"},
        {"another format", replaced("format", "\"lunvex capture status 2\"")},
        {"a number as text", replaced("pid", "\"4242\"")},
        {"a negative count", replaced("frames_written", "-1")},
        {"a fraction for a count", replaced("frames_completed", "3.5")},
        {"no process", replaced("pid", "0")},
        {"no camera", replaced("camera_ip", "\"\"")},
        {"a flag as a number", replaced("ended", "0")},
        {"a missing field", without("serial")},
        {"a value nested deep", std::string(100000, '[')},
        {"an object for a field", replaced("alarms", "{\"a\":[[[[1]]]]}")},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(parse_status(text)) << what;
    }
}

// The moment of judgement, in microseconds. It is handed to judge_status(), so ages are exact:
// 10'000'000 is ten seconds.
constexpr int64_t kNow = 1799000000000000;

// One change to a good record or to what is asked for, and the verdict expected. The lambdas
// capture nothing, which lets them convert to a plain function pointer; alive stands in for
// looking up a real process.
struct JudgeCase {
    const char* what;
    void (*change)(CaptureStatus&, StatusWanted&);
    bool alive;
    Standing standing;
};

// Ten seconds is still fresh and one microsecond more is stale, as is a time ahead of the clock.
// Ended takes precedence over gone: a capture that finished properly is reported so even when its
// process no longer exists.
TEST(CaptureStatusJudgement, OnlyAFreshRecordOfARunningCaptureOfTheCameraIsLive) {
    const JudgeCase cases[] = {
        {"fresh", [](CaptureStatus&, StatusWanted&) {}, true, Standing::Live},
        {"ten seconds old", [](CaptureStatus& s, StatusWanted&) { s.updated_us -= 10'000'000; },
         true, Standing::Live},
        {"just over ten seconds old",
         [](CaptureStatus& s, StatusWanted&) { s.updated_us -= 10'000'001; }, true,
         Standing::Stale},
        {"from the future", [](CaptureStatus& s, StatusWanted&) { s.updated_us += 60'000'000; },
         true, Standing::Stale},
        {"its process gone", [](CaptureStatus&, StatusWanted&) {}, false, Standing::Gone},
        {"ended", [](CaptureStatus& s, StatusWanted&) { s.ended = true; }, true, Standing::Ended},
        {"ended and its process gone", [](CaptureStatus& s, StatusWanted&) { s.ended = true; },
         false, Standing::Ended},
        {"another camera", [](CaptureStatus& s, StatusWanted&) { s.camera_ip = "10.0.0.20"; }, true,
         Standing::Foreign},
        {"another network namespace", [](CaptureStatus& s, StatusWanted&) { s.net_namespace += 1; },
         true, Standing::Foreign},
        {"another host address asked for",
         [](CaptureStatus&, StatusWanted& w) { w.host_ip = "10.0.1.3"; }, true, Standing::Foreign},
        {"the host address asked for",
         [](CaptureStatus&, StatusWanted& w) { w.host_ip = "10.0.0.3"; }, true, Standing::Live},
        {"a host address asked for before the capture's connect",
         [](CaptureStatus& s, StatusWanted& w) {
             // A record with no host address yet does not contradict the one asked for.
             s.host_ip.clear();
             w.host_ip = "10.0.0.3";
         },
         true, Standing::Live},
        {"the serial number asked for",
         [](CaptureStatus&, StatusWanted& w) {
             // With the address cleared, the serial number alone has to identify the camera.
             w.camera_ip.clear();
             w.serial = 610042;
         },
         true, Standing::Live},
        {"another serial number asked for",
         [](CaptureStatus&, StatusWanted& w) {
             w.camera_ip.clear();
             w.serial = 610043;
         },
         true, Standing::Foreign},
    };
    for (const JudgeCase& c : cases) {
        // Every case starts from a new copy, so no change carries over to the next.
        CaptureStatus status = record();
        status.updated_us = kNow;
        // By default the camera is asked for by address, with no serial number; the empty host
        // address accepts any host.
        StatusWanted wanted{"10.0.0.2", std::nullopt, "", 4026531840};
        c.change(status, wanted);
        EXPECT_EQ(judge_status(status, wanted, kNow, c.alive), c.standing) << c.what;
    }
}

// The command name may itself contain blanks and parentheses, so fields can be counted only after
// the last closing one. In "77 (a) b (c)) R 1 ..." the R is field 3, and the twentieth word from
// there, 31337, is field 22. A line that ends earlier gives nothing, and "12x4" is not read as 12.
TEST(ProcessStartTime, IsField22AfterTheCommandNameHoweverItIsSpelt) {
    const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
        {"4242 (lunvex) S 1 4242 4242 34816 4242 4194560 1182 0 0 0 12 3 0 0 20 0 5 0 "
         "987654 2516582400 8705 18446744073709551615\n",
         987654},
        {"77 (a) b (c)) R 1 77 77 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 31337\n", 31337},
        {"77 (short) R 1 77 77 0 -1 4194560 0 0", std::nullopt},
        {"77 (odd) R 1 77 77 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 12x4 0\n", std::nullopt},
        {"no parentheses at all", std::nullopt},
    };
    for (const auto& [text, start] : cases) {
        EXPECT_EQ(process_start_of(text), start) << text;
    }
}

}  // namespace
}  // namespace lunvex::tool
