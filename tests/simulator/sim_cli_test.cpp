// lunvex-camsim's command line, fault texts and operator commands, judged without a process:
// what is refused names the option or command and its value and changes nothing; what is
// taken lands in the camera's configuration or plan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "camsim_options.hpp"
#include "checked_number.hpp"
#include "fault_text.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "operator_console.hpp"

namespace lunvex::test {
namespace {

using camsim::apply_fault;
using camsim::describe_faults;
using camsim::parse_options;

// Builds an argc/argv pair the way main receives it. The words are taken by value so this call can
// prepend the program name and hand out writable pointers, without touching the caller's table of
// cases.
camsim::ParsedOptions parse(std::vector<std::string> words) {
    words.insert(words.begin(), "lunvex-camsim");
    std::vector<char*> argv;
    // The pointers lead into the strings held by words, so the insert above must come first:
    // growing the vector afterwards could move the strings and leave the pointers dangling.
    for (auto& word : words) argv.push_back(word.data());
    // argv[argc] must be null, as C guarantees for main. The count passed on below is
    // words.size(), which leaves this terminator out.
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(words.size()), argv.data());
}

// One command line that must be refused. The words leave out the program name, since parse() puts
// it in front.
struct RefusedOption {
    std::vector<std::string> words;
    std::string message;  // the whole message
};

TEST(CamsimOptions, RefusesWhatIsNotExactlyAValueInRange) {
    const RefusedOption cases[] = {
        {{"--rate-gbps", "fast"}, "--rate-gbps: 'fast' is not a number"},
        {{"--rate-gbps", "0"}, "--rate-gbps: '0' is out of range (0.001 to 400)"},
        {{"--rate-gbps", "10Gbit"}, "--rate-gbps: '10Gbit' is not a number"},
        {{"--rate-gbps", "nan"}, "--rate-gbps: 'nan' is not a number"},
        {{"--rate-gbps", "inf"}, "--rate-gbps: 'inf' is not a number"},
        {{"--rate-gbps", "0x10"}, "--rate-gbps: '0x10' is not a number"},
        {{"--rate-gbps="}, "--rate-gbps: a value is needed"},
        {{"--serial", "abc"}, "--serial: 'abc' is not a whole number"},
        {{"--serial", "-1"}, "--serial: '-1' is not a whole number"},
        {{"--serial", " 5"}, "--serial: ' 5' is not a whole number"},
        {{"--serial", "18446744073709551616"},
         "--serial: '18446744073709551616' is out of range (0 to 18446744073709551615)"},
        {{"--host-ip", "nope"}, "--host-ip: 'nope' is not an IPv4 address (as 127.0.0.2)"},
        {{"--camera-ip", "127.0.0.256"},
         "--camera-ip: '127.0.0.256' is not an IPv4 address (as 127.0.0.2)"},
        {{"--stranger-ip", "127.1"},
         "--stranger-ip: '127.1' is not an IPv4 address (as 127.0.0.2)"},
        {{"--ambient", "hot"}, "--ambient: 'hot' is not a number"},
        {{"--ambient", "1e400"}, "--ambient: '1e400' is out of range (-50 to 60)"},
        {{"--ambient", "+20"}, "--ambient: '+20' is not a number"},
        {{"--cooling-rate", "0"}, "--cooling-rate: '0' is out of range (0.001 to 100)"},
        {{"--reboot-ms", "1.5"}, "--reboot-ms: '1.5' is not a whole number"},
        {{"--reboot-ms", "600001"}, "--reboot-ms: '600001' is out of range (0 to 600000)"},
        {{"--cameras", "0"}, "--cameras: '0' is out of range (1 to 64)"},
        {{"--seed", "-1"}, "--seed: '-1' is not a whole number"},
        {{"--stars", "200001"}, "--stars: '200001' is out of range (0 to 200000)"},
        {{"--psf-fwhm", "0.1"}, "--psf-fwhm: '0.1' is out of range (0.5 to 20)"},
        {{"--sky-level", "x"}, "--sky-level: 'x' is not a whole number"},
        {{"--hot-pixels", "99999999999"},
         "--hot-pixels: '99999999999' is out of range (0 to 1000000)"},
        {{"--cameras", "2", "--camera-ip", "255.255.255.255"},
         "--cameras: 2 cameras run past 255.255.255.255"},
        {{"--cameras", "3", "--serial", "18446744073709551614"},
         "--cameras: 3 serial numbers run past 2^64-1"},
        {{"--fault", "loss 2"}, "--fault 'loss 2': loss: '2' is out of range (0 to 1)"},
        {{"--control", ""}, "--control: a value is needed"},
        {{"--fault", "flood"},
         "--fault: a stranger's faults need --stranger-ip A, the stranger's address"},
        {{"--send", "status"}, "--send: needs --control PATH, the running camsim's control socket"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--unpaced=yes"}, "unknown option '--unpaced=yes'"},
        {{"--serial"}, "option '--serial' needs a value"},
        {{"stray"}, "unexpected argument 'stray'"},
    };
    // Every row goes through the same process-wide getopt state, so the loop also shows that a
    // refused parse does not spoil the next one. EXPECT rather than ASSERT lets the remaining rows
    // run after a mismatch.
    for (const auto& c : cases) {
        const auto parsed = parse(c.words);
        EXPECT_FALSE(parsed.options.has_value()) << c.words[0];
        // The whole message is compared, so a change of wording or of a limit in the parser has to
        // be made in this table too.
        EXPECT_EQ(parsed.error, c.message);
    }
}

TEST(CamsimOptions, TakesEveryOptionIntoTheCameras) {
    const auto parsed = parse({"--camera-ip",
                               "127.9.0.2",
                               "--host-ip=127.9.1.1",
                               "--stranger-ip",
                               "127.9.0.8",
                               "--rate-gbps",
                               "2.5",
                               "--serial",
                               "0x10",
                               "--ambient",
                               "-12.5",
                               "--cooling-rate",
                               "1",
                               "--reboot-ms",
                               "0",
                               "--no-announce",
                               "--cameras",
                               "3",
                               "--fault",
                               "drop 7",
                               "--fault",
                               "mute 40",
                               "--console",
                               "--control",
                               "/tmp/x.sock"});
    // ASSERT, because the next line dereferences the optional; on failure the parser's own message
    // is printed.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto& o = *parsed.options;
    EXPECT_TRUE(o.console);
    EXPECT_EQ(o.control_path, "/tmp/x.sock");
    // A mute given through --fault does not become part of the fault plan. It is a time kept
    // beside it, which is why it is checked in its own field while "drop 7" is found in faults.
    EXPECT_EQ(o.mute_ms, 40u);
    EXPECT_EQ(o.faults.stream.drop, (std::vector<uint32_t>{7}));
    // Expands the one set of options into one setup per camera. Camera address, host address and
    // serial number count up by one from the given start, so 0x10 gives serials 16, 17 and 18; the
    // stranger's address, the rates, the faults and the mute time are the same for all three.
    const auto setups = camsim::camera_setups(o);
    ASSERT_EQ(setups.size(), 3u);
    const char* const cameras[] = {"127.9.0.2", "127.9.0.3", "127.9.0.4"};
    const char* const hosts[] = {"127.9.1.1", "127.9.1.2", "127.9.1.3"};
    for (size_t i = 0; i < 3; ++i) {
        const sim::SimulatorConfig& config = setups[i].config;
        EXPECT_EQ(setups[i].mute_ms, 40u);
        EXPECT_EQ(setups[i].faults.stream.drop, (std::vector<uint32_t>{7}));
        EXPECT_EQ(config.camera_ip, cameras[i]);
        EXPECT_EQ(config.host_ip, hosts[i]);
        EXPECT_EQ(config.serial_number, 16u + i);
        EXPECT_EQ(config.stranger_ip, "127.9.0.8");
        EXPECT_DOUBLE_EQ(config.link_gbps, 2.5);
        EXPECT_DOUBLE_EQ(config.ambient_celsius, -12.5);
        EXPECT_DOUBLE_EQ(config.cooling_rate_c_per_s, 1.0);
        EXPECT_EQ(config.reboot_ms, 0u);
        EXPECT_FALSE(config.announce_at_start);
    }
    // --unpaced wins over the rate given before it: a link_gbps of 0.0 stands for no pacing. That
    // is also why a typed rate of 0 is refused, with 0.001 as the lowest value.
    const auto unpaced = parse({"--rate-gbps", "3", "--unpaced"});
    ASSERT_TRUE(unpaced.options);
    EXPECT_EQ(unpaced.options->camera.link_gbps, 0.0);
    // A second parse starts from the first word again (getopt keeps its place globally).
    EXPECT_TRUE(parse({"--help"}).options->help);
    EXPECT_TRUE(parse({"-V"}).options->version);
}

// A camera list in a file of the test's own, removed at the end.
class ListFile {
public:
    // The name holds the process id, so test processes running side by side do not overwrite each
    // other's list. Within one process the name is the same each time, so let one ListFile go out
    // of scope before making the next.
    explicit ListFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                ("lunvex-camsim-list-" + std::to_string(::getpid()) + ".txt")) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // text is on disk before the parser opens the path.
        std::ofstream(path_) << text;
    }
    ~ListFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The list holds a comment, an empty line, leading blanks and a quoted fault with spaces in it,
// and still yields exactly two cameras. What the command line says serves as the base for each
// listed camera, and the camera's own line is applied over it.
TEST(CamsimOptions, ACameraListGivesEachCameraItsOwnSettings) {
    const ListFile list(
        "# two cameras, their own addresses and faults\n"
        "--camera-ip 127.9.0.2 --host-ip 127.9.1.1 --serial 11\n"
        "\n"
        "  --camera-ip 127.9.5.5 --serial 12 --ambient 30 --fault \"late 200 on=4.3\"\n");
    const auto parsed =
        parse({"--host-ip", "127.9.9.9", "--fault", "drop 1", "--config", list.path()});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto setups = camsim::camera_setups(*parsed.options);
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[0].config.camera_ip, "127.9.0.2");
    EXPECT_EQ(setups[0].config.host_ip, "127.9.1.1");
    EXPECT_EQ(setups[0].config.serial_number, 11u);
    // The first camera's line names no fault, so it has just the command line's "drop 1".
    EXPECT_EQ(describe_faults(setups[0].faults), std::vector<std::string>{"drop 1 skip=0 count=0"});
    EXPECT_EQ(setups[1].config.camera_ip, "127.9.5.5");
    EXPECT_EQ(setups[1].config.host_ip, "127.9.9.9") << "the command line's, under the list's";
    EXPECT_EQ(setups[1].config.serial_number, 12u);
    EXPECT_DOUBLE_EQ(setups[1].config.ambient_celsius, 30.0);
    // Faults add up where addresses replace: the second camera keeps "drop 1" from the command
    // line, and its own "late 200 on=4.3" comes after it.
    EXPECT_EQ(
        describe_faults(setups[1].faults),
        (std::vector<std::string>{"drop 1 skip=0 count=0", "late 200 on=4.3 skip=0 count=0"}));
}

TEST(CamsimOptions, ACameraListWithAFaultNamesItsLine) {
    const struct {
        const char* text;
        std::string message;  // after the file's name
    } cases[] = {
        {"--camera-ip 127.9.0.2\n--serial abc\n", ":2: --serial: 'abc' is not a whole number"},
        {"--camera-ip 127.9.0.2\n# note\n--camera-ip 127.9.0.2\n",
         ":3: camera address 127.9.0.2 is already that of line 1"},
        {"--fault \"loss 0.1\n", ":1: a quote is not closed"},
        {"--console\n", ":1: --console: not for one camera; give it on the command line"},
        {"--cameras 2\n", ":1: --cameras: not for one camera; give it on the command line"},
        {"--fault flood\n", ":1: a stranger's faults need --stranger-ip A"},
        {"127.9.0.2\n", ":1: unexpected argument '127.9.0.2'"},
        {"# nothing\n\n", " lists no camera"},
    };
    for (const auto& c : cases) {
        // Made inside the loop so that its file is removed before the next row writes to the same
        // path.
        const ListFile list(c.text);
        const auto parsed = parse({"--config", list.path()});
        EXPECT_FALSE(parsed.options) << c.text;
        // A message starting with a space is about the file as a whole and is expected as
        // "--config: PATH lists no camera". The others are about one line and start with the path
        // itself, as in "PATH:2: --serial: ...".
        const std::string prefix = c.message[0] == ' ' ? "--config: " : "";
        EXPECT_EQ(parsed.error, prefix + list.path() + c.message) << c.text;
    }
    EXPECT_EQ(parse({"--config", "/nonexistent/cameras"}).error,
              "--config: cannot read /nonexistent/cameras");
    // The list itself is valid here, so the refusal can come only from joining --cameras with
    // --config: both would set the number of cameras.
    const ListFile list("--camera-ip 127.9.0.2\n");
    EXPECT_EQ(parse({"--cameras", "2", "--config", list.path()}).error,
              "--cameras: not with --config, whose file lists the cameras");
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string file_text(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// --help, the manual page and the user's manual each name every option, command and fault.
TEST(CamsimOptions, HelpManualAndReadmeNameEveryOptionAndCommand) {
    // The macro has to expand to a string with the source directory's path; the manual page and
    // the README are read from there, so the test does not depend on the working directory.
    const std::string source = LUNVEX_TEST_SOURCE_DIR;
    // roff writes a minus as \-: compare the manual page's text without the escapes.
    std::string manual = file_text(source + "/simulator/lunvex-camsim.1.in");
    // Removes the backslash and leaves the minus, so "\-\-serial" becomes "--serial". Each pass
    // takes one character out, so the loop ends when no escape is left.
    for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.erase(at, 1);
    const struct {
        const char* name;
        std::string text;
    } documents[] = {{"--help", camsim::help_text()},
                     {"the manual page", manual},
                     {"simulator/README.md", file_text(source + "/simulator/README.md")}};
    for (const auto& document : documents) {
        // Tells an unreadable or empty document apart from one that lacks a word, which would
        // otherwise show up as a long run of missing words.
        ASSERT_FALSE(document.text.empty()) << document.name;
        // Words are searched as plain text, so ranges such as "0 to 14915" have to be written in
        // all three documents exactly as here. A new option, command or fault belongs in this list
        // as well as in the documents.
        for (const char* word :
             {"--camera-ip",    "--host-ip",      "--stranger-ip", "--rate-gbps",
              "--unpaced",      "--serial",       "--ambient",     "--cooling-rate",
              "--reboot-ms",    "--no-announce",  "--cameras",     "--fault",
              "--console",      "--control",      "--send",        "--help",
              "--version",      "status",         "trigger",       "alarm",
              "ambient",        "frame",          "fault",         "faults",
              "camera",         "quit",           "loss",          "drop",
              "duplicate",      "swap",           "truncate",      "cut",
              "pause",          "stranger-frame", "flood",         "silence",
              "late",           "wrong-sequence", "wrong-group",   "wrong-command",
              "short",          "stranger-reply", "extra",         "firmware-refuse",
              "firmware-error", "firmware-stall", "mute",          "clear",
              "undone",         "skip=",          "count=",        "on=",
              "0.001 to 400",   "-50 to 60",      "0 to 600000",   "1 to 64",
              "1 to 1000",      "0 to 14915",     "unplug"}) {
            EXPECT_NE(document.text.find(word), std::string::npos)
                << word << " is missing from " << document.name;
        }
    }
}

// Each fault as typed, and the plan it makes, told back in the same words.
struct FaultText {
    const char* text;
    // The plan told back in the first table that uses this type, and the expected error message in
    // the table of refused texts.
    const char* told;
};

TEST(CamsimFaults, EachFaultTextLandsInThePlan) {
    // The telling spells out what was left to default and puts the keys in a fixed order: "flood
    // count=2" comes back as "flood skip=0 count=2", and "status 5" as "status 5,0" because a
    // missing second status byte counts as 0. The firmware faults are told without skip and count.
    const FaultText cases[] = {
        {"loss 0.25 seed=9", "loss 0.25 seed=9 skip=0 count=0"},
        {"drop 0,5,14915", "drop 0,5,14915 skip=0 count=0"},
        {"duplicate 3 skip=2 count=1", "duplicate 3 skip=2 count=1"},
        {"swap 7,9", "swap 7,9 skip=0 count=0"},
        {"truncate 4 100", "truncate 4 100 skip=0 count=0"},
        {"cut 0 skip=3", "cut 0 skip=3 count=0"},
        {"pause 10 250", "pause 10 250 skip=0 count=0"},
        {"stranger-frame", "stranger-frame skip=0 count=0"},
        {"flood count=2", "flood skip=0 count=2"},
        {"silence on=4.3 count=1", "silence on=4.3 skip=0 count=1"},
        {"silence on=6.1 undone", "silence on=6.1 skip=0 count=0 undone"},
        {"late 300", "late 300 skip=0 count=0"},
        {"wrong-sequence skip=1", "wrong-sequence skip=1 count=0"},
        {"wrong-group on=0.0", "wrong-group on=0.0 skip=0 count=0"},
        {"wrong-command", "wrong-command skip=0 count=0"},
        {"status 5 on=6.1 undone", "status 5,0 on=6.1 skip=0 count=0 undone"},
        {"status 1,2", "status 1,2 skip=0 count=0"},
        {"short 3 on=8.1", "short 3 on=8.1 skip=0 count=0"},
        {"stranger-reply", "stranger-reply skip=0 count=0"},
        {"extra 4", "extra 4 skip=0 count=0"},
        {"firmware-refuse", "firmware-refuse"},
        {"firmware-error", "firmware-error"},
        {"firmware-stall", "firmware-stall"},
    };
    for (const auto& c : cases) {
        // A fresh plan for each row, so the description must hold exactly one entry and nothing
        // left from the row before.
        auto plan = camsim::operator_plan();
        const auto change = apply_fault(c.text, plan);
        EXPECT_EQ(change.error, "") << c.text;
        EXPECT_EQ(describe_faults(plan), std::vector<std::string>{c.told}) << c.text;
        // What is told can be typed back.
        auto again = camsim::operator_plan();
        // Feeds the told form into a second empty plan. Comparing the two descriptions catches a
        // key that is printed but read back differently, even if the text is accepted without an
        // error.
        EXPECT_EQ(apply_fault(c.told, again).error, "") << c.told;
        EXPECT_EQ(describe_faults(again), describe_faults(plan)) << c.told;
    }
}

// Checks the plan's fields directly, since a text that survives the round trip could still have
// landed in the wrong field. The three faults go into one plan on purpose, to show what they
// share.
TEST(CamsimFaults, TextsSetTheFieldsTheCameraActsOn) {
    auto plan = camsim::operator_plan();
    ASSERT_EQ(apply_fault("truncate 4 100 skip=2 count=3", plan).error, "");
    ASSERT_EQ(apply_fault("pause 10 250", plan).error, "");
    ASSERT_EQ(apply_fault("late 300 on=4.3 skip=1 count=2 undone", plan).error, "");
    EXPECT_EQ(plan.stream.truncate, (std::vector<std::pair<uint32_t, size_t>>{{4, 100}}));
    EXPECT_EQ(plan.stream.pause_before, 10u);
    EXPECT_EQ(plan.stream.pause_ms, 250u);
    // Skip and count belong to the stream plan as a whole, not to one stream fault: they were set
    // with truncate, and the later "pause 10 250", which gives neither key, leaves them as they
    // were.
    EXPECT_EQ(plan.stream.skip_frames, 2u);
    EXPECT_EQ(plan.stream.frames, 3u);
    ASSERT_EQ(plan.commands.size(), 1u);
    const sim::CommandRule& rule = plan.commands[0];
    EXPECT_EQ(rule.fault, sim::CommandFault::LateReply);
    // A command fault becomes a rule of its own, with its own skip and count beside those of the
    // stream. "on=4.3" splits into group 4 and command 3, and "undone" turns apply off.
    EXPECT_EQ(rule.delay_ms, 300u);
    EXPECT_EQ(rule.group, 4);
    EXPECT_EQ(rule.command, 3);
    EXPECT_EQ(rule.skip, 1u);
    EXPECT_EQ(rule.count, 2u);
    EXPECT_FALSE(rule.apply);

    // Mute and unplug are handed back in the result for the caller to carry out, as they last for
    // a time and are not part of the plan. Both fill mute_ms; the unplug flag alone tells them
    // apart.
    const auto mute = apply_fault("mute 1500", plan);
    EXPECT_EQ(mute.mute_ms, 1500u);
    EXPECT_FALSE(mute.unplug);
    const auto unplug = apply_fault("unplug 4000", plan);
    EXPECT_EQ(unplug.mute_ms, 4000u);
    EXPECT_TRUE(unplug.unplug);
    ASSERT_EQ(apply_fault("clear", plan).error, "");
    EXPECT_TRUE(describe_faults(plan).empty());
    // The count was 3 before the clear, so this shows that clearing also resets the shared limits,
    // and that 0 means no limit.
    EXPECT_EQ(plan.stream.frames, 0u) << "stream faults from an operator apply to every frame";
}

TEST(CamsimFaults, RefusedTextsNameTheFaultAndLeaveThePlan) {
    // Messages name the part that failed: "silence on=4.256" has a good group, so the command is
    // blamed, 256 being one more than a byte holds. In "drop 1,,2" the empty item between the
    // commas counts as a missing value, not as something to skip.
    const FaultText cases[] = {
        {"", "fault: a fault is needed (see help)"},
        {"banana", "fault: no fault named 'banana' (see help)"},
        {"loss", "loss: a share from 0 to 1 is needed"},
        {"loss half", "loss: 'half' is not a number"},
        {"loss 0.1 seed=x", "loss seed=: 'x' is not a whole number"},
        {"drop 14916", "drop list: '14916' is out of range (0 to 14915)"},
        {"drop 1,,2", "drop list: a value is needed"},
        {"drop 1 2", "drop: unexpected '2'"},
        {"truncate 4", "truncate: a length in bytes is needed"},
        {"truncate 4 8208", "truncate bytes: '8208' is out of range (0 to 8207)"},
        {"pause 3 0", "pause ms: '0' is out of range (1 to 600000)"},
        {"cut 3 frames=2", "cut: no key 'frames' for this fault"},
        {"late", "late: a delay in ms is needed"},
        {"late soon", "late ms: 'soon' is not a whole number"},
        {"silence on=4", "silence on=: '4' is not GROUP.COMMAND (as 4.0)"},
        {"silence on=4.256", "silence on= command: '256' is out of range (0 to 255)"},
        {"silence 3", "silence: unexpected '3'"},
        {"status 1,2,3", "status: at most two status bytes"},
        {"status 300", "status list: '300' is out of range (0 to 255)"},
        {"extra 0", "extra count: '0' is out of range (1 to 1000)"},
        {"firmware-error now", "firmware-error: unexpected 'now'"},
        {"mute", "mute: a time in ms is needed"},
        {"unplug", "unplug: a time in ms is needed"},
        {"unplug 0", "unplug ms: '0' is out of range (1 to 600000)"},
        {"unplug 5 count=1", "unplug: no key 'count' for this fault"},
        {"clear all", "clear: unexpected 'all'"},
    };
    for (const auto& c : cases) {
        auto plan = camsim::operator_plan();
        // Starts from a plan that is not empty, so a refused text that wipes or half changes it is
        // noticed. This matters most for "clear all", which must not clear.
        ASSERT_EQ(apply_fault("drop 1", plan).error, "");
        const auto before = describe_faults(plan);
        const auto change = apply_fault(c.text, plan);
        EXPECT_EQ(change.error, c.told) << c.text;
        // The caller acts on these two fields, so a refused "unplug 5 count=1" must leave them
        // unset even though its time, 5, was valid.
        EXPECT_FALSE(change.mute_ms) << c.text;
        EXPECT_FALSE(change.unplug) << c.text;
        EXPECT_EQ(describe_faults(plan), before) << c.text;
    }
}

// An unstarted camera is enough: the commands change its state, not the network.
class CamsimConsole : public ::testing::Test {
protected:
    // The console takes a list of cameras and a list of plans, one plan for each camera, in the
    // same order. It works through a pointer to camera_ and does not get a copy, so the tests can
    // see the effects in the camera.
    CamsimConsole() : console_({&camera_}, {camsim::operator_plan()}) {}
    // Must stay declared above console_: members are built in this order and destroyed in reverse,
    // so the camera outlives the console that points to it.
    sim::CameraSimulator camera_;
    camsim::OperatorConsole console_;
};

TEST_F(CamsimConsole, RefusedCommandsSayWhyAndChangeNothing) {
    // A value other than the default, so that a refused alarm command that resets the word to 0
    // would be seen below.
    camera_.set_alarms(0x5);
    // Values are checked before the camera's state: "frame 0" reports the range although the
    // camera is down, and a bare "frame" gets as far as the state. 0x100000000 is 2^32, one past
    // the 32-bit alarm word, and "camera 2" is refused against a range of 1 to 1 because the
    // console was given one camera.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"alarm banana", "error: alarm: 'banana' is not a whole number\n"},
        {"alarm", "error: alarm: a value is needed\n"},
        {"alarm 0x100000000", "error: alarm: '0x100000000' is out of range (0 to 4294967295)\n"},
        {"alarm 1 2", "error: alarm: one value at most\n"},
        {"ambient hot", "error: ambient: 'hot' is not a number\n"},
        {"ambient 61", "error: ambient: '61' is out of range (-50 to 60)\n"},
        {"frame 0", "error: frame: '0' is out of range (1 to 1000)\n"},
        {"frame many", "error: frame: 'many' is not a whole number\n"},
        {"frame", "error: frame: the camera is down\n"},
        {"camera 2", "error: camera: '2' is out of range (1 to 1)\n"},
        {"trigger", "error: trigger not armed\n"},
        {"trigger now", "error: trigger: takes no value\n"},
        {"status all", "error: status: takes no value\n"},
        {"quit now", "error: quit: takes no value\n"},
        {"fault loss 2", "error: loss: '2' is out of range (0 to 1)\n"},
        {"fault stranger-reply",
         "error: fault: a stranger's faults need --stranger-ip at the start\n"},
        {"reboot", "error: unknown command 'reboot' (help lists them)\n"},
    };
    for (const auto& c : cases) {
        const auto answer = console_.run(c.line);
        EXPECT_EQ(answer.text, c.answer) << c.line;
        EXPECT_FALSE(answer.ok) << c.line;
        // Guards "quit now" above all: a refused quit must not end the program.
        EXPECT_FALSE(answer.quit) << c.line;
    }
    const auto status = camera_.status();
    EXPECT_EQ(status.alarms, 0x5u);
    // 22.0 is the ambient the camera starts with, so neither "ambient hot" nor "ambient 61" has
    // reached it.
    EXPECT_DOUBLE_EQ(status.ambient, 22.0);
    EXPECT_TRUE(describe_faults(camera_.fault_plan()).empty());
}

// The steps build on one another: the status text further down is expected to show the alarm word
// and the fault set before it, so their order matters.
TEST_F(CamsimConsole, TakenCommandsChangeTheCameraAndSaySo) {
    EXPECT_EQ(console_.run("alarm 0x801").text, "alarm word 0x00000801\n");
    EXPECT_EQ(camera_.status().alarms, 0x801u);
    EXPECT_EQ(console_.run("ambient -3.5").text, "ambient -3.50 C\n");
    EXPECT_DOUBLE_EQ(camera_.status().ambient, -3.5);
    // The answer repeats the plan as the camera now has it, with skip filled in; the next line
    // looks into the camera itself to show that the fault went beyond the console.
    EXPECT_EQ(console_.run("fault drop 2,3 count=1").text, "faults drop 2,3 skip=0 count=1\n");
    EXPECT_EQ(camera_.fault_plan().stream.drop, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(console_.run("faults").text, "drop 2,3 skip=0 count=1\n");
    // Looks for parts instead of the whole text, so fields can be added without breaking the test.
    // The temperature still reads 22.00 although ambient is now -3.5: setting ambient does not
    // move it at once.
    const std::string status = console_.run("status").text;
    for (const char* part :
         {"camera=127.0.0.2 host=127.0.0.1 up=0 reboots=0", "serial=610042",
          "exposure_state=0 (idle)", "cooling=off", "temperature_c=22.00", "alarms=0x00000801",
          "frames=0", "send_failures=0", "faults=1", "  drop 2,3 skip=0 count=1"}) {
        EXPECT_NE(status.find(part), std::string::npos) << part << " in\n" << status;
    }
    EXPECT_EQ(console_.run("fault clear").text, "faults none\n");
    EXPECT_TRUE(camera_.fault_plan().stream.empty());
    // An empty line is accepted as a command that does nothing, so pressing return is not an
    // error.
    EXPECT_TRUE(console_.run("").ok);
    // Quitting is just a flag in the answer; ending is left to the caller.
    EXPECT_TRUE(console_.run("quit").quit);
}

TEST_F(CamsimConsole, UnplugSilencesTheCameraAndItsStreamForItsTimeOnly) {
    EXPECT_EQ(console_.run("fault unplug 100").text, "unplugged for 100 ms\n");
    EXPECT_TRUE(camera_.status().silent);
    // tick() gives the time left while a silence lasts, and nothing once it is over. The ASSERT
    // below is needed because the value is dereferenced for the sleep.
    const auto left = console_.tick();
    ASSERT_TRUE(left);
    // Sleeps for the time reported and not for a fixed 100 ms; the extra 5 ms puts the next tick
    // past the deadline instead of right on it.
    std::this_thread::sleep_for(*left + std::chrono::milliseconds(5));
    // The tick comes before the status check: the console has to be ticked after the deadline for
    // the camera to be heard again, so keep these two lines in this order.
    EXPECT_FALSE(console_.tick());
    EXPECT_FALSE(camera_.status().silent);
}

TEST_F(CamsimConsole, MuteSilencesTheCameraForItsTimeOnly) {
    EXPECT_EQ(console_.run("fault mute 100").text, "silent for 100 ms\n");
    EXPECT_TRUE(camera_.status().silent);
    const auto left = console_.tick();
    ASSERT_TRUE(left);
    // Some of the time may already have passed, so the test sets an upper bound and no exact
    // value; more than 100 would mean the deadline was set too late.
    EXPECT_LE(left->count(), 100);
    std::this_thread::sleep_for(*left + std::chrono::milliseconds(5));
    EXPECT_FALSE(console_.tick());
    EXPECT_FALSE(camera_.status().silent);
}

}  // namespace
}  // namespace lunvex::test
