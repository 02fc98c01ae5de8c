/*
 * Presents the camera as an INDI CCD device: it defines the properties, handles what clients send,
 * and opens and closes the connection. Connect finds the addresses, connects, reads the camera's
 * facts and only then starts the worker and the frame waiter. Both threads hand their results back
 * through mailbox_, where a result counts only if generation_ is still the one it was made under.
 * end_connection joins both threads before it disconnects and releases the handle they use.
 */
#include "lunvex_ccd.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "LunvexClientExtensions.h"
#include "camera_values.hpp"
#include "exposure_rule.hpp"

namespace lunvex::indi {

namespace {

constexpr const char* kTriggerTab = "Trigger";
constexpr double kDefaultPixelMicrons = 3.76;

std::string version_text(const lunvex_version_entry& entry) {
    return std::to_string(entry.major) + "." + std::to_string(entry.minor) + "." +
           std::to_string(entry.patch);
}

}  // namespace

LunvexCcd::LunvexCcd() {
    setVersion(LUNVEX_VERSION_MAJOR, LUNVEX_VERSION_MINOR);
}

// Only prepares the properties. ISGetProperties defines the two address properties for clients,
// and updateProperties the others once connected. The base class goes first because the
// temperature and exposure limits below adjust properties that it sets up.
bool LunvexCcd::initProperties() {
    INDI::CCD::initProperties();
    const char* device = getDeviceName();

    address_tp_[0].fill("CAMERA_IP", "Camera address", "10.0.0.2");
    address_tp_[1].fill("HOST_IP", "Host address", "10.0.0.3");
    address_tp_.fill(device, "LUNVEX_ADDRESS", "Address", CONNECTION_TAB, IP_RW, 60, IPS_IDLE);
    // The order matters: resolve_address takes index 1 to mean discovery.
    addressing_sp_[0].fill("FIXED", "Fixed address", ISS_ON);
    addressing_sp_[1].fill("DISCOVER", "Discover", ISS_OFF);
    addressing_sp_.fill(device, "LUNVEX_ADDRESSING", "Find camera", CONNECTION_TAB, IP_RW,
                        ISR_1OFMANY, 60, IPS_IDLE);

    info_tp_[0].fill("SERIAL", "Serial number", "");
    info_tp_[1].fill("FIRMWARE", "Firmware", "");
    info_tp_[2].fill("FPGA", "FPGA", "");
    info_tp_[3].fill("LIBRARY", "Library", "");
    info_tp_.fill(device, "LUNVEX_INFO", "Camera", INFO_TAB, IP_RO, 60, IPS_IDLE);

    // ISNewNumber checks requests against the minimum and maximum given here, so these limits
    // decide which gains get as far as set_gain.
    gain_np_[0].fill("GAIN", "Gain (dB)", "%.1f", 0, LUNVEX_GAIN_TENTHS_DB_MAX / 10.0, 0.1, 0);
    gain_np_.fill(device, "CCD_GAIN", "Gain", MAIN_CONTROL_TAB, IP_RW, 60, IPS_IDLE);
    offset_np_[0].fill("OFFSET", "Black level", "%.0f", 0, LUNVEX_BLACK_LEVEL_MAX, 1, 0);
    offset_np_.fill(device, "CCD_OFFSET", "Offset", MAIN_CONTROL_TAB, IP_RW, 60, IPS_IDLE);

    // Index 0 must stay On, since ISNewSwitch reads the client's choice from the index.
    cooler_sp_[0].fill("COOLER_ON", "On", ISS_OFF);
    cooler_sp_[1].fill("COOLER_OFF", "Off", ISS_ON);
    cooler_sp_.fill(device, "CCD_COOLER", "Cooler", MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 60,
                    IPS_IDLE);
    cooler_power_np_[0].fill("CCD_COOLER_VALUE", "Power (%)", "%.1f", 0, 100, 1, 0);
    cooler_power_np_.fill(device, "CCD_COOLER_POWER", "Cooler power", MAIN_CONTROL_TAB, IP_RO, 60,
                          IPS_IDLE);
    cooling_option_np_[0].fill("OPTION", "Option", "%.0f", 1, 8, 1, 1);
    cooling_option_np_.fill(device, "LUNVEX_COOLING_OPTION", "Cooling option", OPTIONS_TAB, IP_RW,
                            60, IPS_IDLE);
    pixel_size_np_[0].fill("MICRONS", "Pixel size (um)", "%.2f", 0.1, 100, 0.01,
                           kDefaultPixelMicrons);
    pixel_size_np_.fill(device, "LUNVEX_PIXEL_SIZE", "Pixel size", OPTIONS_TAB, IP_RW, 60,
                        IPS_IDLE);

    // Light i shows entry i of the table in alarm_flags. If the library's structure changes size,
    // the build stops here, and the table's twelve entries have to be brought into line with it.
    const auto flags = alarm_flags();
    static_assert(sizeof(lunvex_alarms) == 12, "one light per alarm byte");
    for (size_t i = 0; i < flags.size(); ++i) alarms_lp_[i].fill(flags[i].name, flags[i].label);
    alarms_lp_.fill(device, "LUNVEX_ALARMS", "Alarms", MAIN_CONTROL_TAB, IPS_IDLE);

    start_mode_sp_[kStartNow].fill("START_NOW", "At once", ISS_ON);
    start_mode_sp_[kStartAtTime].fill("START_AT_TIME", "At a time", ISS_OFF);
    start_mode_sp_[kStartOnTrigger].fill("START_ON_TRIGGER", "Electrical trigger", ISS_OFF);
    start_mode_sp_.fill(device, "LUNVEX_START_MODE", "Exposure start", kTriggerTab, IP_RW,
                        ISR_1OFMANY, 60, IPS_IDLE);
    start_time_tp_[0].fill("UTC", "Start (UTC)", "");
    start_time_tp_.fill(device, "LUNVEX_START_TIME", "Start time", kTriggerTab, IP_RW, 60,
                        IPS_IDLE);

    // The camera neither bins nor crops: every frame is the whole sensor.
    SetCCDCapability(CCD_CAN_ABORT | CCD_HAS_COOLER | CCD_HAS_STREAMING);
    // The camera takes whole degrees from -20 to 20.
    TemperatureN[0].min = -20;
    TemperatureN[0].max = 20;
    TemperatureN[0].step = 1;
    // From 0 s (a bias frame) in the camera's steps of a millisecond.
    PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0, rules::longest_exposure_s(),
                             rules::kExposureStepMs / 1000.0, false);
    addAuxControls();
    return true;
}

void LunvexCcd::ISGetProperties(const char* dev) {
    INDI::CCD::ISGetProperties(dev);
    // Needed before a connection, so loaded from the configuration before one.
    defineProperty(address_tp_);
    defineProperty(addressing_sp_);
    // Loads only the named property, and the first argument keeps a missing configuration quiet.
    loadConfig(true, address_tp_.getName());
    loadConfig(true, addressing_sp_.getName());
}

// INDI calls this after a connect and after a disconnect, so each step has to suit both states.
bool LunvexCcd::updateProperties() {
    INDI::CCD::updateProperties();
    INDI::Property connected_only[] = {
        info_tp_,           gain_np_,       offset_np_, cooler_sp_,     cooler_power_np_,
        cooling_option_np_, pixel_size_np_, alarms_lp_, start_mode_sp_, start_time_tp_};
    for (auto& property : connected_only) {
        if (isConnected())
            defineProperty(property);
        else
            deleteProperty(property.getName());
    }
    // The exchange reads and clears the flag in one step, and is reached only when connected. A
    // call while disconnected therefore leaves the flag for the connect it belongs to, and the
    // connect after that loads the saved settings again.
    if (isConnected() && !std::exchange(restored_, false)) {
        // The saved settings apply to the camera at each connect, as a client set them; after
        // a loss, those the client had set when the camera was lost were restored instead.
        for (auto& property : {INDI::Property(gain_np_), INDI::Property(offset_np_),
                               INDI::Property(cooling_option_np_), INDI::Property(pixel_size_np_),
                               INDI::Property(start_mode_sp_)}) {
            loadConfig(true, property.getName());
        }
    }
    if (isConnected()) {
        // Read after the configuration was loaded above, so that a saved pixel size reaches the
        // chip's parameters at once.
        const double microns = pixel_size_np_[0].getValue();
        SetCCDParams(LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT, 16, static_cast<float>(microns),
                     static_cast<float>(microns));
        // The buffer must hold a whole frame: send_fits refuses one that is larger than it.
        PrimaryCCD.setFrameBufferSize(LUNVEX_FRAME_BYTES);
        if (HasStreaming()) {
            Streamer->setPixelFormat(INDI_MONO, 16);
            Streamer->setSize(LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT);
        }
        // A negative value means that no timer is running. Without the test, a second call while
        // connected would start another chain of polls.
        if (poll_timer_ < 0) poll_timer_ = SetTimer(getCurrentPollingPeriod());
    }
    return true;
}

bool LunvexCcd::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        for (auto* property : {std::addressof(address_tp_), std::addressof(start_time_tp_)}) {
            if (!property->isNameMatch(name)) continue;
            property->update(texts, names, n);
            property->setState(IPS_OK);
            // A start time that cannot be parsed, such as one with hour 25, is shown back with an
            // alert. The result is still true, because the request was for this property and has
            // been answered.
            if (property == std::addressof(start_time_tp_) &&
                !parse_utc_time_us(start_time_tp_[0].getText())) {
                property->setState(IPS_ALERT);
                property->apply("Start time %s is not a UTC time such as 2027-01-01T22:30:00",
                                start_time_tp_[0].getText());
                return true;
            }
            property->apply();
            return true;
        }
    }
    return INDI::CCD::ISNewText(dev, name, texts, names, n);
}

bool LunvexCcd::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                            int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0) {
        // While a lost camera's handle is still held, a connection request goes to
        // connection_request first. INDI's own handling follows only if that declines it.
        if (std::strcmp(name, "CONNECTION") == 0 && lost_ && camera_ &&
            connection_request(states, names, n)) {
            return true;
        }
        if (addressing_sp_.isNameMatch(name) || start_mode_sp_.isNameMatch(name)) {
            auto& property = addressing_sp_.isNameMatch(name) ? addressing_sp_ : start_mode_sp_;
            property.update(states, names, n);
            property.setState(IPS_OK);
            property.apply();
            return true;
        }
        if (cooler_sp_.isNameMatch(name)) {
            // Remembered because update overwrites the switches before the camera has been asked.
            // If there is no camera or it refuses, the earlier position is put back, so the switch
            // does not claim a state that was not reached. No switch on counts as Off.
            const auto before = cooler_sp_.findOnSwitchIndex();
            cooler_sp_.update(states, names, n);
            const bool on = cooler_sp_.findOnSwitchIndex() == 0;
            if (!camera_ || !set_cooler(on)) {
                cooler_sp_.reset();
                cooler_sp_[before == 0 ? 0 : 1].setState(ISS_ON);
                cooler_sp_.setState(IPS_ALERT);
                cooler_sp_.apply();
            }
            return true;
        }
    }
    return INDI::CCD::ISNewSwitch(dev, name, states, names, n);
}

bool LunvexCcd::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                            int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && n >= 1) {
        for (auto* property :
             {std::addressof(gain_np_), std::addressof(offset_np_),
              std::addressof(cooling_option_np_), std::addressof(pixel_size_np_)}) {
            if (!property->isNameMatch(name)) continue;
            auto& element = (*property)[size_t{0}];
            // Written as a negated range test so that NaN is refused too: every comparison with
            // NaN is false, which makes the negation true.
            if (!(values[0] >= element.getMin() && values[0] <= element.getMax())) {
                property->setState(IPS_ALERT);
                property->apply("%s %g is out of range %g to %g", element.getLabel(), values[0],
                                element.getMin(), element.getMax());
                return true;
            }
            // Gain and black level go to their setters without being stored here first. The
            // cooling option and the pixel size are simply stored and confirmed below.
            if (property == std::addressof(gain_np_)) return set_gain(values[0]);
            if (property == std::addressof(offset_np_)) return set_offset(values[0]);
            property->update(values, names, n);
            property->setState(IPS_OK);
            property->apply();
            if (property == std::addressof(pixel_size_np_)) {
                PrimaryCCD.setPixelSize(values[0], values[0]);
            }
            return true;
        }
    }
    return INDI::CCD::ISNewNumber(dev, name, values, names, n);
}

bool LunvexCcd::saveConfigItems(FILE* fp) {
    INDI::CCD::saveConfigItems(fp);
    // The cooler switch and the start time are left out, so loading the configuration neither
    // switches cooling on nor brings back an old start time.
    for (INDI::Property property :
         {INDI::Property(address_tp_), INDI::Property(addressing_sp_), INDI::Property(gain_np_),
          INDI::Property(offset_np_), INDI::Property(cooling_option_np_),
          INDI::Property(pixel_size_np_), INDI::Property(start_mode_sp_)}) {
        property.save(fp);
    }
    return true;
}

bool LunvexCcd::resolve_address(std::string& camera_ip, std::string& host_ip) {
    if (addressing_sp_.findOnSwitchIndex() != 1) {
        // A text element may hold a null pointer, which a std::string must not be built from.
        camera_ip = address_tp_[0].getText() ? address_tp_[0].getText() : "";
        host_ip = address_tp_[1].getText() ? address_tp_[1].getText() : "";
        if (camera_ip.empty() || host_ip.empty()) {
            LOG_ERROR("Set the camera and host addresses, or choose Discover.");
            return false;
        }
        return true;
    }
    LOG_INFO("Looking for cameras; each neighbour on a fast adapter takes about 5 s...");
    lunvex_camera_address* found = nullptr;
    size_t count = 0;
    const int32_t status = lunvex_get_cameras(&found, &count);
    // Takes over the list that the library allocated, so every return below frees it. Freeing a
    // null pointer does nothing, which covers a failed search.
    std::unique_ptr<lunvex_camera_address, decltype(&std::free)> owner(found, &std::free);
    if (status != LUNVEX_OK || count == 0) {
        LOGF_ERROR("No camera found: %s.",
                   status == LUNVEX_OK ? "none answered" : describe_status(status).c_str());
        return false;
    }
    // The first camera in the list is taken, even if several answered.
    camera_ip = found[0].camera_ip;
    host_ip = found[0].host_ip;
    // The addresses found replace those in the property, so they are the ones used if the client
    // later switches to a fixed address, and the ones saved with the configuration.
    address_tp_[0].setText(camera_ip);
    address_tp_[1].setText(host_ip);
    address_tp_.setState(IPS_OK);
    address_tp_.apply("Found camera %s through %s", camera_ip.c_str(), host_ip.c_str());
    return true;
}

// Each query runs only if those before it succeeded, so status holds the first failure. The facts
// are filled in after the last query, and a failure leaves them untouched.
bool LunvexCcd::read_facts(lunvex_camera* camera, CameraFacts& facts) {
    lunvex_camera_properties properties{};
    lunvex_version_info versions{};
    lunvex_exposure_config config{};
    lunvex_temp_power reading{};
    int32_t status = lunvex_camera_get_properties(camera, &properties);
    if (status == LUNVEX_OK) status = lunvex_camera_get_firmware_version(camera, &versions);
    if (status == LUNVEX_OK) status = lunvex_camera_get_exposure_config(camera, &config);
    // Read now, not at the first poll: a frame taken at once must carry the temperature.
    if (status == LUNVEX_OK) status = lunvex_camera_get_temp_power(camera, &reading);
    if (status != LUNVEX_OK) {
        LOGF_ERROR("The camera answered the connect but not its identity: %s.",
                   describe_status(status).c_str());
        return false;
    }
    facts.serial = properties.serial_number;
    facts.firmware = version_text(versions.firmware_version);
    facts.fpga = version_text(versions.fpga_version);
    facts.gain_db = gain_db_from_config(config.gain_flag, config.gain);
    facts.offset = config.black_level;
    facts.temperature = reading.temperature;
    facts.cooler_power = reading.power;
    return true;
}

// Sets values without sending them. Clients receive them when updateProperties defines the
// properties after the connect.
void LunvexCcd::show_facts(const CameraFacts& facts) {
    char library[32] = "";
    lunvex_client_get_version(library, sizeof library);
    info_tp_[0].setText(std::to_string(facts.serial));
    info_tp_[1].setText(facts.firmware);
    info_tp_[2].setText(facts.fpga);
    info_tp_[3].setText(library);
    info_tp_.setState(IPS_OK);
    gain_np_[0].setValue(facts.gain_db);
    offset_np_[0].setValue(facts.offset);
    TemperatureN[0].value = facts.temperature;
    cooler_power_ = facts.cooler_power;
    cooler_power_np_[0].setValue(facts.cooler_power);
}

// Until everything that can fail has succeeded, the new camera belongs to a local handle, so each
// early return releases it and leaves the members describing the connection unchanged.
bool LunvexCcd::Connect() {
    std::string camera_ip, host_ip;
    if (!resolve_address(camera_ip, host_ip)) return false;
    // The pipe has to exist before the threads start, because they post their results through it.
    if (!mailbox_.open()) {
        LOG_ERROR("Cannot create the driver's internal pipe.");
        return false;
    }
    CameraHandle camera(lunvex_camera_create());
    if (!camera) {
        LOG_ERROR("Out of memory for a camera handle.");
        return false;
    }
    LOGF_INFO("Connecting to camera %s through %s (takes at least 5 s)...", camera_ip.c_str(),
              host_ip.c_str());
    const int32_t status = lunvex_camera_connect(camera.get(), camera_ip.c_str(), host_ip.c_str());
    if (status != LUNVEX_OK) {
        // A late failure leaves the handle connected; destroying it disconnects it.
        LOGF_ERROR("Camera %s through %s did not connect: %s.", camera_ip.c_str(), host_ip.c_str(),
                   describe_status(status).c_str());
        return false;
    }
    CameraFacts facts;
    if (!read_facts(camera.get(), facts)) return false;
    if (lost_ && !take_back(camera.get(), facts)) return false;
    if (!restored_) last_speed_ = 0;
    facts_ = facts;
    show_facts(facts_);
    camera_ = std::move(camera);
    // Results of an earlier connection may still be queued in the mailbox; the new number makes
    // them stale. The flags below are reset before the threads start, so that no new event meets
    // old state.
    ++generation_;
    camera_silent_ = false;
    poll_in_flight_ = false;
    tracker_.cancel();
    worker_.start();
    // A copy for the handler to carry. If this connection is number 7, end_connection makes the
    // member 8, and a late event that carries 7 is dropped.
    const uint64_t generation = generation_;
    waiter_.start(camera_.get(), [this, generation](int32_t result, lunvex_frame_info info) {
        // The handler runs on the waiter's thread, so it touches no driver state itself. The
        // comparison and on_frame_event run later, when the mailbox is emptied.
        mailbox_.post([this, generation, result, info] {
            if (generation == generation_ && camera_) on_frame_event(result, info);
        });
    });
    LOGF_INFO("Connected to camera %llu, firmware %s.",
              static_cast<unsigned long long>(facts_.serial), facts_.firmware.c_str());
    return true;
}

// Needs camera_ to be set, and returns once neither thread uses it any longer.
void LunvexCcd::stop_camera_threads() {
    lunvex_camera* camera = camera_.get();
    // Has to be worked out before the three flags below are cleared.
    const bool was_exposing = tracker_.armed() || streaming_ || InExposure;
    tracker_.cancel();
    streaming_ = false;
    InExposure = false;
    if (was_exposing) {
        // Queued behind the jobs already waiting. worker_.stop() runs the whole queue before it
        // joins, so the stop still reaches the camera.
        worker_.submit([camera] { lunvex_camera_stop_exposure(camera); });
    }
    // Once the worker has been joined, no job can be in the middle of a library call, and this
    // thread may call the camera directly.
    worker_.stop();
    // The frame wait cannot be cancelled and lasts the last exposure time plus 3 s: after a
    // long exposure, a short one ends it sooner. A silent camera leaves only the time-out.
    if (last_exposure_s_ > 2.0 && !camera_silent_ &&
        lunvex_camera_set_exposure(camera, LUNVEX_SPEED_NORMAL, 0.1, 0) == LUNVEX_OK) {
        lunvex_camera_start_exposure(camera);
    }
    waiter_.stop();
}

// The order matters. The timer goes first so that no poll starts new work, then the threads are
// joined, and only then is the handle disconnected and released. Without a camera, only the timer
// is removed.
void LunvexCcd::end_connection() {
    if (poll_timer_ >= 0) RemoveTimer(poll_timer_);
    poll_timer_ = -1;
    if (!camera_) return;
    stop_camera_threads();
    // Outcomes and frame events that the threads posted before they ended are still in the
    // mailbox; from here on they no longer match and are ignored.
    ++generation_;
    lunvex_camera_disconnect(camera_.get());
    camera_.reset();
}

bool LunvexCcd::Disconnect() {
    // A client that disconnects ends the session: what a lost camera had is not restored.
    lost_.reset();
    if (!camera_) return true;
    end_connection();
    LOG_INFO("Disconnected from the camera.");
    return true;
}

// Runs job on the worker's thread and passes its status to outcome through the mailbox. Call it
// only while camera_ is set, since the pointer goes to the job as it is. A job should keep to that
// pointer and leave changes of driver state to outcome.
void LunvexCcd::on_worker(std::function<int32_t(lunvex_camera*)> job,
                          std::function<void(int32_t)> outcome) {
    lunvex_camera* camera = camera_.get();
    const uint64_t generation = generation_;
    // The plain pointer stays valid for the job, because end_connection joins the worker before it
    // releases the handle. Ending the connection does not drop a queued job, only its outcome.
    worker_.submit([this, camera, generation, job = std::move(job), outcome = std::move(outcome)] {
        const int32_t status = job(camera);
        mailbox_.post([this, generation, status, outcome] {
            if (generation == generation_ && camera_) outcome(status);
        });
    });
}

}  // namespace lunvex::indi
