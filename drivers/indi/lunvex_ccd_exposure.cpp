// Exposures, frames and the FITS header.
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "LunvexClientExtensions.h"
#include "camera_values.hpp"
#include "exposure_rule.hpp"
#include "lunvex_ccd.hpp"

namespace lunvex::indi {

namespace {

using Clock = std::chrono::steady_clock;

// The library refuses timed starts less than 5 s ahead.
constexpr int64_t kTimedStartLeadUs = 5000000;

// Wall-clock time since 1970, needed because a timed start is given as a UTC time. The steady
// clock used for deadlines in this file has no fixed relation to a date.
int64_t unix_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Turns fractional seconds into whole clock ticks, cutting off what is smaller than a tick, so the
// result can be added to a steady-clock time point.
Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

// Writes `start_us` only on success; after a refusal, which is logged here, the caller's value is
// unchanged.
bool LunvexCcd::start_time(int64_t& start_us) {
    const auto parsed = parse_utc_time_us(start_time_tp_[0].getText());
    if (!parsed) {
        LOG_ERROR("Exposure start at a time: set LUNVEX_START_TIME to a UTC time first.");
        return false;
    }
    // The difference is signed, so a time already past is refused as well. With 4,900,000 us to go
    // the start is refused; with exactly 5,000,000 us it passes.
    if (*parsed - unix_now_us() < kTimedStartLeadUs) {
        LOGF_ERROR("Exposure start time %s is less than 5 s ahead.", start_time_tp_[0].getText());
        return false;
    }
    start_us = *parsed;
    return true;
}

// Callers must go on with the returned value, not with `requested`: after a rounding the two
// differ, and the camera, the deadline and the header have to agree on one time.
std::optional<double> LunvexCcd::camera_exposure(double requested) {
    // Normal and fast mode (speeds 1 and 2) share their limits.
    const rules::ExposureChoice choice = rules::choose_exposure(requested, LUNVEX_SPEED_NORMAL);
    if (choice.fit == rules::ExposureFit::Refused) {
        LOGF_ERROR("Exposure %s.", choice.text.c_str());
        return std::nullopt;
    }
    if (choice.fit == rules::ExposureFit::Rounded) LOGF_INFO("Exposure %s.", choice.text.c_str());
    return choice.seconds();
}

bool LunvexCcd::StartExposure(float requested) {
    if (!camera_) return false;
    // Single exposures and the stream exclude each other, as `on_frame_event` tells their frames
    // apart by `streaming_` alone; `StartStreaming` refuses an armed tracker for the same reason.
    if (tracker_.armed() || streaming_) {
        LOG_ERROR("An exposure or the stream is already running.");
        return false;
    }
    const int mode = start_mode_sp_.findOnSwitchIndex();
    int64_t start_us = 0;
    // Checked before any state changes, so a refused start time leaves no exposure marked as
    // running. In the other two modes `start_us` stays 0 and is not used.
    if (mode == kStartAtTime && !start_time(start_us)) return false;
    // INDI hands the time over as a float, which holds 0.1 s only to 1.5e-9 s: the double
    // the client sent, when this float came from it, is judged instead.
    const double asked =
        static_cast<float>(ExposureTime) == requested ? ExposureTime : double{requested};
    // For 0.1 s the float arrives as about 0.1000000015; `ExposureTime` 0.1 narrows to that same
    // float, so the exact 0.1 is judged. If `ExposureTime` holds another value, the float itself
    // is widened and used.
    const std::optional<double> taken = camera_exposure(asked);
    if (!taken) return false;
    const double duration = *taken;
    // INDI writes EXPTIME from this: the time the camera is set to.
    PrimaryCCD.setExposureDuration(duration);
    // Set before the job is queued: the posted arming step below checks it and would otherwise
    // leave the tracker unarmed.
    InExposure = true;
    last_exposure_s_ = duration;
    last_speed_ = LUNVEX_SPEED_NORMAL;
    const auto length = seconds(duration);
    // The wait until a timed start is measured on the wall clock and then added to the steady
    // clock, so a later correction of the system time does not move the deadline. A 2 s exposure
    // starting 10 s from now ends 12 s from now.
    const auto begins = mode == kStartAtTime
                            ? Clock::now() + std::chrono::microseconds(start_us - unix_now_us())
                            : Clock::now();
    exposure_end_ = begins + length;
    std::optional<Clock::time_point> deadline;
    // With a trigger nobody knows when the exposure begins, so the tracker gets an empty deadline.
    if (mode != kStartOnTrigger) deadline = exposure_end_ + ExposureTracker::kFrameAllowance;
    if (mode == kStartOnTrigger) LOG_INFO("Exposure armed: it starts on the electrical trigger.");

    // Copied on the event loop, because the arming step is posted straight to the mailbox and has
    // to recognise by itself that its connection has ended.
    const uint64_t generation = generation_;
    on_worker(
        [this, duration, mode, start_us, deadline, generation](lunvex_camera* camera) {
            int32_t status = lunvex_camera_set_exposure(camera, LUNVEX_SPEED_NORMAL, duration, 0);
            if (status != LUNVEX_OK) return status;
            // Announced before the start is sent, so that its frame cannot overtake it.
            mailbox_.post([this, generation, deadline] {
                // An abort that ran before this step has cleared `InExposure`, and the tracker
                // then stays unarmed.
                if (generation == generation_ && InExposure) tracker_.expect(deadline);
            });
            if (mode == kStartAtTime)
                return lunvex_camera_start_exposure_at_time_us(camera, start_us);
            if (mode == kStartOnTrigger) return lunvex_camera_arm_single_electrical_trigger(camera);
            return lunvex_camera_start_exposure(camera);
        },
        [this](int32_t status) {
            // After an abort `InExposure` is false, so a start that failed meanwhile is not
            // reported as a failed exposure.
            if (status != LUNVEX_OK && InExposure) {
                fail_exposure("the camera did not start the exposure: " + describe_status(status));
            }
        });
    return true;
}

// The driver's own state is cleared at once and true is returned before the camera has answered; a
// stop that fails is only logged.
bool LunvexCcd::AbortExposure() {
    if (!camera_) return false;
    tracker_.cancel();
    InExposure = false;
    on_worker([](lunvex_camera* camera) { return lunvex_camera_stop_exposure(camera); },
              [this](int32_t status) {
                  if (status != LUNVEX_OK) {
                      LOGF_ERROR("The camera did not confirm the abort: %s.",
                                 describe_status(status).c_str());
                  }
              });
    LOG_INFO("Exposure aborted.");
    return true;
}

bool LunvexCcd::UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME type) {
    // The camera has no shutter: darks and biases need the telescope covered.
    if (type == INDI::CCDChip::DARK_FRAME || type == INDI::CCDChip::BIAS_FRAME) {
        LOG_INFO("The camera has no shutter: cover the telescope for darks and biases.");
    }
    PrimaryCCD.setFrameType(type);
    return true;
}

// Takes back what `StartExposure` set up. The failed state is set last, so that it is what clients
// are left with after the remaining time goes to 0.
void LunvexCcd::fail_exposure(const std::string& why) {
    tracker_.cancel();
    InExposure = false;
    PrimaryCCD.setExposureLeft(0);
    PrimaryCCD.setExposureFailed();
    LOGF_ERROR("Exposure failed: %s.", why.c_str());
}

// While streaming, good frames bypass the tracker and failed waits are ignored. Otherwise the
// tracker decides whether a frame belongs to the exposure, and a frame it does not want is
// dropped.
void LunvexCcd::on_frame_event(int32_t status, lunvex_frame_info info) {
    if (status == LUNVEX_OK) {
        if (streaming_) {
            stream_frame(info);
        } else if (tracker_.on_frame() == ExposureTracker::Verdict::Deliver) {
            deliver_frame(info);
        }
        return;
    }
    if (streaming_) return;
    if (status == LUNVEX_ECANCELED) {
        if (tracker_.on_broken_frame() == ExposureTracker::Verdict::Fail) {
            fail_exposure("the frame arrived incomplete");
        }
    } else if (status == LUNVEX_ETIMEDOUT) {
        // A wait that ran out is not a failure in itself: the tracker gets the present time and
        // decides.
        if (tracker_.on_timeout(Clock::now()) == ExposureTracker::Verdict::Fail) {
            fail_exposure("no frame came from the camera");
        }
    } else if (tracker_.armed()) {
        fail_exposure("waiting for the frame failed: " + describe_status(status));
    }
}

void LunvexCcd::deliver_frame(const lunvex_frame_info& info) {
    uint16_t* pixels = nullptr;
    size_t count = 0;
    const int32_t status = lunvex_camera_get_frame_data(camera_.get(), &info, &pixels, &count);
    // `count` is in 16-bit pixels and the buffer size in bytes: 1000 pixels need 2000 bytes. The
    // check keeps the copy below inside INDI's buffer.
    if (status != LUNVEX_OK || count * 2 > static_cast<size_t>(PrimaryCCD.getFrameBufferSize())) {
        fail_exposure("the frame cannot be read: " + describe_status(status));
        return;
    }
    {
        // Held for the copy only. The mutex is not recursive, so code run by `ExposureComplete`
        // could not lock it again on this thread if it were still held.
        std::lock_guard<std::mutex> guard(ccdBufferLock);
        std::memcpy(PrimaryCCD.getFrameBuffer(), pixels, count * 2);
    }
    // Must be set before `ExposureComplete`, since `addFITSKeywords` derives the start time from
    // it.
    frame_timestamp_ = info.timestamp;
    InExposure = false;
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}

bool LunvexCcd::StartStreaming() {
    if (!camera_ || tracker_.armed()) return false;
    const std::optional<double> taken = camera_exposure(Streamer->getTargetExposure());
    if (!taken) return false;
    const double exposure = *taken;
    // Set before the camera is told to start, so that the first frame already goes to
    // `stream_frame`; a failed start clears it again.
    streaming_ = true;
    last_exposure_s_ = exposure;
    last_speed_ = LUNVEX_SPEED_FAST;
    on_worker(
        [exposure](lunvex_camera* camera) {
            // Fast mode: the camera sends frame after frame from one start until a stop.
            int32_t status = lunvex_camera_set_exposure(camera, LUNVEX_SPEED_FAST, exposure, 0);
            return status == LUNVEX_OK ? lunvex_camera_start_exposure(camera) : status;
        },
        [this](int32_t status) {
            if (status == LUNVEX_OK) return;
            LOGF_ERROR("The camera did not start streaming: %s.", describe_status(status).c_str());
            streaming_ = false;
            Streamer->setStream(false);
        });
    return true;
}

bool LunvexCcd::StopStreaming() {
    if (!camera_) return true;
    // Cleared before the stop is sent: frames still on their way no longer reach the streamer.
    streaming_ = false;
    on_worker([](lunvex_camera* camera) { return lunvex_camera_stop_exposure(camera); },
              [this](int32_t status) {
                  if (status != LUNVEX_OK) {
                      LOGF_ERROR("The camera did not stop streaming: %s.",
                                 describe_status(status).c_str());
                  }
              });
    return true;
}

// An unreadable frame is skipped without a message. The pixels go to the streamer directly, not
// through the frame buffer of `PrimaryCCD`, and their size is given in bytes.
void LunvexCcd::stream_frame(const lunvex_frame_info& info) {
    uint16_t* pixels = nullptr;
    size_t count = 0;
    if (lunvex_camera_get_frame_data(camera_.get(), &info, &pixels, &count) != LUNVEX_OK) return;
    std::lock_guard<std::mutex> guard(ccdBufferLock);
    Streamer->newFrame(reinterpret_cast<const uint8_t*>(pixels), static_cast<uint32_t>(count * 2));
}

void LunvexCcd::addFITSKeywords(INDI::CCDChip* chip) {
    // INDI's keywords come first, because the update calls below replace a keyword that exists and
    // append one that does not.
    INDI::CCD::addFITSKeywords(chip);
    fitsfile* fits = *chip->fitsFilePointer();
    // One status runs through the whole sequence: cfitsio calls do nothing once it is non-zero, so
    // after a first failure the remaining keywords are left out and the single check at the end
    // reports it.
    int status = 0;
    double gain = gain_np_[0].getValue();
    auto offset = static_cast<LONGLONG>(std::lround(offset_np_[0].getValue()));
    double power = cooler_power_;
    double setpoint = setpoint_;
    std::string serial = std::to_string(facts_.serial);
    std::string firmware = facts_.firmware;
    std::string fpga = facts_.fpga;
    std::string begins = utc_text_from_us(frame_timestamp_);
    auto timestamp = static_cast<LONGLONG>(frame_timestamp_);
    // A 0 s exposure is a bias frame whatever frame type the client chose.
    if (chip->getExposureDuration() == 0) {
        std::string bias = "Bias Frame";
        fits_update_key_s(fits, TSTRING, "IMAGETYP", bias.data(), "Frame Type", &status);
    }
    fits_update_key_fixdbl(fits, "GAIN", gain, 1, "Gain (dB)", &status);
    // An integer, written as `lunvex capture` writes it.
    fits_update_key_lng(fits, "OFFSET", offset, "Black level", &status);
    // Without cooling there is no set point in force, so the keyword is left out instead of
    // showing an old value.
    if (cooling_)
        fits_update_key_fixdbl(fits, "SET-TEMP", setpoint, 0, "Cooler set point (C)", &status);
    fits_update_key_fixdbl(fits, "COOLPOWR", power, 1, "Cooler power (%)", &status);
    fits_update_key_s(fits, TSTRING, "SERIALNO", serial.data(), "Camera serial number", &status);
    fits_update_key_s(fits, TSTRING, "FIRMWARE", firmware.data(), "Camera firmware", &status);
    fits_update_key_s(fits, TSTRING, "FPGAVER", fpga.data(), "Camera FPGA version", &status);
    fits_update_key_s(fits, TSTRING, "DATE-BEG", begins.data(),
                      "Exposure start by the camera clock (UTC)", &status);
    // INDI dates the observation when the request came; a timed start or a trigger begins
    // the exposure later, and the camera's timestamp says when: to the microsecond, the same
    // text as the files of `lunvex capture`.
    fits_update_key_s(fits, TSTRING, "DATE-OBS", begins.data(),
                      "UTC start of the exposure by the camera clock", &status);
    fits_update_key_s(fits, TLONGLONG, "CAMTSTMP", &timestamp, "Camera timestamp (us since 1970)",
                      &status);
    if (status != 0) LOGF_WARN("FITS header incomplete (cfitsio status %d).", status);
}

}  // namespace lunvex::indi
