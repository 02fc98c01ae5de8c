// The host-address rule with literal addresses: which address a connect uses, and what the
// user is told when the camera's frames would go where this machine does not listen.
#include "host_rule.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lunvex::tool {
namespace {

using ::testing::HasSubstr;

// A machine with loopback (listed as 127.0.0.1/8 only), the camera's adapter and an office
// adapter carrying the default route.
const std::vector<LocalAddress> kMachine = {
    {"lo", "127.0.0.1", 8, true},
    {"enp1s0", "10.0.0.3", 24, false},
    {"eno1", "192.168.1.20", 24, false},
};

TEST(HostRule, TheAdapterReceivingAnAddressCountsAllOfLoopback) {
    const struct {
        const char* address;
        const char* adapter;
    } cases[] = {
        {"10.0.0.3", "enp1s0"},    {"192.168.1.20", "eno1"},
        {"127.0.0.1", "lo"},       {"127.0.98.1", "lo"},
        {"127.255.255.254", "lo"}, {"10.0.0.4", ""},
        {"128.0.0.1", ""},         {"", ""},
        {"not an address", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adapter_receiving(c.address, kMachine), c.adapter) << c.address;
    }
    // Loopback listed with its own /32 receives that address alone.
    EXPECT_EQ(adapter_receiving("127.0.98.1", {{"lo", "127.0.0.1", 32, true}}), "");
}

// The four inputs are the camera's address, the host address the user gave, the one the camera is
// known to send to, and the local address the routes pick for reaching the camera. An empty string
// means not given, not known or no route.
struct Case {
    const char* what;
    const char* camera;
    const char* given;
    const char* stored;
    const char* route;
    const char* host;     // chosen, "" when none receives the frames
    const char* problem;  // a part of the message, "" when there must be none
    // Compared whole, unlike problem. It is empty when connecting with another address is enough
    // and no adapter has to be changed.
    const char* fix;
};

const Case kCases[] = {
    {"the factory set-up", "10.0.0.2", "", "10.0.0.3", "10.0.0.3", "10.0.0.3", "", ""},
    {"nothing read yet: the routes' choice", "10.0.0.2", "", "", "10.0.0.3", "10.0.0.3", "", ""},
    {"the simulator on loopback expecting another loopback address", "127.0.98.2", "", "127.0.98.1",
     "127.0.0.1", "127.0.98.1", "", ""},
    {"a camera expecting an address beside the routes' choice", "10.0.0.2", "", "10.0.0.3",
     "192.168.1.20", "10.0.0.3", "", ""},
    {"a camera expecting an address nobody holds", "10.0.0.2", "", "10.0.0.33", "10.0.0.3", "",
     "camera 10.0.0.2 sends its frames to 10.0.0.33, which no adapter of this machine holds: "
     "ip addr add 10.0.0.33/24 dev enp1s0 (or store an address this machine holds: lunvex "
     "set-host-ip 10.0.0.2 ADDRESS, then lunvex reboot 10.0.0.2)",
     "ip addr add 10.0.0.33/24 dev enp1s0"},
    {"a camera in no subnet of this machine, reached through the default route", "10.7.0.2", "",
     "10.7.0.3", "192.168.1.20", "", "sends its frames to 10.7.0.3",
     "ip addr add 10.7.0.3/24 dev eno1"},
    {"a camera on loopback sending into an adapter's network", "127.0.97.2", "", "10.0.0.77",
     "127.0.0.1", "", "sends its frames to 10.0.0.77", "ip addr add 10.0.0.77/24 dev enp1s0"},
    {"a camera on loopback sending into no network of this machine", "127.0.97.2", "", "172.16.0.1",
     "127.0.0.1", "", "sends its frames to 172.16.0.1", "ip addr add 172.16.0.1/32 dev lo"},
    {"a camera no adapter reaches", "10.7.0.2", "", "10.7.0.3", "", "",
     "sends its frames to 10.7.0.3", "ip addr add 10.7.0.3/24 dev ADAPTER"},
    {"given and stored agree", "10.0.0.2", "10.0.0.3", "10.0.0.3", "10.0.0.3", "10.0.0.3", "", ""},
    {"given while the stored one is unknown", "10.0.0.2", "192.168.1.20", "", "10.0.0.3",
     "192.168.1.20", "", ""},
    {"given, though the camera sends elsewhere on this machine", "127.0.98.2", "127.0.0.1",
     "127.0.98.1", "127.0.0.1", "127.0.0.1",
     "camera 127.0.98.2 sends its frames to 127.0.98.1, not to 127.0.0.1: connect with "
     "--host-ip 127.0.98.1 (or 127.0.98.2@127.0.98.1)",
     ""},
    {"given, though the camera sends where nobody listens", "10.0.0.2", "10.0.0.3", "10.0.0.9",
     "10.0.0.3", "10.0.0.3",
     "sends its frames to 10.0.0.9, which no adapter of this machine holds (not 10.0.0.3): ip "
     "addr add 10.0.0.9/24 dev enp1s0, then use --host-ip 10.0.0.9",
     "ip addr add 10.0.0.9/24 dev enp1s0"},
};

TEST(HostRule, EachCaseConnectsFromItsAddressOrSaysWhereTheFramesGo) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const HostChoice choice = choose_host(c.camera, c.given, c.stored, c.route, kMachine);
        EXPECT_EQ(choice.host_ip, c.host);
        // A substring check against an empty text would pass for any message, so rows that expect
        // no problem need an exact comparison.
        if (*c.problem == '\0') {
            EXPECT_EQ(choice.problem, "");
        } else {
            EXPECT_THAT(choice.problem, HasSubstr(c.problem));
        }
        EXPECT_EQ(choice.fix, c.fix);
    }
}

// The two lists run in parallel: the host at an index belongs to the camera at the same index.
TEST(HostRule, CamerasCapturedAtOnceNeedAHostAddressEach) {
    EXPECT_EQ(shared_host({"127.0.98.2", "127.0.99.2"}, {"127.0.98.1", "127.0.99.1"}), "");
    // Unnamed hosts are the rule's to choose.
    EXPECT_EQ(shared_host({"10.0.0.2", "10.0.1.2"}, {"", ""}), "");
    // The first camera has no host and is left out of the comparison, so the clash is between the
    // second and the third. The message repeats each camera as the user typed it, with its @ part.
    EXPECT_THAT(
        shared_host({"10.0.0.2", "10.0.1.2", "10.0.2.2@10.0.0.3"}, {"", "10.0.0.3", "10.0.0.3"}),
        HasSubstr("cameras 10.0.1.2 and 10.0.2.2@10.0.0.3 would both be received on "
                  "10.0.0.3"));
}

TEST(HostRule, TheSetupFileRecordsTheHostOfEachCameraAddress) {
    // As the library writes it, with a second camera and an entry cut short by hand.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cameras>\n"
        "    <camera>\n        <serial_number>610042</serial_number>\n"
        "        <camera_ip>127.0.98.2</camera_ip>\n        <host_ip>127.0.98.1</host_ip>\n"
        "        <pixel_data_cam_port>2137</pixel_data_cam_port>\n"
        "        <pixel_data_host_port>2138</pixel_data_host_port>\n"
        "        <commands_cam_port>2140</commands_cam_port>\n"
        "        <commands_host_port>2139</commands_host_port>\n    </camera>\n"
        "    <camera>\n        <serial_number>610043</serial_number>\n"
        "        <camera_ip>10.0.0.2</camera_ip>\n        <host_ip>10.0.0.3</host_ip>\n"
        "    </camera>\n"
        "    <camera>\n        <camera_ip>10.0.1.2</camera_ip>\n        "
        "<host_ip>garbage</host_ip>\n"
        "    </camera>\n"
        "    <camera>\n        <camera_ip>10.0.2.2</camera_ip>\n        <host_ip>10.0.2.3\n"
        "</cameras>\n";
    const struct {
        const char* camera;
        const char* host;
    } cases[] = {{"127.0.98.2", "127.0.98.1"},
                 {"10.0.0.2", "10.0.0.3"},
                 {"10.0.1.2", ""},
                 {"10.0.2.2", ""},
                 {"127.0.98.1", ""},
                 {"10.0.0", ""}};
    for (const auto& c : cases) EXPECT_EQ(host_in_setup(document, c.camera), c.host) << c.camera;
    // An empty document gives an empty answer, the same as a camera that is not listed.
    EXPECT_EQ(host_in_setup("", "10.0.0.2"), "");
}

// Whether any adapter reaches 10 Gbit/s is decided first, and the neighbour table matters after
// that: loopback alone comes with an empty table and still gets the message about adapters.
TEST(HostRule, DiscoveryThatFindsNothingSaysWhy) {
    const struct {
        const char* what;
        // A speed of -1 means that none is reported. Loopback is left out of the list of slow
        // adapters, so with loopback alone the message ends without its "here:" part. With 25000
        // and 1000 Mbit/s adapters together, the fast one is named.
        std::vector<AdapterSpeed> adapters;
        bool empty_table;
        const char* first;
    } cases[] = {
        {"only slow adapters",
         {{"lo", -1, true}, {"eno1", 1000, false}, {"wlan0", -1, false}},
         false,
         "no adapter of 10 Gbit/s or more, and discovery looks only behind those (here: eno1 "
         "(1000 Mbit/s), wlan0 (no speed reported))"},
        {"loopback alone",
         {{"lo", -1, true}},
         true,
         "no adapter of 10 Gbit/s or more, and discovery looks only behind those"},
        {"a fast adapter that heard nothing",
         {{"lo", -1, true}, {"enp1s0", 10000, false}},
         true,
         "no neighbour heard on any adapter yet (the neighbour table is empty); is the camera on "
         "and its cable in enp1s0 (10000 Mbit/s)?"},
        {"a fast adapter whose neighbours are no cameras",
         {{"enp1s0", 25000, false}, {"eno1", 1000, false}},
         false,
         "no neighbour behind enp1s0 (25000 Mbit/s) answered as a camera"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = nothing_found_hint(c.adapters, c.empty_table);
        // The lines are indexed next, so a wrong count has to stop the test first.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_THAT(lines[1], HasSubstr("loopback"));
    }
}

}  // namespace
}  // namespace lunvex::tool
