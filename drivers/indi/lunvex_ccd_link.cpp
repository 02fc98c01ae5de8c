// A camera lost and taken back. A camera that stops answering (power, a switch restarting, a
// cable reseated) puts the connection into INDI's alert state with a message; the connection
// stays, so that a camera back after a blip answers again on it, and the state is Ok again.
// That connection is no longer sound, though: its clock synchronisation gives up at the first
// silence, and a camera that restarted has lost what the client set. The client's CONNECT
// therefore makes a connection afresh, to the same camera only (its serial number), and
// restores exposure, gain, offset and cooling as the client had them. INDI takes a connection
// in the alert state for none, so the driver answers CONNECT and DISCONNECT itself meanwhile.
#include <cmath>
#include <cstring>

#include "camera_values.hpp"
#include "lunvex_ccd.hpp"

namespace lunvex::indi {

KeptSettings LunvexCcd::current_settings() const {
    KeptSettings kept;
    kept.serial = facts_.serial;
    kept.gain_db = gain_np_[0].getValue();
    kept.offset = static_cast<uint16_t>(std::lround(offset_np_[0].getValue()));
    kept.exposure_speed = last_speed_;
    kept.exposure_s = last_exposure_s_;
    kept.cooling = cooling_;
    kept.setpoint = setpoint_;
    kept.cooling_option = static_cast<uint16_t>(cooling_option_np_[0].getValue());
    return kept;
}

void LunvexCcd::mark_lost(int32_t status) {
    if (!lost_) lost_ = current_settings();
    auto connection = getSwitch("CONNECTION");
    connection.setState(IPS_ALERT);
    connection.apply(
        "Camera %s (serial %llu) is lost: it does not answer (%s). Once it is back, set CONNECT "
        "to connect again; exposure, gain, offset and cooling are then restored.",
        address_tp_[0].getText(), static_cast<unsigned long long>(lost_->serial),
        describe_status(status).c_str());
}

void LunvexCcd::mark_answering() {
    if (!lost_) return;
    auto connection = getSwitch("CONNECTION");
    connection.setState(IPS_OK);
    connection.apply(
        "Camera %s answers again on the connection it was lost on, whose clock synchronisation "
        "has stopped; a camera that restarted has lost its settings. Set CONNECT to connect "
        "afresh and restore them.",
        address_tp_[0].getText());
}

bool LunvexCcd::connection_request(ISState* states, char* names[], int n) {
    for (int i = 0; i < n; ++i) {
        if (states[i] != ISS_ON) continue;
        if (std::strcmp(names[i], "CONNECT") == 0) {
            reconnect();
            return true;
        }
        if (std::strcmp(names[i], "DISCONNECT") == 0) {
            Disconnect();
            setConnected(false, IPS_IDLE);
            updateProperties();
            return true;
        }
    }
    return false;
}

void LunvexCcd::reconnect() {
    // What the client set last, also on the old connection once the camera answered again.
    lost_ = current_settings();
    end_connection();
    // A stream does not go on by itself: its frames were lost, and the client restarts it.
    if (HasStreaming() && Streamer->isStreaming()) {
        Streamer->setStream(false);
        LOG_WARN("The video stream ended with the camera's loss; switch it on again.");
    }
    if (!Connect()) {
        // Connect said why. Disconnected now, as after any failed connect; the next CONNECT
        // tries again and, unless another camera was refused, still restores the settings.
        setConnected(false, IPS_ALERT);
        updateProperties();
        if (lost_) {
            LOG_ERROR("The camera was not connected again; set CONNECT to try again.");
        } else {
            LOG_ERROR("The lost camera was not taken back; set CONNECT to connect anew.");
        }
        return;
    }
    // The properties stay defined: nothing is loaded, and they show what was restored.
    restored_ = false;
    for (auto* property : {&gain_np_, &offset_np_}) property->apply();
    cooler_sp_.apply();
    IDSetNumber(&TemperatureNP, nullptr);
    if (poll_timer_ < 0) poll_timer_ = SetTimer(getCurrentPollingPeriod());
    setConnected(true, IPS_OK);
}

bool LunvexCcd::take_back(lunvex_camera* camera, CameraFacts& facts) {
    const KeptSettings kept = *lost_;
    if (facts.serial != kept.serial) {
        // Another camera at the address: nothing is sent to it, and the session of the lost
        // one ends here, so that the client decides whether to take this one.
        LOGF_ERROR(
            "The camera at %s has serial number %llu, not %llu as the camera that was "
            "lost: refused, nothing was sent to it.",
            address_tp_[0].getText(), static_cast<unsigned long long>(facts.serial),
            static_cast<unsigned long long>(kept.serial));
        lost_.reset();
        return false;
    }
    if (const std::string failed = restore_settings(camera, kept); !failed.empty()) {
        LOGF_ERROR("The camera's settings were not restored: %s.", failed.c_str());
        return false;
    }
    facts.gain_db = kept.gain_db;
    facts.offset = kept.offset;
    show_restored(kept);
    lost_.reset();
    restored_ = true;
    return true;
}

// On the event loop, as the connect itself: the worker starts once the connection is usable.
// The connect has stopped whatever the camera was doing, a stream still running at the loss
// too, so only what the client set is sent.
std::string LunvexCcd::restore_settings(lunvex_camera* camera, const KeptSettings& kept) {
    auto failed = [](const char* what, int32_t status) {
        return std::string(what) + ": " + describe_status(status);
    };
    const auto tenths = static_cast<uint16_t>(std::lround(kept.gain_db * 10.0));
    if (const int32_t status = lunvex_camera_set_gain(camera, tenths); status != LUNVEX_OK)
        return failed("gain", status);
    if (const int32_t status = lunvex_camera_set_offset(camera, kept.offset); status != LUNVEX_OK)
        return failed("black level", status);
    if (kept.exposure_speed != 0) {
        const int32_t status =
            lunvex_camera_set_exposure(camera, kept.exposure_speed, kept.exposure_s, 0);
        if (status != LUNVEX_OK) return failed("exposure", status);
    }
    if (kept.cooling) {
        const int32_t status =
            lunvex_camera_enable_cooling(camera, kept.setpoint, kept.cooling_option);
        if (status != LUNVEX_OK) return failed("cooling", status);
    }
    lunvex_exposure_config config{};
    if (const int32_t status = lunvex_camera_get_exposure_config(camera, &config);
        status != LUNVEX_OK)
        return failed("reading the settings back", status);
    // The frames after the reconnect must be what their headers say.
    return restored_settings_differ(kept, config);
}

void LunvexCcd::show_restored(const KeptSettings& kept) {
    gain_np_[0].setValue(kept.gain_db);
    gain_np_.setState(IPS_OK);
    offset_np_[0].setValue(kept.offset);
    offset_np_.setState(IPS_OK);
    setpoint_ = kept.setpoint;
    cooling_ = kept.cooling;
    cooler_sp_[0].setState(kept.cooling ? ISS_ON : ISS_OFF);
    cooler_sp_[1].setState(kept.cooling ? ISS_OFF : ISS_ON);
    cooler_sp_.setState(kept.cooling ? IPS_BUSY : IPS_IDLE);
    last_exposure_s_ = kept.exposure_s;
    last_speed_ = kept.exposure_speed;
    TemperatureNP.s = IPS_IDLE;
    LOGF_INFO("Camera %llu taken back: gain %.1f dB, black level %u, %s.",
              static_cast<unsigned long long>(kept.serial), kept.gain_db, kept.offset,
              kept.cooling ? ("cooling towards " + std::to_string(kept.setpoint) + " C").c_str()
                           : "cooling left as the camera has it");
}

}  // namespace lunvex::indi
