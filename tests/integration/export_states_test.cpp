// Every export against the three states a handle has without a running connection: absent,
// created but never connected, and connected to the camera then disconnected. Each must give
// its exact status at once and send nothing; the arguments besides the handle are chosen so
// that a check made before the handle's would show as another status.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "camera_fixture.hpp"
#include "case_names.hpp"

namespace lunvex::test {
namespace {

using lunvex::test::PrintTo;  // prints the case by its name

using namespace std::chrono_literals;

// The values index handles_, the expected column of each row and kStateNames, so a new state has
// to go in before kStates and at the same position in all three. kStates is the count, not a
// state.
enum State { kNull, kFresh, kDisconnected, kStates };
const char* const kStateNames[kStates] = {"null handle", "fresh handle", "disconnected handle"};

// Simulator addresses in the form lunvex_camera_connect takes them. They are handed to the calls
// at run time because the fixture's network is not there yet when kRows is built.
struct Addresses {
    std::string camera;
    std::string host;
};

struct Row {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // just letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // The call; may consume the handle (destroy releases it).
    std::function<int32_t(Handle&, const Addresses&)> call;
    // One status per State, in the order null, fresh, disconnected.
    int32_t expected[kStates];
    // Takes effect where the expected status is 0: there the time limit and the check for silence
    // are skipped and the connection is closed again. The null column of such a row is still
    // checked in full.
    bool connects = false;  // the call itself reaches the camera from a usable handle
};

// Lends the pointer without giving up ownership, and yields null for the empty handle of kNull.
lunvex_camera* raw(Handle& handle) {
    return handle.get();
}

const Row kRows[] = {
    {"lunvex_camera_create",
     [](Handle&, const Addresses&) {
         // Creation needs no handle, so the new camera is held by a local one and the state's own
         // handle stays as it was.
         const Handle made(lunvex_camera_create());
         return made != nullptr ? 0 : -1;
     },
     {0, 0, 0}},
    {"lunvex_camera_destroy",
     [](Handle& h, const Addresses&) {
         // Ownership is given up before the call, otherwise the Handle would destroy the same
         // camera again later. In the kNull state this passes a null pointer, which the export has
         // to accept.
         lunvex_camera_destroy(h.release());
         // There is no status to compare here, so the row's real checks are the time limit and the
         // absence of requests.
         return 0;
     },
     {0, 0, 0}},
    {"lunvex_client_get_version",
     [](Handle&, const Addresses&) {
         char text[16];
         return lunvex_client_get_version(text, sizeof text);
     },
     {0, 0, 0}},
    {"lunvex_camera_connect",
     [](Handle& h, const Addresses& a) {
         // From a fresh or a disconnected handle this really connects, which also shows that a
         // handle can be connected again after a disconnect.
         return lunvex_camera_connect(raw(h), a.camera.c_str(), a.host.c_str());
     },
     {LUNVEX_EINVAL, 0, 0},
     true},
    {"lunvex_camera_disconnect",
     [](Handle& h, const Addresses&) { return lunvex_camera_disconnect(raw(h)); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"is_lunvex_camera_connected",
     [](Handle& h, const Addresses&) { return is_lunvex_camera_connected(raw(h)) ? 1 : 0; },
     {0, 0, 0}},
    {"lunvex_camera_get_firmware_version",
     [](Handle& h, const Addresses&) {
         lunvex_version_info info;
         return lunvex_camera_get_firmware_version(raw(h), &info);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_read_frame_ready_event",
     [](Handle& h, const Addresses&) {
         lunvex_frame_info info;
         return lunvex_camera_read_frame_ready_event(raw(h), &info);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_get_frame_data",
     [](Handle& h, const Addresses&) {
         const lunvex_frame_info info{0, 0};
         uint16_t* data = nullptr;
         size_t size = 0;
         return lunvex_camera_get_frame_data(raw(h), &info, &data, &size);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_get_properties",
     [](Handle& h, const Addresses&) {
         lunvex_camera_properties properties;
         return lunvex_camera_get_properties(raw(h), &properties);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_get_exposure_config",
     [](Handle& h, const Addresses&) {
         // A null output is refused with LUNVEX_EINVAL as well, so a real one is passed to leave
         // the handle as the cause of the status.
         lunvex_exposure_config config;
         return lunvex_camera_get_exposure_config(raw(h), &config);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    // Speed 0 with 10 ms would be refused (-1) once the handle passed.
    {"lunvex_camera_set_exposure",
     [](Handle& h, const Addresses&) { return lunvex_camera_set_exposure(raw(h), 0, 0.01, 0.0); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_set_gain",
     [](Handle& h, const Addresses&) { return lunvex_camera_set_gain(raw(h), 361); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_set_offset",
     [](Handle& h, const Addresses&) { return lunvex_camera_set_offset(raw(h), 4096); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_start_exposure",
     [](Handle& h, const Addresses&) { return lunvex_camera_start_exposure(raw(h)); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_stop_exposure",
     [](Handle& h, const Addresses&) { return lunvex_camera_stop_exposure(raw(h)); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_arm_single_electrical_trigger",
     [](Handle& h, const Addresses&) {
         return lunvex_camera_arm_single_electrical_trigger(raw(h));
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_start_exposure_at_time_us",
     [](Handle& h, const Addresses&) {
         // On a connected handle a start time of -1 gives LUNVEX_ERANGE, so LUNVEX_EINVAL here
         // shows that the handle is looked at first.
         return lunvex_camera_start_exposure_at_time_us(raw(h), -1);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_get_temp_power",
     [](Handle& h, const Addresses&) {
         lunvex_temp_power temp_power;
         return lunvex_camera_get_temp_power(raw(h), &temp_power);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_enable_cooling",
     [](Handle& h, const Addresses&) { return lunvex_camera_enable_cooling(raw(h), 21, 9); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_disable_cooling",
     [](Handle& h, const Addresses&) { return lunvex_camera_disable_cooling(raw(h), 0); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_get_alarms",
     [](Handle& h, const Addresses&) {
         lunvex_alarms alarms;
         return lunvex_camera_get_alarms(raw(h), &alarms);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_print_alarms",
     [](Handle& h, const Addresses&) {
         const lunvex_alarms alarms{};
         return lunvex_camera_print_alarms(raw(h), &alarms);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_upgrade_firmware",
     [](Handle& h, const Addresses&) {
         return lunvex_camera_upgrade_firmware(raw(h), "/nonexistent/firmware.bin");
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_set_eeprom_data",
     [](Handle& h, const Addresses&) {
         // The key must be the right one: 0 would give LUNVEX_EINVAL by itself and hide whether
         // the handle was checked.
         const lunvex_eeprom_record record{};
         return lunvex_camera_set_eeprom_data(raw(h), &record, LUNVEX_EEPROM_GUARD_KEY);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    // Takes no handle: the same in every state.
    {"lunvex_camera_set_eeprom_data_file",
     [](Handle&, const Addresses&) {
         lunvex_eeprom_record record{};
         // With the right key and a real record, the path that names no file is what remains to
         // cause LUNVEX_EINVAL. A wrong key would give LUNVEX_EREFUSED instead.
         return lunvex_camera_set_eeprom_data_file("/nonexistent/description.xml", &record,
                                                   LUNVEX_EEPROM_GUARD_KEY);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    // Takes no handle; without an output it walks no neighbour table.
    {"lunvex_get_cameras",
     [](Handle&, const Addresses&) {
         size_t count = 0;
         return lunvex_get_cameras(nullptr, &count);
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_set_camera_ip",
     [](Handle& h, const Addresses&) { return lunvex_camera_set_camera_ip(raw(h), "10.0.0.2"); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_set_expected_host_ip",
     [](Handle& h, const Addresses&) {
         return lunvex_camera_set_expected_host_ip(raw(h), "10.0.0.3");
     },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_reboot",
     [](Handle& h, const Addresses&) { return lunvex_camera_reboot(raw(h)); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
    {"lunvex_camera_factory_reset",
     [](Handle& h, const Addresses&) { return lunvex_camera_factory_reset(raw(h)); },
     {LUNVEX_EINVAL, LUNVEX_EINVAL, LUNVEX_EINVAL}},
};

// Each row of kRows runs as a test with a fixture of its own, so a call that uses up or connects a
// handle cannot disturb another row. SetUp prepares the handles and the test body then walks
// through the states in order.
class ExportStates : public SimulatedCameraTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before the network is used.
        if (HasFatalFailure()) return;
        handles_[kFresh] = make_handle();
        handles_[kDisconnected] = make_handle();
        ASSERT_NE(handles_[kFresh], nullptr);
        ASSERT_NE(handles_[kDisconnected], nullptr);
        // Connects for real first, so that this handle has a past connection and differs from the
        // fresh one.
        ASSERT_EQ(lunvex_camera_connect(handles_[kDisconnected].get(), net_.camera().c_str(),
                                        net_.host().c_str()),
                  0);
        ASSERT_EQ(lunvex_camera_disconnect(handles_[kDisconnected].get()), 0);
    }

    // The kNull element is never assigned and stays empty.
    Handle handles_[kStates];
};

TEST_P(ExportStates, GivesItsStatusAtOnceAndSendsNothing) {
    const Row& row = GetParam();
    const Addresses addresses{net_.camera(), net_.host()};
    for (int state = kNull; state < kStates; ++state) {
        SCOPED_TRACE(kStateNames[state]);
        // Drops what SetUp's connection and the state before it left in the record, so that the
        // check below sees this call's requests alone.
        sim_->clear_requests();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(row.call(handles_[state], addresses), row.expected[state]);
        // For lunvex_camera_connect the null handle expects LUNVEX_EINVAL and falls through to the
        // checks below, while the other two expect 0 and turn off here. The disconnect closes the
        // first connection before the next state opens its own.
        if (row.connects && row.expected[state] == 0) {
            EXPECT_EQ(lunvex_camera_disconnect(handles_[state].get()), 0);
            continue;
        }
        // The exports' own pauses (5 s after a stop, 1 s after arming) come only after a
        // command that went out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
        EXPECT_TRUE(sim_->requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, ExportStates, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             // Names the test after the export instead of its index in the table,
                             // so one export can be picked with a test filter.
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace lunvex::test
