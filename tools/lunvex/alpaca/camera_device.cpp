/*
 * Keeps one camera's connection, settings and cooler for calls that may arrive on several threads
 * at once. Connecting, disconnecting and the cooler's ramp run on threads of their own, and
 * callers learn the result from the state they leave behind. mutex_ guards that state and is held
 * only briefly, while handle_use_ is shared by whoever is inside the camera handle and taken alone
 * by whoever closes it. Where both are needed, handle_use_ comes first. Camera calls go through
 * with_camera, which also notices a camera that has stopped answering and hands it to the
 * reconnecting thread.
 */
#include "camera_device.hpp"

#include <algorithm>
#include <cmath>

#include "LunvexClientExtensions.h"
#include "exposure_rule.hpp"
#include "report.hpp"

namespace lunvex::alpaca {
namespace {

constexpr uint32_t kWidth = LUNVEX_FRAME_WIDTH;
constexpr uint32_t kHeight = LUNVEX_FRAME_HEIGHT;
// Whole degrees Celsius, both ends included. A client's set point outside them is refused, while
// one taken from the sensor's reading is clamped into them.
constexpr int kColdest = -20;
constexpr int kWarmest = 20;

Outcome not_connected_outcome() {
    return Outcome::fail(kNotConnected,
                         "the camera is not connected: set connected or call connect");
}

}  // namespace

// Makes no connection. The subframe starts as the full frame, so a client that sets none gets the
// whole sensor.
CameraDevice::CameraDevice(uint32_t number, tool::CameraName name, std::string host_ip,
                           DeviceOptions options)
    : number_(number),
      name_(std::move(name)),
      host_ip_(std::move(host_ip)),
      options_(options),
      num_x_(kWidth),
      num_y_(kHeight) {}

// The stop flags come first, then the wake, then the joins: a thread that has not seen its flag
// would keep the join waiting.
CameraDevice::~CameraDevice() {
    {
        const std::lock_guard lock(mutex_);
        aborted_ = true;
        ramp_stop_ = true;
        away_stop_ = true;
    }
    // A ramp that has reached its goal waits without a time limit, so the flag alone would not end
    // it.
    ramp_wake_.notify_all();
    // A disconnect under way joins the other threads itself: it ends first.
    if (connect_thread_.joinable()) connect_thread_.join();
    // Before handle_use_ is taken, because the ramp holds that lock shared for as long as it runs,
    // and waiting for it here first would never end.
    join_threads();
    const std::unique_lock use(handle_use_);
    camera_.reset();
}

// The caller sets the stop flags beforehand and holds neither mutex_ nor handle_use_, as the
// ride-out and the ramp need both on their way out.
void CameraDevice::join_threads() {
    // The ride-out first: it may start the ramp again as it ends.
    for (std::thread* thread : {&away_thread_, &exposure_thread_, &stop_thread_, &ramp_thread_})
        if (thread->joinable()) thread->join();
}

// Runs one call on the handle. The shared lock lasts for the whole call, so the handle cannot be
// closed under it, while mutex_ is let go before the camera is asked, so that a slow answer does
// not hold up those who only read the state.
template <class Call>
Outcome CameraDevice::with_camera(Call&& call) {
    const std::shared_lock use(handle_use_);
    lunvex_camera* handle = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (auto refused = not_connected_locked(false)) return *refused;
        handle = camera_->handle.get();
    }
    Outcome outcome = call(handle);
    // This number comes from camera_failed when the camera did not answer in time. lost() locks
    // mutex_ itself, so it is called without it. The second check then replaces the timeout's
    // message with the one for a camera that is away or being disconnected.
    if (outcome.error == kNotConnected) {
        lost(outcome.message);
        const std::lock_guard lock(mutex_);
        if (auto refused = not_connected_locked(false)) return *refused;
    }
    return outcome;
}

// No answer in time is the camera gone away (with_camera takes it away), any other failure the
// camera's or the library's.
Outcome CameraDevice::camera_failed(const std::string& what, int32_t status) const {
    return Outcome::fail(status == LUNVEX_ETIMEDOUT ? kNotConnected : kDriverError,
                         tool::status_message(what, status));
}

std::optional<Outcome> CameraDevice::not_connected(bool state_only) const {
    const std::lock_guard lock(mutex_);
    return not_connected_locked(state_only);
}

// The caller holds mutex_. With state_only a camera that is away still passes, so that members
// which only report state can answer; one being disconnected is refused either way.
std::optional<Outcome> CameraDevice::not_connected_locked(bool state_only) const {
    if (!camera_ || disconnecting_) return not_connected_outcome();
    if (away_ && !state_only) return away_outcome();
    return std::nullopt;
}

bool CameraDevice::connected() const {
    const std::lock_guard lock(mutex_);
    return camera_.has_value() && !disconnecting_ && !away_;
}

// Covers every change under way, disconnecting and reconnecting included, so that connect_and_wait
// can wait on it in both directions.
bool CameraDevice::connecting() const {
    const std::lock_guard lock(mutex_);
    return connecting_ || disconnecting_ || (away_ && !away_stop_);
}

// Copies everything under one lock, so the parts belong to the same moment. The addresses of the
// open connection take precedence over the configured ones, and a serial number once read is kept
// after a disconnect.
CameraDevice::Identity CameraDevice::identity() const {
    const std::lock_guard lock(mutex_);
    Identity id;
    id.camera_ip = camera_ ? camera_->camera_ip : name_.camera_ip;
    id.host_ip = camera_ ? camera_->host_ip : (name_.host_ip.empty() ? host_ip_ : name_.host_ip);
    id.serial = serial_ ? serial_ : name_.serial;
    // The order matters: camera_ is still set while the device is disconnecting or away, so
    // "connected" may only be considered after those two.
    id.state = connecting_      ? "connecting"
               : disconnecting_ ? "disconnecting"
               : away_          ? "away (" + away_reason_ + "); reconnecting"
               : camera_        ? "connected"
                                : "not connected";
    if (!camera_ && !connecting_ && !connect_problem_.empty())
        id.state += " (" + connect_problem_ + ")";
    return id;
}

// Starts the connect and returns at once; connecting() tells when it has ended. A camera that is
// away still counts as present here, so the call leaves the reconnecting thread to its work.
Outcome CameraDevice::connect() {
    const std::lock_guard lock(mutex_);
    if (camera_ || connecting_) return Outcome::done();
    if (disconnecting_)
        return Outcome::fail(kInvalidOperation, "the camera is being disconnected; try again");
    // The earlier thread has finished but is still joinable, and assigning over a joinable
    // std::thread ends the program. Joining under mutex_ cannot block for long, since both flags
    // are cleared in that thread's last locked step.
    if (connect_thread_.joinable()) connect_thread_.join();
    connecting_ = true;
    connect_problem_.clear();
    connect_thread_ = std::thread([this] { run_connect(); });
    return Outcome::done();
}

// Does the slow work on local variables without mutex_, and publishes the result in one step at
// the end.
void CameraDevice::run_connect() {
    tool::Target target;
    std::string problem;
    const std::string host = tool::given_host(name_, host_ip_, problem);
    std::optional<tool::Connected> connected;
    if (problem.empty() && tool::resolve_target(name_, host, target) == 0) {
        tool::Connection connection = tool::connect_target(target, tool::Purpose::Frames);
        if (connection.camera)
            connected = std::move(connection.camera);
        else
            problem = tool::status_message("connect", connection.status);
    } else if (problem.empty()) {
        problem = "camera " + name_.text + " not found";
    }
    std::optional<uint64_t> serial;
    if (connected) {
        // A failed reading does not undo the connection. But if no serial number was ever read, a
        // camera that goes away cannot be recognised again, and the ride-out then ends not
        // connected.
        lunvex_camera_properties properties{};
        if (lunvex_camera_get_properties(connected->handle.get(), &properties) == 0)
            serial = properties.serial_number;
    }
    // Set together, so that whoever sees connecting_ cleared also finds the camera or the reason
    // why there is none.
    const std::lock_guard lock(mutex_);
    camera_ = std::move(connected);
    serial_ = serial ? serial : serial_;
    connect_problem_ = problem;
    connecting_ = false;
    state_ = CameraState::Idle;
}

// Connects on the caller's own thread to learn the serial number, then lets the camera go. A name
// that already holds a serial number needs none of this. It does not set connecting_, so it must
// not run alongside connect().
std::string CameraDevice::identify() {
    if (name_.serial) return {};
    run_connect();
    const std::unique_lock use(handle_use_);
    const std::lock_guard lock(mutex_);
    camera_.reset();
    return serial_ ? std::string{} : connect_problem_;
}

Outcome CameraDevice::disconnect() {
    {
        const std::lock_guard lock(mutex_);
        if (!camera_ || disconnecting_) return Outcome::done();
        if (connecting_) return Outcome::fail(kInvalidOperation, "the camera is connecting");
        // From here on new calls are refused, and the flags tell the running threads to finish.
        // The waiting is left to run_disconnect, so the client gets its answer at once.
        disconnecting_ = true;
        aborted_ = true;
        ramp_stop_ = true;
        away_stop_ = true;
        if (connect_thread_.joinable()) connect_thread_.join();
        connect_thread_ = std::thread([this] { run_disconnect(); });
    }
    ramp_wake_.notify_all();
    return Outcome::done();
}

// Joins the threads before taking handle_use_ alone, since the ramp keeps its share until it ends.
// After that only calls already inside the handle are waited for.
void CameraDevice::run_disconnect() {
    join_threads();
    const std::unique_lock use(handle_use_);
    const std::lock_guard lock(mutex_);
    camera_.reset();  // the handle's owner disconnects it
    disconnecting_ = false;
    away_ = false;
    // Cleared again, or the next connection could not be taken away and reconnected when its
    // camera falls silent.
    away_stop_ = false;
    // Gain and offset are forgotten, so a later reconnect does not restore values from an earlier
    // session. set_point_ and serial_ are kept.
    gain_set_.reset();
    offset_set_.reset();
    image_ready_ = false;
    state_ = CameraState::Idle;
    cooler_on_ = false;
    applied_set_point_.reset();
}

// Polls every 50 ms for at most 1200 rounds, about 60 s. A connect that has left no camera by then
// is reported as an error with the reason.
Outcome CameraDevice::connect_and_wait(bool on) {
    Outcome outcome = on ? connect() : disconnect();
    if (outcome.error != kOk) return outcome;
    // A connect takes about 5.5 s; the older form of the standard waits for it.
    for (int i = 0; i < 1200 && connecting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::lock_guard lock(mutex_);
    if (on && !camera_) return Outcome::fail(kDriverError, "cannot connect: " + connect_problem_);
    return Outcome::done();
}

Outcome CameraDevice::subframe_value(char which) const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    switch (which) {
        case 'x':
            return Outcome::of(start_x_);
        case 'y':
            return Outcome::of(start_y_);
        case 'w':
            return Outcome::of(num_x_);
        default:
            return Outcome::of(num_y_);
    }
}

Outcome CameraDevice::set_subframe_value(char which, int32_t value) {
    if (auto refused = not_connected()) return *refused;
    const bool start = which == 'x' || which == 'y';
    const uint32_t size = (which == 'x' || which == 'w') ? kWidth : kHeight;
    // A start from 0 to size - 1, a size from 1 to the sensor's; whether they fit together is
    // judged when the exposure starts, as a client sets them one after the other.
    const int64_t low = start ? 0 : 1;
    // Held in 64 bits with sign: compared as uint32_t, a value of -1 would become 4294967295
    // instead of falling below the lower end.
    const int64_t high = start ? size - 1 : size;
    if (value < low || value > high)
        return Outcome::fail(kInvalidValue, std::to_string(value) + " is outside " +
                                                std::to_string(low) + " to " +
                                                std::to_string(high));
    const std::lock_guard lock(mutex_);
    uint32_t* field = which == 'x'   ? &start_x_
                      : which == 'y' ? &start_y_
                      : which == 'w' ? &num_x_
                                     : &num_y_;
    *field = static_cast<uint32_t>(value);
    return Outcome::done();
}

Outcome CameraDevice::readout_mode() const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    return Outcome::of(readout_mode_);
}

// Only remembered here; this call sends nothing to the camera.
Outcome CameraDevice::set_readout_mode(int32_t mode) {
    if (auto refused = not_connected()) return *refused;
    if (mode != 0 && mode != 1)
        return Outcome::fail(kInvalidValue, "readout mode " + std::to_string(mode) +
                                                " is not 0 (Normal) or 1 (Fast)");
    const std::lock_guard lock(mutex_);
    readout_mode_ = mode;
    return Outcome::done();
}

Outcome CameraDevice::set_start_mode(StartMode mode) {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    start_mode_ = mode;
    return Outcome::done();
}

// Asks the camera and does not return gain_set_, so the answer is what the camera really uses. It
// is rounded to a whole tenth of a decibel: 120.4 gives 120.
Outcome CameraDevice::gain() {
    return with_camera([&](lunvex_camera* camera) {
        lunvex_exposure_config config{};
        const int32_t status = lunvex_camera_get_exposure_config(camera, &config);
        if (status != 0) return camera_failed("reading the gain", status);
        return Outcome::of(
            static_cast<int>(std::lround(lunvex_gain_tenths_db(config.gain, config.gain_flag))));
    });
}

Outcome CameraDevice::set_gain(int32_t tenths_db) {
    // Checked before the camera is involved, so a bad value is refused even when nothing is
    // connected, and the later cast to 16 bits loses nothing.
    if (tenths_db < 0 || tenths_db > static_cast<int32_t>(LUNVEX_GAIN_TENTHS_DB_MAX))
        return Outcome::fail(kInvalidValue, "gain " + std::to_string(tenths_db) +
                                                " is outside 0 to 360 (tenths of a decibel)");
    return with_camera([&](lunvex_camera* camera) {
        // Held across both the camera call and the note of the value. Otherwise two clients could
        // reach the camera in one order and be noted in the other, and a reconnect would restore
        // the wrong gain.
        const std::lock_guard settings(settings_mutex_);
        const int32_t status = lunvex_camera_set_gain(camera, static_cast<uint16_t>(tenths_db));
        if (status != 0) return camera_failed("setting the gain", status);
        const std::lock_guard lock(mutex_);
        // Noted only once the camera has accepted it, for reconnect_once to set again.
        gain_set_ = static_cast<uint16_t>(tenths_db);
        return Outcome::done();
    });
}

Outcome CameraDevice::offset() {
    return with_camera([&](lunvex_camera* camera) {
        lunvex_exposure_config config{};
        const int32_t status = lunvex_camera_get_exposure_config(camera, &config);
        if (status != 0) return camera_failed("reading the black level", status);
        return Outcome::of(config.black_level);
    });
}

Outcome CameraDevice::set_offset(int32_t black_level) {
    if (black_level < 0 || black_level > static_cast<int32_t>(LUNVEX_BLACK_LEVEL_MAX))
        return Outcome::fail(kInvalidValue,
                             "offset " + std::to_string(black_level) + " is outside 0 to 4095");
    return with_camera([&](lunvex_camera* camera) {
        // The same mutex as for the gain, so gain and offset changes also go to the camera one at
        // a time.
        const std::lock_guard settings(settings_mutex_);
        const int32_t status = lunvex_camera_set_offset(camera, static_cast<uint16_t>(black_level));
        if (status != 0) return camera_failed("setting the black level", status);
        const std::lock_guard lock(mutex_);
        offset_set_ = static_cast<uint16_t>(black_level);
        return Outcome::done();
    });
}

// One reading carries both values; power chooses the cooler's power instead of the temperature.
Outcome CameraDevice::temperature(bool power) {
    return with_camera([&](lunvex_camera* camera) {
        lunvex_temp_power reading{};
        const int32_t status = lunvex_camera_get_temp_power(camera, &reading);
        if (status != 0) return camera_failed("reading the temperature", status);
        return Outcome::of(static_cast<double>(power ? reading.power : reading.temperature));
    });
}

// The goal in whole degrees, which the ramp may not have reached yet.
Outcome CameraDevice::set_point() const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    if (!set_point_) return Outcome::fail(kValueNotSet, "no set point has been given yet");
    return Outcome::of(static_cast<double>(*set_point_));
}

// The bounds come before the rounding, so lround gets a number it can hold. The cooler's range is
// judged after it: 20.4 becomes 20 and is taken, 20.5 becomes 21 and is refused.
Outcome CameraDevice::set_set_point(double celsius) {
    if (celsius < -273.15)
        return Outcome::fail(kInvalidValue, "a set point below absolute zero (-273.15 C)");
    if (celsius > 100) return Outcome::fail(kInvalidValue, "a set point above boiling (100 C)");
    const long whole = std::lround(celsius);
    if (whole < kColdest || whole > kWarmest)
        return Outcome::fail(kInvalidValue, "the cooler takes set points from -20 to 20 C");
    if (auto refused = not_connected()) return *refused;
    bool on = false;
    {
        const std::lock_guard lock(mutex_);
        set_point_ = static_cast<int>(whole);
        on = cooler_on_;
    }
    // A ramp resting at the old goal wakes and sets out for the new one.
    ramp_wake_.notify_all();
    // Called after mutex_ is released, as set_cooler_on takes it again.
    return on ? set_cooler_on(true) : Outcome::done();
}

Outcome CameraDevice::cooler_on() const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    return Outcome::of(cooler_on_);
}

Outcome CameraDevice::set_cooler_on(bool on) {
    // One switch at a time: each may start or join the ramp's thread.
    const std::lock_guard switching(cooler_mutex_);
    // The ramp is stopped and joined before the camera is told, or a last step of it could switch
    // the cooling on again. The join is done without mutex_, which the ramp needs in order to
    // finish.
    if (!on) {
        {
            const std::lock_guard lock(mutex_);
            ramp_stop_ = true;
        }
        ramp_wake_.notify_all();
        if (ramp_thread_.joinable()) ramp_thread_.join();
        return with_camera([&](lunvex_camera* camera) {
            const int32_t status = lunvex_camera_disable_cooling(
                camera, static_cast<uint16_t>(options_.cooling_power));
            if (status != 0) return camera_failed("switching the cooler off", status);
            const std::lock_guard lock(mutex_);
            cooler_on_ = false;
            // Forgotten so that the next switch-on starts from the temperature the sensor has
            // then.
            applied_set_point_.reset();
            return Outcome::done();
        });
    }
    // Without a set point yet, the sensor's own temperature, so that nothing jumps.
    const Outcome now = temperature(false);
    // If the temperature cannot be read, the switch stays as it was.
    if (now.error != kOk) return now;
    {
        const std::lock_guard lock(mutex_);
        // A sensor at 27.6 C rounds to 28 and is clamped to 20.
        if (!set_point_)
            set_point_ = std::clamp(static_cast<int>(std::lround(now.value.get<double>())),
                                    kColdest, kWarmest);
        cooler_on_ = true;
        ramp_stop_ = false;
        // With a ramp the start is the sensor's temperature, without one the set point itself. A
        // value already present is kept, so switching on again does not throw a running ramp back.
        if (!applied_set_point_)
            applied_set_point_ =
                options_.ramp_c_per_min
                    ? std::clamp(static_cast<int>(std::lround(now.value.get<double>())), kColdest,
                                 kWarmest)
                    : *set_point_;
        if (ramp_thread_.joinable()) return Outcome::done();  // it follows the new set point
    }
    ramp_thread_ = std::thread([this] { run_ramp(); });
    return Outcome::done();
}

// Moves the applied set point one degree at a time towards the set point, at the ramp's pace
// (at once without a ramp), and sends each step to the camera.
void CameraDevice::run_ramp() {
    // Held until the thread ends, which keeps the handle open even while mutex_ is released below.
    // Whoever needs handle_use_ alone must stop this thread first.
    const std::shared_lock use(handle_use_);
    std::unique_lock lock(mutex_);
    // The pause for one degree: 5 C per minute gives 12 s.
    const auto step_every = std::chrono::duration<double>(
        options_.ramp_c_per_min ? 60.0 / *options_.ramp_c_per_min : 0.0);
    // Empty until the first send, so the first round sends the starting value unmoved. From 15 to
    // 13 at 5 C per minute it sends 15, then 14 after 12 s, then 13 after another 12 s, and then
    // rests.
    std::optional<int> sent;
    while (!ramp_stop_ && camera_) {
        const int goal = *set_point_;
        int next = *applied_set_point_;
        if (sent && next != goal && options_.ramp_c_per_min)
            next += goal > next ? 1 : -1;
        else if (!options_.ramp_c_per_min)
            next = goal;
        if (sent != next) {
            applied_set_point_ = next;
            lunvex_camera* camera = camera_->handle.get();
            // The camera may be slow to answer, and the other members need mutex_ meanwhile. The
            // stop flag is looked at again before the next step.
            lock.unlock();
            const int32_t status = lunvex_camera_enable_cooling(
                camera, static_cast<int16_t>(next), static_cast<uint16_t>(options_.cooling_power));
            // A failure is printed and does not end the ramp.
            if (status != 0)
                tool::print_error(tool::status_message("setting the cooler's set point", status));
            lock.lock();
            sent = next;
        }
        // At the goal it sleeps until told. The condition compares with the goal of this round, so
        // a set point changed during the camera call is noticed at once. Between steps only a stop
        // cuts the pause short, so a new set point does not quicken the pace.
        if (next == goal)
            ramp_wake_.wait(lock, [&] { return ramp_stop_ || *set_point_ != goal; });
        else
            ramp_wake_.wait_for(lock, step_every, [&] { return ramp_stop_; });
    }
}

}  // namespace lunvex::alpaca
