// The camera as an INDI CCD. Everything INDI (properties, messages, the FITS upload) happens
// on INDI's event loop; the camera is spoken to only by the worker thread, and frames are
// waited for by the frame waiter, whose news come back through the mailbox.
// INDI's CCD base class holds the frame buffer; the driver builds the frame's FITS from it in
// shared BLOB memory (IDSharedBlobAlloc, fits_upload.cpp): indiserver passes the frame to a
// client on its unix socket that asked for direct BLOB access as a file descriptor, without
// base64, so the driver adds no copy of its own beyond the one out of the library's ring and
// the conversion into the FITS.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LunvexClient.h"
#include "camera_worker.hpp"
#include "exposure_tracker.hpp"
#include "frame_waiter.hpp"
#include "indiccd.h"
#include "indipropertylight.h"
#include "indipropertynumber.h"
#include "indipropertyswitch.h"
#include "indipropertytext.h"
#include "kept_settings.hpp"
#include "main_loop_mailbox.hpp"

namespace lunvex::indi {

struct CameraDeleter {
    void operator()(lunvex_camera* camera) const { lunvex_camera_destroy(camera); }
};
using CameraHandle = std::unique_ptr<lunvex_camera, CameraDeleter>;

class LunvexCcd : public INDI::CCD {
public:
    LunvexCcd();

    const char* getDefaultName() override { return "Lunvex CCD"; }
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                     int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    void TimerHit() override;

    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME type) override;
    int SetTemperature(double temperature) override;
    bool StartStreaming() override;
    bool StopStreaming() override;
    void addFITSKeywords(INDI::CCDChip* chip) override;
    bool ExposureComplete(INDI::CCDChip* chip) override;
    bool saveConfigItems(FILE* fp) override;

private:
    enum StartMode { kStartNow, kStartAtTime, kStartOnTrigger };
    // Identity and settings read once the camera is connected.
    struct CameraFacts {
        uint64_t serial = 0;
        std::string firmware;
        std::string fpga;
        double gain_db = 0;
        uint16_t offset = 0;
        float temperature = 0;
        float cooler_power = 0;
    };

    bool resolve_address(std::string& camera_ip, std::string& host_ip);
    bool read_facts(lunvex_camera* camera, CameraFacts& facts);
    void show_facts(const CameraFacts& facts);
    void stop_camera_threads();
    // Stops the polls and the threads and disconnects the handle, leaving INDI's properties.
    void end_connection();

    // A camera that stopped answering: the connection goes to INDI's alert state, and what
    // the client set is kept until a connection made afresh restores it.
    void mark_lost(int32_t status);
    KeptSettings current_settings() const;
    void mark_answering();
    // A client's CONNECT or DISCONNECT while the camera is lost, which INDI's own handling
    // would take for a device not connected; false when the request is neither.
    bool connection_request(ISState* states, char* names[], int n);
    // A client's CONNECT while the camera is lost: the old connection ends, a new one is made.
    void reconnect();
    // On a connection made after a loss: the same camera only, and the kept settings sent
    // again and read back. False, with the reason logged, when the connection cannot be used.
    bool take_back(lunvex_camera* camera, CameraFacts& facts);
    std::string restore_settings(lunvex_camera* camera, const KeptSettings& kept);
    void show_restored(const KeptSettings& kept);

    // Runs `job` on the worker and its outcome on the event loop, unless the connection it
    // was meant for has ended meanwhile.
    void on_worker(std::function<int32_t(lunvex_camera*)> job,
                   std::function<void(int32_t)> outcome);

    void on_frame_event(int32_t status, lunvex_frame_info info);
    void deliver_frame(const lunvex_frame_info& info);
    void stream_frame(const lunvex_frame_info& info);
    void fail_exposure(const std::string& why);
    // The frame's FITS to the clients through the fast path (fits_upload.cpp), where it
    // applies; INDI's own upload otherwise.
    bool fast_upload_applies(INDI::CCDChip* chip);
    bool send_fits(INDI::CCDChip* chip);
    bool send_blob(void* bytes, size_t size);
    bool start_time(int64_t& start_us);
    // The exposure the camera takes for `requested` seconds (the shared rule: whole
    // milliseconds, a rounding noted in the log), or nothing, with the refusal logged.
    std::optional<double> camera_exposure(double requested);

    void poll_camera();
    void show_readings(int32_t status, lunvex_temp_power reading, lunvex_alarms alarms);
    bool set_gain(double db);
    bool set_offset(double level);
    bool set_cooler(bool on);

    CameraHandle camera_;
    uint64_t generation_ = 0;  // counts connections; news of an earlier one are dropped
    MainLoopMailbox mailbox_;
    CameraWorker worker_;
    FrameWaiter waiter_;
    ExposureTracker tracker_;
    CameraFacts facts_;
    bool poll_in_flight_ = false;
    int poll_timer_ = -1;  // the pending poll; one chain of them per connection
    bool camera_silent_ = false;
    std::optional<KeptSettings> lost_;  // set from a loss until a reconnect restores it
    bool restored_ = false;             // the settings came from the loss, not the saved ones
    bool streaming_ = false;
    double last_exposure_s_ = 0;
    uint32_t last_speed_ = 0;  // the speed last sent with an exposure; 0 before any
    int16_t setpoint_ = 0;
    bool cooling_ = false;
    float cooler_power_ = 0;
    uint64_t frame_timestamp_ = 0;
    std::chrono::steady_clock::time_point exposure_end_{};

    INDI::PropertyText address_tp_{2};
    INDI::PropertySwitch addressing_sp_{2};
    INDI::PropertyText info_tp_{4};
    INDI::PropertyNumber gain_np_{1};
    INDI::PropertyNumber offset_np_{1};
    INDI::PropertySwitch cooler_sp_{2};
    INDI::PropertyNumber cooler_power_np_{1};
    INDI::PropertyNumber cooling_option_np_{1};
    INDI::PropertyNumber pixel_size_np_{1};
    INDI::PropertyLight alarms_lp_{12};  // one light per alarm flag
    INDI::PropertySwitch start_mode_sp_{3};
    INDI::PropertyText start_time_tp_{1};
};

}  // namespace lunvex::indi
