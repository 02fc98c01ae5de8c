// Polling the camera's readings, cooling, gain and offset.
#include <chrono>
#include <cmath>

#include "camera_values.hpp"
#include "lunvex_ccd.hpp"

namespace lunvex::indi {

// The fired timer's id is dropped first, since an INDI timer runs once. A new one is set at the
// end only while there is a camera, so the chain of polls ends by itself at the first tick that
// finds none.
void LunvexCcd::TimerHit() {
    poll_timer_ = -1;
    // Not isConnected(): INDI counts a connection in the alert state as none, and a lost
    // camera is polled on, so that the driver sees it answer again.
    if (!camera_) return;
    if (InExposure) {
        // The deadline can pass before InExposure is cleared. 0.3 s after it, the difference is
        // -0.3, and the clamp below shows 0 instead.
        const auto left =
            std::chrono::duration<double>(exposure_end_ - std::chrono::steady_clock::now());
        PrimaryCCD.setExposureLeft(std::max(0.0, left.count()));
    }
    poll_camera();
    // Set again even when poll_camera() skipped its turn, so ticks go on while a slow poll is out.
    // The period is read anew each time, so a changed one counts from the next tick.
    poll_timer_ = SetTimer(getCurrentPollingPeriod());
}

// Both requests run on the worker. Their results travel by value through the mailbox, so
// poll_in_flight_ and the properties are touched on the event loop alone.
void LunvexCcd::poll_camera() {
    // One poll at a time: a silent camera makes each take seconds, and they must not pile up.
    if (poll_in_flight_) return;
    poll_in_flight_ = true;
    lunvex_camera* camera = camera_.get();
    // A result whose generation no longer matches is dropped before it clears poll_in_flight_.
    // Code that changes generation_ therefore has to reset that flag too, or polling stops. The
    // job holds a bare pointer, so the camera must outlive the queued work.
    const uint64_t generation = generation_;
    worker_.submit([this, camera, generation] {
        lunvex_temp_power reading{};
        lunvex_alarms alarms{};
        int32_t status = lunvex_camera_get_temp_power(camera, &reading);
        // One status stands for both requests: if the alarms cannot be read, the temperature just
        // read is not shown either.
        if (status == LUNVEX_OK) status = lunvex_camera_get_alarms(camera, &alarms);
        mailbox_.post([this, generation, status, reading, alarms] {
            if (generation != generation_ || !camera_) return;
            poll_in_flight_ = false;
            show_readings(status, reading, alarms);
        });
    });
}

void LunvexCcd::show_readings(int32_t status, lunvex_temp_power reading, lunvex_alarms alarms) {
    if (status != LUNVEX_OK) {
        // Only the first failed poll in a row reports the loss. Later ones return silently, so a
        // dead camera does not fill the log at each tick.
        if (!camera_silent_) {
            camera_silent_ = true;
            TemperatureNP.s = IPS_ALERT;
            IDSetNumber(&TemperatureNP, "The camera does not answer: %s.",
                        describe_status(status).c_str());
            alarms_lp_.setState(IPS_ALERT);
            alarms_lp_.apply();
            mark_lost(status);
        }
        return;
    }
    if (camera_silent_) {
        camera_silent_ = false;
        LOG_INFO("The camera answers again.");
        // Only an alert is lowered: a BUSY set since the loss belongs to a running ramp and must
        // stay.
        if (TemperatureNP.s == IPS_ALERT) TemperatureNP.s = IPS_IDLE;
        mark_answering();
    }
    TemperatureN[0].value = reading.temperature;
    // The base class's ramp sets BUSY and, from these readings, OK.
    IDSetNumber(&TemperatureNP, nullptr);
    cooler_power_ = reading.power;
    cooler_power_np_[0].setValue(reading.power);
    cooler_power_np_.setState(IPS_OK);
    cooler_power_np_.apply();

    // The alarms are read as raw bytes at the offsets that alarm_flags() gives, and a nonzero byte
    // counts as active. The index i also picks the light, so the table and alarms_lp_ must keep
    // the same order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&alarms);
    bool any = false;
    const auto flags = alarm_flags();
    for (size_t i = 0; i < flags.size(); ++i) {
        const bool active = bytes[flags[i].offset] != 0;
        any = any || active;
        alarms_lp_[i].setState(active ? IPS_ALERT : IPS_OK);
    }
    const IPState state = any ? IPS_ALERT : IPS_OK;
    // The text goes out only when the overall state changes, so a lasting alarm is not announced
    // at each poll. The lights are sent regardless, because one alarm may clear while another
    // rises and leave the sum at ALERT.
    if (state != alarms_lp_.getState()) {
        alarms_lp_.setState(state);
        alarms_lp_.apply(any ? "The camera reports an alarm." : nullptr);
    } else {
        alarms_lp_.apply();
    }
}

// Returns 0, INDI's answer for a change that has begun, before the camera has replied. A refusal
// comes later through the second closure, as an alert on the property.
int LunvexCcd::SetTemperature(double temperature) {
    const auto setpoint = camera_setpoint(temperature);
    if (!setpoint || !camera_) {
        LOGF_ERROR("Temperature %.1f C is outside the camera's -20 to 20 C.", temperature);
        return -1;
    }
    // Read here, not in the closure: properties belong to the event loop, and the first closure
    // runs on the worker.
    const auto option = static_cast<uint16_t>(cooling_option_np_[0].getValue());
    const int16_t value = *setpoint;
    on_worker(
        [value, option](lunvex_camera* camera) {
            return lunvex_camera_enable_cooling(camera, value, option);
        },
        [this, value](int32_t status) {
            if (status != LUNVEX_OK) {
                TemperatureNP.s = IPS_ALERT;
                IDSetNumber(&TemperatureNP, "The camera refused set point %d C: %s.", value,
                            describe_status(status).c_str());
                return;
            }
            // Stored only once the camera has accepted it, so set_cooler(true) later starts again
            // from the last set point that worked.
            setpoint_ = value;
            cooling_ = true;
            cooler_sp_[0].setState(ISS_ON);
            cooler_sp_[1].setState(ISS_OFF);
            cooler_sp_.setState(IPS_BUSY);
            cooler_sp_.apply();
            LOGF_INFO("Cooling towards %d C.", value);
        });
    return 0;
}

// Returning true means that the request was queued, not that the cooler has switched. On success
// the two switches are left alone, so they must already show the requested position.
bool LunvexCcd::set_cooler(bool on) {
    const auto option = static_cast<uint16_t>(cooling_option_np_[0].getValue());
    const int16_t setpoint = setpoint_;
    cooler_sp_.setState(IPS_BUSY);
    cooler_sp_.apply();
    on_worker(
        [on, option, setpoint](lunvex_camera* camera) {
            return on ? lunvex_camera_enable_cooling(camera, setpoint, option)
                      : lunvex_camera_disable_cooling(camera, option);
        },
        [this, on](int32_t status) {
            if (status != LUNVEX_OK) {
                // Puts the switches back to the opposite of the request: after a refused "on", Off
                // is lit again.
                cooler_sp_[0].setState(on ? ISS_OFF : ISS_ON);
                cooler_sp_[1].setState(on ? ISS_ON : ISS_OFF);
                cooler_sp_.setState(IPS_ALERT);
                cooler_sp_.apply("The camera did not switch the cooler %s: %s.", on ? "on" : "off",
                                 describe_status(status).c_str());
                return;
            }
            cooling_ = on;
            // BUSY here means that the cooler is running, not that an answer is awaited, so it
            // stays until cooling is switched off.
            cooler_sp_.setState(on ? IPS_BUSY : IPS_IDLE);
            cooler_sp_.apply();
        });
    return true;
}

bool LunvexCcd::set_gain(double db) {
    if (!camera_) return false;
    // The camera takes tenths of a dB: 12.34 dB becomes 123.4 and is rounded to 123. The result
    // must fit 16 unsigned bits, so db has to lie between 0 and 6553.5.
    const auto tenths = static_cast<uint16_t>(std::lround(db * 10.0));
    gain_np_.setState(IPS_BUSY);
    gain_np_.apply();
    on_worker([tenths](lunvex_camera* camera) { return lunvex_camera_set_gain(camera, tenths); },
              [this, tenths](int32_t status) {
                  if (status != LUNVEX_OK) {
                      gain_np_.setState(IPS_ALERT);
                      gain_np_.apply("The camera refused gain %.1f dB: %s.", tenths / 10.0,
                                     describe_status(status).c_str());
                      return;
                  }
                  // Publishes the rounded gain, 12.3 for a request of 12.34, so clients see what
                  // was sent to the camera.
                  gain_np_[0].setValue(tenths / 10.0);
                  gain_np_.setState(IPS_OK);
                  gain_np_.apply();
              });
    return true;
}

bool LunvexCcd::set_offset(double level) {
    if (!camera_) return false;
    // Black levels are whole numbers with no scaling, unlike the gain: 99.6 is sent as 100.
    const auto black = static_cast<uint16_t>(std::lround(level));
    offset_np_.setState(IPS_BUSY);
    offset_np_.apply();
    on_worker([black](lunvex_camera* camera) { return lunvex_camera_set_offset(camera, black); },
              [this, black](int32_t status) {
                  if (status != LUNVEX_OK) {
                      offset_np_.setState(IPS_ALERT);
                      offset_np_.apply("The camera refused black level %u: %s.", black,
                                       describe_status(status).c_str());
                      return;
                  }
                  offset_np_[0].setValue(black);
                  offset_np_.setState(IPS_OK);
                  offset_np_.apply();
              });
    return true;
}

}  // namespace lunvex::indi
