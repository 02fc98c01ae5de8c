/*
 * LunvexClient: the C interface of the camera SDK.
 *
 * This header is a contract. The status codes below are fixed values of the interface: they
 * never change and a value is never reused for another meaning, whatever the host platform's own
 * errno numbers are. Records are byte-packed and little-endian; their sizes and field offsets are
 * checked at compile time and are the same in 32-bit and 64-bit builds.
 *
 * Conventions shared by every export:
 *  - Every operation on a camera takes the handle first and returns a status: 0 on success,
 *    otherwise a negative code (never positive). Arguments are checked before anything is sent,
 *    in this order: the handle is present, the handle is connected (for operations that talk to
 *    the camera), every pointer and text is present, numeric settings are in range.
 *  - Besides the fixed codes, two families of outside numbers reach the caller negated: socket
 *    errors (Linux errno values, e.g. -98 for an address in use, -99 for an address that no
 *    adapter holds) and errno values of file operations. They come only from connect (creating
 *    and binding the sockets), from any operation that sends a request (a failed send) and
 *    from lunvex_camera_upgrade_firmware (the image file).
 *    Some of those numbers equal fixed codes. Where the meaning is the same they pass as they
 *    are: EPERM as -1 (a refusal), ENOENT -2, ESRCH -3, EIO -5, ENOMEM -12, EACCES -13,
 *    EINVAL -22, ENOSPC -28, ERANGE -34. Where it is not, the number never reaches the caller:
 *    ECONNABORTED and ECONNRESET (-103 and -104 on Linux, the values of LUNVEX_EALREADY and
 *    LUNVEX_EBADMSG) become LUNVEX_EIO, ENOBUFS (-105, the value of LUNVEX_ECANCELED) becomes
 *    LUNVEX_ENOMEM, and ENOSYS, EISNAM and ERFKILL (-38, -120, -132) become LUNVEX_EIO.
 *    So LUNVEX_ENAMETOOLONG, LUNVEX_EALREADY, LUNVEX_EBADMSG, LUNVEX_ECANCELED, LUNVEX_ENODATA,
 *    LUNVEX_EOVERFLOW and LUNVEX_ETIMEDOUT always carry their documented meaning; the system's
 *    own errno of the same name keeps its own number (a socket time-out is -110, not -138).
 *  - No C++ exception leaves the library. Memory exhausted inside a call gives LUNVEX_ENOMEM
 *    unless the call documents another code for it (NULL from lunvex_camera_create, false from
 *    is_lunvex_camera_connected).
 *  - Outputs are written only on success unless a function says otherwise.
 *  - Calls on one connected handle may come from several threads; they are serialised inside.
 *    Connect, disconnect and destroy must not run while another thread is inside a call on the
 *    same handle. Separate handles are independent.
 *  - The library writes no log and reads no configuration file.
 */
#ifndef LUNVEX_CLIENT_H
#define LUNVEX_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* LUNVEX_EEPROM_GUARD_KEY, the key of the EEPROM exports; its value is a build setting. */
#include "lunvex_eeprom_guard.h"
/* LUNVEX_VERSION_MAJOR, _MINOR, _PATCH and _STRING: the version this program is compiled for. */
#include "lunvex_version.h"

/* On Windows the exports are the DLL's (MSVC and mingw alike); elsewhere the library is built
   with hidden symbols, and GCC's attribute, used only while building it, shows the exports. */
#if defined(_WIN32)
#if defined(LUNVEX_BUILDING_LIBRARY)
#define LUNVEX_API __declspec(dllexport)
#else
#define LUNVEX_API __declspec(dllimport)
#endif
#elif defined(LUNVEX_BUILDING_LIBRARY)
#define LUNVEX_API __attribute__((visibility("default")))
#else
#define LUNVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Status codes
 * ------------------------------------------------------------------------------------------- */

#define LUNVEX_OK 0
/** A refused request without a more specific code: a guard word that does not match, an
 *  exposure speed 0 with an exposure time below 0.1 s, no memory for the adapter list. */
#define LUNVEX_EREFUSED (-1)
#define LUNVEX_ENOENT (-2)
#define LUNVEX_ESRCH (-3)
#define LUNVEX_EIO (-5)
#define LUNVEX_ENOMEM (-12)
#define LUNVEX_EACCES (-13)
#define LUNVEX_EINVAL (-22)
#define LUNVEX_ENOSPC (-28)
#define LUNVEX_ERANGE (-34)
#define LUNVEX_ENAMETOOLONG (-38)
#define LUNVEX_EALREADY (-103)
#define LUNVEX_EBADMSG (-104)
#define LUNVEX_ECANCELED (-105)
#define LUNVEX_ENODATA (-120)
#define LUNVEX_EOVERFLOW (-132)
#define LUNVEX_ETIMEDOUT (-138)

/* ---------------------------------------------------------------------------------------------
 * Geometry of a frame
 * ------------------------------------------------------------------------------------------- */

#define LUNVEX_FRAME_WIDTH 9576
#define LUNVEX_FRAME_HEIGHT 6380
/** Pixels in one frame: the size that lunvex_camera_get_frame_data reports. */
#define LUNVEX_FRAME_PIXELS 61094880u
/** Bytes in one frame: 16-bit pixels, least significant byte first, row after row. */
#define LUNVEX_FRAME_BYTES 122189760u
/** Slots in the frame ring of a connected handle. */
#define LUNVEX_FRAME_SLOTS 16

/* ---------------------------------------------------------------------------------------------
 * Records (caller-owned storage that the library fills)
 * ------------------------------------------------------------------------------------------- */

#pragma pack(push, 1)

/** One version as the camera reports it; shown to users as "%u.%u.%u". */
typedef struct lunvex_version_entry {
    uint8_t major;
    uint8_t minor;
    uint8_t patch;
    uint8_t extra[12]; /**< further bytes as the camera sends them, not interpreted */
} lunvex_version_entry;

/** Filled by lunvex_camera_get_firmware_version. */
typedef struct lunvex_version_info {
    lunvex_version_entry fpga_version;     /**< "Camera FPGA Version" */
    lunvex_version_entry firmware_version; /**< "Camera Firmware Version" */
} lunvex_version_info;

/** The newest complete frame, as lunvex_camera_read_frame_ready_event reports it. */
typedef struct lunvex_frame_info {
    int32_t slot;       /**< ring slot 0 to 15 that holds the frame */
    uint64_t timestamp; /**< the camera's timestamp of the frame, unchanged */
} lunvex_frame_info;

/** The camera's stored properties (the first 64 bytes of its 87-byte properties image after
 *  the head word). IPv4 addresses are numbers whose most significant byte is the first octet;
 *  the MAC address is local_mac_high * 2^32 + local_mac_low. The three texts are four raw
 *  bytes each, not terminated. */
typedef struct lunvex_camera_properties {
    uint32_t local_mac_low;
    uint16_t local_mac_high;
    uint32_t local_ip;
    uint32_t host_ip;
    uint16_t pixel_data_cam_port;
    uint16_t pixel_data_host_port;
    uint16_t commands_cam_port;
    uint16_t commands_host_port;
    uint16_t factory_offset_correction;
    uint32_t exposure_ms;
    uint16_t exposure_delay_ms;
    uint16_t black_level;
    uint16_t gain;
    uint8_t gain_flag;
    uint8_t exposure_speed;
    uint8_t has_trigger;
    uint64_t serial_number;
    char manufacturer[4];
    char camera_family[4];
    char name[4];
    uint16_t image_sensor;
    uint8_t main_board_version;
    uint8_t power_board_version;
    uint8_t carrier_board_version;
    uint8_t mechanical_hw_version;
    uint8_t liquid_cooling;
} lunvex_camera_properties;

/** The whole writable properties image after its head word: the 64 bytes of
 *  lunvex_camera_properties followed by temperature limits and fault counters. */
typedef struct lunvex_eeprom_record {
    uint32_t local_mac_low;
    uint16_t local_mac_high;
    uint32_t local_ip;
    uint32_t host_ip;
    uint16_t pixel_data_cam_port;
    uint16_t pixel_data_host_port;
    uint16_t commands_cam_port;
    uint16_t commands_host_port;
    uint16_t factory_offset_correction;
    uint32_t exposure_ms;
    uint16_t exposure_delay_ms;
    uint16_t black_level;
    uint16_t gain;
    uint8_t gain_flag;
    uint8_t exposure_speed;
    uint8_t has_trigger;
    uint64_t serial_number;
    char manufacturer[4];
    char camera_family[4];
    char name[4];
    uint16_t image_sensor;
    uint8_t main_board_version;
    uint8_t power_board_version;
    uint8_t carrier_board_version;
    uint8_t mechanical_hw_version;
    uint8_t liquid_cooling;
    int8_t max_sensor_temperature;
    int8_t min_sensor_temperature;
    int8_t max_fpga_temperature;
    uint16_t fpga_overtemp_count;
    uint16_t cooling_enable_count;
    uint16_t cooling_disable_count;
    uint16_t voltage_fault_count;
    uint16_t fans_fault_count;
    uint16_t sfp_temperature_warning_count;
    uint16_t sfp_rx_power_high_count;
    uint16_t sfp_rx_power_low_count;
} lunvex_eeprom_record;

/** The camera's exposure configuration as lunvex_camera_get_exposure_config reads it. */
typedef struct lunvex_exposure_config {
    uint32_t exposure_ms;       /**< "Exposure Time (ms)" */
    uint16_t exposure_delay_ms; /**< "Exposure Delay (ms)" */
    uint16_t black_level;       /**< "Black Level", 0 to 4095 as the library sets it */
    uint16_t gain;              /**< "Gain": the register value, not tenths of a decibel */
    uint8_t gain_flag;          /**< "Gain Flag": 1 for a gain of 9.8 dB or more */
    uint8_t exposure_speed;     /**< "Exposure Mode": 0, 1 normal, 2 fast */
    uint8_t exposure_state;     /**< "Exposure State", as the camera reports it */
} lunvex_exposure_config;

/** Temperature and cooler power, as lunvex_camera_get_temp_power reads them. */
typedef struct lunvex_temp_power {
    float temperature; /**< degrees Celsius */
    float power;       /**< cooler power in percent */
} lunvex_temp_power;

/** The camera's twelve alarm flags, one byte each: 1 when the alarm is active. */
typedef struct lunvex_alarms {
    uint8_t image_capture_timeout;
    uint8_t image_send_timeout;
    uint8_t command_reply_timeout;
    uint8_t image_sensor_powerup_fault;
    uint8_t wrong_temperature_failure;
    uint8_t temperature_sensor_stuck;
    uint8_t pelt_fan_1_failure;
    uint8_t pelt_fan_2_failure;
    uint8_t FPGA_temperature_warning;
    uint8_t SFP_temperature_warning;
    uint8_t SFP_rx_power_high;
    uint8_t SFP_rx_power_low;
} lunvex_alarms;

/** One camera found by lunvex_get_cameras: the two texts that lunvex_camera_connect takes. */
typedef struct lunvex_camera_address {
    char camera_ip[16]; /**< the camera's IPv4 address, dotted, zero-terminated */
    char host_ip[16];   /**< the address of the host adapter that reaches it, likewise */
} lunvex_camera_address;

#pragma pack(pop)

/* Compile-time layout checks that hold in C99 and C++, in 32-bit and 64-bit builds. */
#define LUNVEX_LAYOUT_CHECK(name, cond) typedef char lunvex_layout_check_##name[(cond) ? 1 : -1]

LUNVEX_LAYOUT_CHECK(version_entry_size, sizeof(lunvex_version_entry) == 15);
LUNVEX_LAYOUT_CHECK(version_entry_extra, offsetof(lunvex_version_entry, extra) == 3);
LUNVEX_LAYOUT_CHECK(version_info_size, sizeof(lunvex_version_info) == 30);
LUNVEX_LAYOUT_CHECK(version_info_fw, offsetof(lunvex_version_info, firmware_version) == 15);
LUNVEX_LAYOUT_CHECK(frame_info_size, sizeof(lunvex_frame_info) == 12);
LUNVEX_LAYOUT_CHECK(frame_info_ts, offsetof(lunvex_frame_info, timestamp) == 4);
LUNVEX_LAYOUT_CHECK(props_size, sizeof(lunvex_camera_properties) == 64);
LUNVEX_LAYOUT_CHECK(props_mac_high, offsetof(lunvex_camera_properties, local_mac_high) == 4);
LUNVEX_LAYOUT_CHECK(props_local_ip, offsetof(lunvex_camera_properties, local_ip) == 6);
LUNVEX_LAYOUT_CHECK(props_host_ip, offsetof(lunvex_camera_properties, host_ip) == 10);
LUNVEX_LAYOUT_CHECK(props_pix_cam, offsetof(lunvex_camera_properties, pixel_data_cam_port) == 14);
LUNVEX_LAYOUT_CHECK(props_pix_host, offsetof(lunvex_camera_properties, pixel_data_host_port) == 16);
LUNVEX_LAYOUT_CHECK(props_cmd_cam, offsetof(lunvex_camera_properties, commands_cam_port) == 18);
LUNVEX_LAYOUT_CHECK(props_cmd_host, offsetof(lunvex_camera_properties, commands_host_port) == 20);
LUNVEX_LAYOUT_CHECK(props_foc, offsetof(lunvex_camera_properties, factory_offset_correction) == 22);
LUNVEX_LAYOUT_CHECK(props_exp, offsetof(lunvex_camera_properties, exposure_ms) == 24);
LUNVEX_LAYOUT_CHECK(props_delay, offsetof(lunvex_camera_properties, exposure_delay_ms) == 28);
LUNVEX_LAYOUT_CHECK(props_black, offsetof(lunvex_camera_properties, black_level) == 30);
LUNVEX_LAYOUT_CHECK(props_gain, offsetof(lunvex_camera_properties, gain) == 32);
LUNVEX_LAYOUT_CHECK(props_gain_flag, offsetof(lunvex_camera_properties, gain_flag) == 34);
LUNVEX_LAYOUT_CHECK(props_speed, offsetof(lunvex_camera_properties, exposure_speed) == 35);
LUNVEX_LAYOUT_CHECK(props_trigger, offsetof(lunvex_camera_properties, has_trigger) == 36);
LUNVEX_LAYOUT_CHECK(props_serial, offsetof(lunvex_camera_properties, serial_number) == 37);
LUNVEX_LAYOUT_CHECK(props_manuf, offsetof(lunvex_camera_properties, manufacturer) == 45);
LUNVEX_LAYOUT_CHECK(props_family, offsetof(lunvex_camera_properties, camera_family) == 49);
LUNVEX_LAYOUT_CHECK(props_name, offsetof(lunvex_camera_properties, name) == 53);
LUNVEX_LAYOUT_CHECK(props_sensor, offsetof(lunvex_camera_properties, image_sensor) == 57);
LUNVEX_LAYOUT_CHECK(props_main_board, offsetof(lunvex_camera_properties, main_board_version) == 59);
LUNVEX_LAYOUT_CHECK(props_power_board,
                    offsetof(lunvex_camera_properties, power_board_version) == 60);
LUNVEX_LAYOUT_CHECK(props_carrier, offsetof(lunvex_camera_properties, carrier_board_version) == 61);
LUNVEX_LAYOUT_CHECK(props_mech, offsetof(lunvex_camera_properties, mechanical_hw_version) == 62);
LUNVEX_LAYOUT_CHECK(props_liquid, offsetof(lunvex_camera_properties, liquid_cooling) == 63);
LUNVEX_LAYOUT_CHECK(eeprom_size, sizeof(lunvex_eeprom_record) == 83);
LUNVEX_LAYOUT_CHECK(eeprom_liquid, offsetof(lunvex_eeprom_record, liquid_cooling) == 63);
LUNVEX_LAYOUT_CHECK(eeprom_max_sensor,
                    offsetof(lunvex_eeprom_record, max_sensor_temperature) == 64);
LUNVEX_LAYOUT_CHECK(eeprom_min_sensor,
                    offsetof(lunvex_eeprom_record, min_sensor_temperature) == 65);
LUNVEX_LAYOUT_CHECK(eeprom_max_fpga, offsetof(lunvex_eeprom_record, max_fpga_temperature) == 66);
LUNVEX_LAYOUT_CHECK(eeprom_overtemp, offsetof(lunvex_eeprom_record, fpga_overtemp_count) == 67);
LUNVEX_LAYOUT_CHECK(eeprom_cool_en, offsetof(lunvex_eeprom_record, cooling_enable_count) == 69);
LUNVEX_LAYOUT_CHECK(eeprom_cool_dis, offsetof(lunvex_eeprom_record, cooling_disable_count) == 71);
LUNVEX_LAYOUT_CHECK(eeprom_voltage, offsetof(lunvex_eeprom_record, voltage_fault_count) == 73);
LUNVEX_LAYOUT_CHECK(eeprom_fans, offsetof(lunvex_eeprom_record, fans_fault_count) == 75);
LUNVEX_LAYOUT_CHECK(eeprom_sfp_temp,
                    offsetof(lunvex_eeprom_record, sfp_temperature_warning_count) == 77);
LUNVEX_LAYOUT_CHECK(eeprom_rx_high, offsetof(lunvex_eeprom_record, sfp_rx_power_high_count) == 79);
LUNVEX_LAYOUT_CHECK(eeprom_rx_low, offsetof(lunvex_eeprom_record, sfp_rx_power_low_count) == 81);
LUNVEX_LAYOUT_CHECK(exposure_size, sizeof(lunvex_exposure_config) == 13);
LUNVEX_LAYOUT_CHECK(exposure_delay, offsetof(lunvex_exposure_config, exposure_delay_ms) == 4);
LUNVEX_LAYOUT_CHECK(exposure_black, offsetof(lunvex_exposure_config, black_level) == 6);
LUNVEX_LAYOUT_CHECK(exposure_gain, offsetof(lunvex_exposure_config, gain) == 8);
LUNVEX_LAYOUT_CHECK(exposure_gain_flag, offsetof(lunvex_exposure_config, gain_flag) == 10);
LUNVEX_LAYOUT_CHECK(exposure_speed, offsetof(lunvex_exposure_config, exposure_speed) == 11);
LUNVEX_LAYOUT_CHECK(exposure_state, offsetof(lunvex_exposure_config, exposure_state) == 12);
LUNVEX_LAYOUT_CHECK(temp_power_size, sizeof(lunvex_temp_power) == 8);
LUNVEX_LAYOUT_CHECK(temp_power_power, offsetof(lunvex_temp_power, power) == 4);
LUNVEX_LAYOUT_CHECK(alarms_size, sizeof(lunvex_alarms) == 12);
LUNVEX_LAYOUT_CHECK(alarms_fpga, offsetof(lunvex_alarms, FPGA_temperature_warning) == 8);
LUNVEX_LAYOUT_CHECK(alarms_rx_low, offsetof(lunvex_alarms, SFP_rx_power_low) == 11);
LUNVEX_LAYOUT_CHECK(camera_address_size, sizeof(lunvex_camera_address) == 32);
LUNVEX_LAYOUT_CHECK(camera_address_host, offsetof(lunvex_camera_address, host_ip) == 16);

/* ---------------------------------------------------------------------------------------------
 * Handle and version
 * ------------------------------------------------------------------------------------------- */

/** The camera handle: opaque, one per camera. */
typedef struct lunvex_camera lunvex_camera;

/*!
 * Allocates a handle that is not connected.
 * \return the handle, or NULL when memory is exhausted.
 * \context any thread.
 */
LUNVEX_API lunvex_camera *lunvex_camera_create(void);

/*!
 * Releases a handle. A NULL handle is ignored. A connected handle is first disconnected, so
 * that no library thread outlives it. Must not run while another thread is inside a call on
 * the same handle.
 */
LUNVEX_API void lunvex_camera_destroy(lunvex_camera *camera);

/*!
 * Writes the library's version text, LUNVEX_VERSION_STRING of the build it comes from (e.g.
 * "2.0.0"), into a caller buffer.
 * \param text [out] buffer of \p size bytes.
 * \param size size of the buffer.
 * \retval 0 the text and its terminator fit.
 * \retval LUNVEX_EINVAL \p text is NULL or \p size is 0; the buffer is untouched.
 * \retval LUNVEX_ENOSPC the buffer is too small: the text is cut to size - 1 characters and
 *         terminated.
 * \retval LUNVEX_EIO the text could not be formatted.
 */
LUNVEX_API int32_t lunvex_client_get_version(char *text, size_t size);

/* ---------------------------------------------------------------------------------------------
 * Connection
 * ------------------------------------------------------------------------------------------- */

/*!
 * Connects a handle to the camera at \p camera_ip through the local address \p host_ip (both
 * dotted IPv4 texts). Opens the command channel (host port 2139 to camera port 2140) and the
 * pixel channel (camera port 2137 to host port 2138), allocates the 16-slot frame ring
 * (1.95 GB, made resident during the connect), starts the handle's three threads, reads the
 * exposure configuration, stops any running exposure, pauses 5000 ms and records the camera in
 * the per-user setup file ($XDG_DATA_HOME or ~/.local/share, folder Lunvex,
 * lunvex_camera_setup.xml). A successful connect takes at least five seconds.
 * \retval 0 connected and recorded.
 * \retval LUNVEX_EINVAL an argument is NULL, an address text is not a dotted IPv4 address, the
 *         pixel socket cannot be bound, or a thread cannot be started.
 * \retval LUNVEX_EALREADY the handle is connected; the connection is left alone.
 * \retval LUNVEX_ENOMEM the frame ring cannot be allocated.
 * \retval -errno the command socket cannot be created or bound (e.g. -98 when another handle
 *         uses the same host address, -99 when no adapter holds it).
 * \retval other the codes of the exposure-configuration read, the stop command and the setup
 *         file update. After such a late failure the handle stays connected: end it with
 *         lunvex_camera_disconnect.
 * On the early failures nothing stays acquired and the handle is not connected.
 */
LUNVEX_API int32_t lunvex_camera_connect(lunvex_camera *camera, const char *camera_ip,
                                         const char *host_ip);

/*!
 * Stops the handle's threads and releases the sockets, events and frame ring. Frame addresses
 * obtained earlier become invalid.
 * \retval 0 disconnected.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 */
LUNVEX_API int32_t lunvex_camera_disconnect(lunvex_camera *camera);

/*!
 * Liveness test: true when the handle is connected and the camera answers both version
 * queries. A handle that is not connected gives false at once; a silent camera costs up to
 * 5000 ms per query.
 */
LUNVEX_API bool is_lunvex_camera_connected(lunvex_camera *camera);

/*!
 * Reads the FPGA version (command (0,0)) and the firmware version (command (0,1)).
 * \param info [out] written field by field: when the second query fails, fpga_version is
 *        already written and firmware_version is not.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p info is NULL.
 * \retval LUNVEX_EBADMSG a reply carries fewer than 15 bytes.
 * \retval other a transaction code (LUNVEX_ETIMEDOUT, LUNVEX_EIO, ...).
 */
LUNVEX_API int32_t lunvex_camera_get_firmware_version(lunvex_camera *camera,
                                                      lunvex_version_info *info);

/* ---------------------------------------------------------------------------------------------
 * Frames
 * ------------------------------------------------------------------------------------------- */

/*!
 * Waits for the next frame announcement: a complete frame (its slot and timestamp are written
 * to \p info) or a broken frame. The wait lasts at most exposure time + delay + 3000 ms, or,
 * after a timed exposure start, the time from that request to the start + 3000 ms. When both a
 * complete and a broken frame are pending, the complete frame is reported first. Frames that
 * completed while nobody waited collapse into one announcement of the newest.
 * \retval 0 \p info holds the newest complete frame.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p info is NULL.
 * \retval LUNVEX_ECANCELED a frame arrived incomplete.
 * \retval LUNVEX_ETIMEDOUT nothing arrived in time.
 * \retval LUNVEX_EIO the wait itself failed.
 * \context any thread; with several waiters each announcement wakes one of them.
 */
LUNVEX_API int32_t lunvex_camera_read_frame_ready_event(lunvex_camera *camera,
                                                        lunvex_frame_info *info);

/*!
 * Gives the address of a ring slot's frame buffer, to be read in place. Nothing is copied and
 * the slot is not checked for holding a complete frame. The content stays until the receiver
 * takes the slot again sixteen frames later, or until disconnect. The library owns the buffer.
 * \param info only its slot is read.
 * \param data [out] the buffer: LUNVEX_FRAME_PIXELS 16-bit pixels, row after row.
 * \param size [out] LUNVEX_FRAME_PIXELS, the number of pixels (not bytes).
 * \retval LUNVEX_EINVAL a NULL argument, a handle that is not connected, a slot outside 0-15.
 * \retval LUNVEX_ENOENT the slot has no buffer.
 */
LUNVEX_API int32_t lunvex_camera_get_frame_data(lunvex_camera *camera,
                                                const lunvex_frame_info *info, uint16_t **data,
                                                size_t *size);

/* ---------------------------------------------------------------------------------------------
 * Camera identity
 * ------------------------------------------------------------------------------------------- */

/*!
 * Reads the camera's stored properties (command (8,1)); nothing is cached.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p properties is NULL.
 * \retval LUNVEX_EBADMSG the reply carries fewer than 68 bytes; the record is unchanged.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_get_properties(lunvex_camera *camera,
                                                lunvex_camera_properties *properties);

/* ---------------------------------------------------------------------------------------------
 * Exposure and sensor settings
 *
 * The camera holds one configuration (time, delay, black level, gain, speed); each setter reads
 * it whole (command (4,3)), replaces its own fields and writes it back (command (4,2)). The read
 * and the write are two transactions: serialise settings changes on one handle yourself, or a
 * concurrent setter may put back a value another one just changed.
 * ------------------------------------------------------------------------------------------- */

/*!
 * Reads the camera's exposure configuration; the handle's cache is not refreshed.
 * \param config [out] the camera's 13 bytes, unchanged; written on success only.
 * \retval 0 \p config is filled.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p config is NULL.
 * \retval LUNVEX_EBADMSG the reply carries fewer than 13 bytes.
 * \retval other a transaction code.
 * \context any thread.
 */
LUNVEX_API int32_t lunvex_camera_get_exposure_config(lunvex_camera *camera,
                                                     lunvex_exposure_config *config);

/*!
 * Sets the exposure speed, time and delay, keeping the camera's black level and gain. Times
 * are rounded to whole milliseconds, halfway cases away from zero. The delay is sent as the low
 * 16 bits of its millisecond count (65.536 s wraps to 0). Times whose millisecond count lies
 * outside the signed 32-bit range are sent as the nearest limit, NaN as 0; for speeds 1 and 2
 * the time is not checked, and a negative time is sent as its two's complement. On success the
 * handle remembers the time and delay for the frame wait.
 * \param exposure_speed 0, 1 (normal mode: one start per frame) or 2 (fast mode: frames until
 *        stopped).
 * \param exposure_seconds exposure time in seconds.
 * \param delay_seconds exposure delay in seconds.
 * \retval 0 the camera took the configuration.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p exposure_speed is above 2.
 * \retval LUNVEX_EREFUSED speed 0 with a time that is not at least 0.1 s; nothing is sent.
 * \retval LUNVEX_EBADMSG the configuration reply carries fewer than 13 bytes; nothing written.
 * \retval other a transaction code; the cached time and delay keep their old values.
 */
LUNVEX_API int32_t lunvex_camera_set_exposure(lunvex_camera *camera, uint32_t exposure_speed,
                                              double exposure_seconds, double delay_seconds);

/*!
 * Sets the gain, keeping every other setting of the camera. From 9.8 dB on the gain flag is set
 * and the register holds the part above 9.8 dB; the register is 4095 * (1 - 10^(-x/200)) for
 * x tenths of a decibel, rounded (100 gives flag 1 and register 93).
 * \param gain_tenths_db 0 to 360 (0 to 36.0 dB).
 * \retval 0 the camera took the configuration.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval LUNVEX_ERANGE \p gain_tenths_db is above 360; nothing is sent.
 * \retval LUNVEX_EBADMSG the configuration reply carries fewer than 13 bytes; nothing written.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_set_gain(lunvex_camera *camera, uint16_t gain_tenths_db);

/*!
 * Sets the black level, keeping every other setting of the camera.
 * \param black_level 0 to 4095.
 * \retval 0 the camera took the configuration.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval LUNVEX_ERANGE \p black_level is above 4095; nothing is sent.
 * \retval LUNVEX_EBADMSG the configuration reply carries fewer than 13 bytes; nothing written.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_set_offset(lunvex_camera *camera, uint16_t black_level);

/*!
 * Starts an exposure now (command (4,0)): one frame in normal mode, frame after frame in fast
 * mode. Afterwards the frame wait lasts exposure time + delay + 3000 ms again, also after an
 * earlier timed start.
 * \retval 0 the camera started.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_start_exposure(lunvex_camera *camera);

/*!
 * Stops the exposures (command (4,1)) and then pauses 5000 ms so that the camera settles; the
 * pause holds no lock, other calls on the handle may run meanwhile.
 * \retval 0 the camera stopped; the call took at least five seconds.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval other a transaction code, returned at once without the pause.
 */
LUNVEX_API int32_t lunvex_camera_stop_exposure(lunvex_camera *camera);

/*!
 * Arms the camera for one exposure on its next electrical trigger (command (4,5)) and then
 * pauses 1000 ms; the pause holds no lock.
 * \retval 0 armed; the call took at least one second.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval other a transaction code, returned at once without the pause.
 */
LUNVEX_API int32_t lunvex_camera_arm_single_electrical_trigger(lunvex_camera *camera);

/*!
 * Starts an exposure at a time of the host's clock (command (9,1)); the camera's clock follows
 * the host's through the handle's clock synchronisation. From then on, until the next
 * lunvex_camera_start_exposure, every frame wait lasts the time from this request to the start
 * + 3000 ms.
 * \param start_time_us microseconds since 1970-01-01 00:00:00 UTC; at least 5 s ahead.
 * \retval 0 the camera accepted the start time.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval LUNVEX_ERANGE \p start_time_us is negative or less than 5 s ahead; nothing is sent.
 * \retval other a transaction code; the frame wait's budget for timed starts already holds the
 *         new wait, but stays unused until a timed start succeeds.
 */
LUNVEX_API int32_t lunvex_camera_start_exposure_at_time_us(lunvex_camera *camera,
                                                           int64_t start_time_us);

/* ---------------------------------------------------------------------------------------------
 * Temperature, cooling and alarms
 * ------------------------------------------------------------------------------------------- */

/*!
 * Reads the temperature and the cooler power (command (6,0)).
 * \param temp_power [out] written on success only.
 * \retval 0 \p temp_power is filled.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p temp_power is NULL.
 * \retval LUNVEX_EBADMSG the reply carries fewer than 8 bytes.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_get_temp_power(lunvex_camera *camera,
                                                lunvex_temp_power *temp_power);

/*!
 * Switches cooling on towards a set point (command (6,1)).
 * \param setpoint_celsius -20 to 20 degrees Celsius.
 * \param cooling_option 1 to 8, interpreted by the camera.
 * \retval 0 the camera took the request.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval LUNVEX_ERANGE the set point (judged first) or the option is out of range; nothing
 *         is sent.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_enable_cooling(lunvex_camera *camera, int16_t setpoint_celsius,
                                                uint16_t cooling_option);

/*!
 * Switches cooling off (command (6,2)).
 * \param cooling_option 1 to 8, interpreted by the camera.
 * \retval 0 the camera took the request.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval LUNVEX_ERANGE the option is out of range; nothing is sent.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_disable_cooling(lunvex_camera *camera, uint16_t cooling_option);

/*!
 * Reads the camera's alarm flags (command (7,0)).
 * \param alarms [out] all twelve bytes written (0 or 1) on success only.
 * \retval 0 \p alarms is filled.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p alarms is NULL.
 * \retval LUNVEX_EBADMSG the reply carries fewer than 4 bytes.
 * \retval other a transaction code.
 */
LUNVEX_API int32_t lunvex_camera_get_alarms(lunvex_camera *camera, lunvex_alarms *alarms);

/*!
 * Prints the active alarms of \p alarms to standard output, one line
 * "Camera <serial> alarm: <flag name>" per non-zero byte in byte order, or
 * "Camera <serial> OK. No active alarms." when none is set. The serial number is read from the
 * camera (lunvex_camera_get_properties); the alarms are not.
 * \param alarms [in] normally filled by lunvex_camera_get_alarms; only read.
 * \retval 0 printed.
 * \retval LUNVEX_EINVAL \p alarms is NULL: "Camera <serial>: alarms pointer is NULL" is
 *         printed. Also for a NULL or unconnected handle, which prints nothing.
 * \retval other the code of the properties read; nothing is printed.
 * \context any thread; lines of concurrent calls may interleave.
 */
LUNVEX_API int32_t lunvex_camera_print_alarms(lunvex_camera *camera, const lunvex_alarms *alarms);

/* ---------------------------------------------------------------------------------------------
 * Maintenance: firmware upgrade and EEPROM programming
 * ------------------------------------------------------------------------------------------- */

/*!
 * Loads a new firmware image into the camera: announces it (command (3,0), after a preparatory
 * command (3,1) whose result is not used), sends it in chunks of 300 bytes (command (3,3)),
 * each acknowledged through the update status (command (3,2), polled up to 5 times 20 ms apart,
 * up to 20 attempts per chunk), then polls the status every 5000 ms, at most 500 times, and
 * reboots the camera as lunvex_camera_reboot does once it reports done. The file is read one
 * chunk at a time. Takes minutes, up to about 42 minutes of polling.
 * Progress: each status reply is printed to standard output as
 * "\r[FW-UPDATE] enabled=%d done=%d error=%d, pkts=%u, erase=%3u%% write=%3u%% verify=%3u%%   "
 * and done as "\n[FW-UPD] done=1, rebooting...\n" to standard error. With the environment
 * variable LUNVEX_FWUPD_VERBOSE set, not empty and not "0" (read again at every line), the
 * chunk progress is printed to standard error too.
 * \param path the image file; any content, at most 19,660,500 bytes (65,535 chunks).
 * \retval 0 the camera reported done and the reboot was started (its own result is not used).
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, \p path is NULL or empty, or the
 *         file is empty; nothing is sent.
 * \retval LUNVEX_EOVERFLOW the file holds more than 65,535 chunks; nothing is sent.
 * \retval -errno the file cannot be opened, measured or read (e.g. -2 for a missing file).
 * \retval LUNVEX_EIO the file became shorter while it was sent, a chunk was not acknowledged
 *         after 20 attempts, or the camera reported an error (also together with done; then
 *         there is no reboot). The camera keeps what it received.
 * \retval LUNVEX_ETIMEDOUT the camera reported neither done nor an error within 500 polls.
 * \retval other the announcement's transaction code.
 * \context the caller's thread, for the whole upgrade; the handle must not be used otherwise
 *          meanwhile, since the final reboot disconnects and reconnects it.
 */
LUNVEX_API int32_t lunvex_camera_upgrade_firmware(lunvex_camera *camera, const char *path);

/*!
 * Writes a whole EEPROM record into the camera's stored properties (command (8,0)). The
 * request carries the leading guard word, the record's 83 bytes and the guard key.
 * \param record the 37 fields to store.
 * \param key must be LUNVEX_EEPROM_GUARD_KEY, so that a stray call cannot overwrite a
 *        camera's identity.
 * \retval 0 the camera took the record.
 * \retval LUNVEX_EINVAL the handle or \p record is NULL, \p key is 0, or the handle is not
 *         connected; nothing is sent.
 * \retval LUNVEX_EREFUSED \p key is not the guard key; nothing is sent.
 * \retval other a transaction code.
 * \context any thread.
 */
LUNVEX_API int32_t lunvex_camera_set_eeprom_data(lunvex_camera *camera,
                                                 const lunvex_eeprom_record *record, uint32_t key);

/*!
 * Fills an EEPROM record from an EEPROM description file, for lunvex_camera_set_eeprom_data.
 * Sends nothing. The file is an XML document whose root's child elements are named after the
 * record's fields and hold their values. A value's place is its position, not its name: the
 * values fill the record one after the other, each with its field's width, so the elements are
 * listed in the record's order; elements with other names are skipped. Numbers are decimal,
 * 0x... hexadecimal or 0... octal; unsigned ones beyond 32 bits give 4294967295 and a minus
 * sign negates them modulo 2^32; serial_number is 64-bit; the three temperature limits take
 * the low byte of a signed number. manufacturer, camera_family and name take the first four
 * bytes of their text, completed with zero bytes. The description must reach liquid_cooling;
 * the fields after it are 0 when it stops there. Values beyond the record's end are ignored.
 * The file is parsed without network access and without loading external entities or DTDs;
 * a description is a few kilobytes, and a file of more than 1 MiB is refused.
 * \param record [out] written on success only.
 * \param key must be LUNVEX_EEPROM_GUARD_KEY.
 * \retval 0 \p record is filled.
 * \retval LUNVEX_EINVAL \p path or \p record is NULL, \p key is 0, or the file is missing,
 *         unreadable, larger than 1 MiB or not well-formed XML (the XML library may print a
 *         diagnostic to standard error).
 * \retval LUNVEX_EREFUSED \p key is not the guard key; the file is not opened.
 * \retval LUNVEX_EBADMSG the description does not reach liquid_cooling.
 * \context any thread, also several at once.
 */
LUNVEX_API int32_t lunvex_camera_set_eeprom_data_file(const char *path,
                                                      lunvex_eeprom_record *record, uint32_t key);

/* ---------------------------------------------------------------------------------------------
 * Discovery and addressing
 * ------------------------------------------------------------------------------------------- */

/*!
 * Finds the cameras behind the host's adapters of at least 10 Gbit/s. Sends no broadcast: every
 * dynamic (learnt) entry of the host's IPv4 neighbour table on such an adapter is probed with a
 * complete connect and a version query on a temporary handle, from the adapter's first IPv4
 * address; the neighbours that answer are listed, in the table's order. Each camera listed costs
 * at least the 5000 ms of its connect (which also stops its exposure and records it in the setup
 * file); a neighbour that is not a camera costs a 5000 ms time-out. A camera already connected
 * through the same host address cannot be probed and is not listed.
 * \param cameras [out] a malloc-ed array that the caller releases with free(), or NULL when no
 *        camera answered.
 * \param count [out] the number of entries.
 * \retval 0 done, possibly with no camera (NULL array, count 0).
 * \retval LUNVEX_EINVAL \p cameras or \p count is NULL; nothing is written.
 * \retval LUNVEX_EIO the neighbour table cannot be read or is empty; count 0, array untouched.
 * \retval LUNVEX_ENOMEM no memory for the table or the array; count 0, array untouched.
 * \context any thread; blocks for the whole walk.
 */
LUNVEX_API int32_t lunvex_get_cameras(lunvex_camera_address **cameras, size_t *count);

/*!
 * Stores a new address of the camera (command (2,0)), effective from the camera's next start,
 * and rewrites the camera's setup-file entry. The running connection is untouched.
 * \param address four decimal numbers of at most 255 joined by single dots; white space may
 *        precede each number (not a dot); whatever follows the fourth number is ignored.
 * \retval 0 stored and recorded.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, \p address is NULL or not such a
 *         text (a sign or a number above 255 included); nothing is sent.
 * \retval other a transaction code, or a setup-file code (the camera has then stored it).
 */
LUNVEX_API int32_t lunvex_camera_set_camera_ip(lunvex_camera *camera, const char *address);

/*!
 * Stores the host address that the camera is to expect (command (2,1)), effective from its next
 * start, and rewrites the camera's setup-file entry. Same text rule and results as
 * lunvex_camera_set_camera_ip.
 */
LUNVEX_API int32_t lunvex_camera_set_expected_host_ip(lunvex_camera *camera, const char *address);

/*!
 * Restarts the camera (command (3,4)) and reconnects the same handle to the addresses the camera
 * has stored: reads the properties, sends the restart, pauses 5000 ms, disconnects, pauses
 * 5000 ms and connects. When the camera now expects another host address than the handle's, the
 * adapter holding the handle's address first gets the new one, with the old prefix length, as a
 * permanent address in place of the old one; its other addresses stay. That change needs
 * CAP_NET_ADMIN; without it the connect that follows fails (typically -99).
 * \retval 0 connected again.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected.
 * \retval LUNVEX_EREFUSED no memory for the adapter list.
 * \retval LUNVEX_ENOENT the adapter list cannot be read.
 * \retval LUNVEX_ESRCH no adapter holds the handle's address (one that is local only through a
 *         route holds none); the camera has restarted and the handle stays disconnected.
 * \retval other the code of the properties read, the restart request or the connect. After
 *         the disconnect every failure leaves the handle disconnected (or connected as a late
 *         connect failure leaves it).
 * \context must not run while another thread uses the handle.
 */
LUNVEX_API int32_t lunvex_camera_reboot(lunvex_camera *camera);

/*!
 * Stops any exposure (command (4,1)), pauses 5000 ms, stores the factory addresses (camera
 * 10.0.0.2, expected host 10.0.0.3) as the two setters do, and reboots as lunvex_camera_reboot
 * does, ending connected from 10.0.0.3.
 * \retval 0 connected to 10.0.0.2 from 10.0.0.3.
 * \retval other the code of the first step that fails; later steps are not run.
 * \context must not run while another thread uses the handle.
 */
LUNVEX_API int32_t lunvex_camera_factory_reset(lunvex_camera *camera);

#ifdef __cplusplus
}
#endif

#endif /* LUNVEX_CLIENT_H */
