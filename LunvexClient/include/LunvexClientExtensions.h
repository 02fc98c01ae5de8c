/*
 * LunvexClient extensions: additions to the interface of LunvexClient.h for tools built on the
 * library (the lunvex command-line tool, the Python package). They live in a symbol version of
 * their own, LUNVEX_EXT_1, beside the fixed exports of LUNVEX_2, whose behaviour they do not
 * change. Names and record layouts here are as stable as those of LunvexClient.h: a later
 * addition gets a new function and a new version, never a changed record.
 *
 * The conventions of LunvexClient.h hold: statuses are 0 or a negative code, arguments are
 * checked in the same order, no C++ exception leaves the library, outputs are written only on
 * success.
 */
#ifndef LUNVEX_CLIENT_EXTENSIONS_H
#define LUNVEX_CLIENT_EXTENSIONS_H

#include <math.h>

#include "LunvexClient.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Status texts
 * ------------------------------------------------------------------------------------------- */

/*!
 * The name of a status: "LUNVEX_OK", "LUNVEX_EINVAL", ... for the fixed codes; for the socket
 * and file errno values that reach callers negated (LunvexClient.h), the errno's name, e.g.
 * "EADDRINUSE" for -98.
 * \return a static text, or NULL for a status this library never returns by that number.
 * \context any thread.
 */
LUNVEX_API const char *lunvex_status_name(int32_t status);

/*!
 * A short English sentence for a status, without a final full stop, e.g. "invalid argument or
 * handle not connected" for LUNVEX_EINVAL.
 * \return a static text, never NULL: "unknown status" for a status without a name.
 * \context any thread.
 */
LUNVEX_API const char *lunvex_status_text(int32_t status);

/* ---------------------------------------------------------------------------------------------
 * Stream statistics
 * ------------------------------------------------------------------------------------------- */

#pragma pack(push, 1)

/** The pixel stream of one connection, counted since its connect. */
typedef struct lunvex_stream_statistics {
    uint64_t frames_completed;     /**< frames announced complete */
    uint64_t frames_broken;        /**< frames begun and given up (a datagram lost, short or out
                                        of order) */
    uint64_t datagrams_received;   /**< datagrams from the camera's address, good or not */
    uint64_t datagrams_missing;    /**< of the 14,916 datagrams of each broken frame, those that
                                        had not been placed when it was given up */
    uint64_t datagrams_foreign;    /**< datagrams from other senders, ignored */
    uint64_t datagrams_dropped;    /**< datagrams the kernel dropped for a full receive buffer;
                                        0 where the system does not report it */
    uint64_t receive_buffer_bytes; /**< the receive buffer the system granted the socket */
    uint64_t last_frame_timestamp; /**< the camera's timestamp of the newest complete frame,
                                        0 before the first */
} lunvex_stream_statistics;

/** What a ring slot holds, for checking that a frame read in place was not overwritten. */
typedef struct lunvex_slot_state {
    uint64_t sequence;  /**< odd while the receiver writes a frame into the slot; grows by 2
                             for every frame it begins there */
    uint64_t timestamp; /**< the camera's timestamp of the frame, when complete is 1 */
    uint8_t complete;   /**< 1: the slot holds that complete frame; 0: being written, broken
                             or never used */
} lunvex_slot_state;

#pragma pack(pop)

LUNVEX_LAYOUT_CHECK(stream_statistics_size, sizeof(lunvex_stream_statistics) == 64);
LUNVEX_LAYOUT_CHECK(stream_statistics_last,
                    offsetof(lunvex_stream_statistics, last_frame_timestamp) == 56);
LUNVEX_LAYOUT_CHECK(slot_state_size, sizeof(lunvex_slot_state) == 17);
LUNVEX_LAYOUT_CHECK(slot_state_complete, offsetof(lunvex_slot_state, complete) == 16);

/*!
 * Reads the stream's statistics. The receiver keeps them without a lock; reading does not
 * disturb it. The counters are read one by one while the stream runs, so two of them may be
 * a datagram apart; each on its own never goes back.
 * \param statistics [out] written on success only.
 * \retval 0 \p statistics is filled.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, or \p statistics is NULL.
 * \context any thread; sends nothing to the camera.
 */
LUNVEX_API int32_t lunvex_camera_get_stream_statistics(lunvex_camera *camera,
                                                       lunvex_stream_statistics *statistics);

/*!
 * Reads a ring slot's state as one consistent record. A frame announced by
 * lunvex_camera_read_frame_ready_event and read in place through lunvex_camera_get_frame_data
 * is intact when, read before the copy, the state is complete with the frame's timestamp and,
 * read again after it, the sequence is unchanged.
 * \param slot 0 to 15.
 * \param state [out] written on success only.
 * \retval 0 \p state is filled.
 * \retval LUNVEX_EINVAL the handle is NULL or not connected, \p state is NULL, or \p slot is
 *         outside 0 to 15.
 * \context any thread; sends nothing to the camera.
 */
LUNVEX_API int32_t lunvex_camera_get_slot_state(lunvex_camera *camera, int32_t slot,
                                                lunvex_slot_state *state);

/* ---------------------------------------------------------------------------------------------
 * FITS data (an addition of LUNVEX_EXT_1, for the writers of the tool and the Python package)
 * ------------------------------------------------------------------------------------------- */

/*!
 * Converts pixels as the ring holds them (unsigned 16-bit, host order) into the data of a FITS
 * image of BITPIX 16 with BZERO 32768: each x - 32768 as a big-endian signed integer, in one
 * vectorised pass. A writer converts a frame piece by piece into its write buffer and writes
 * the pieces after the header, the data padded with zeros to a whole 2880-byte block.
 * \param pixels \p count pixels; may be NULL when \p count is 0.
 * \param data [out] room for \p count pixels, not overlapping \p pixels (2-byte aligned).
 * \retval 0 \p data holds the converted pixels.
 * \retval LUNVEX_EINVAL \p pixels or \p data is NULL while \p count is not 0.
 * \context any thread; needs no handle and sends nothing.
 */
LUNVEX_API int32_t lunvex_fits_data(const uint16_t *pixels, uint16_t *data, size_t count);

/* ---------------------------------------------------------------------------------------------
 * The camera's numbers
 *
 * Defined here once for the library, the tools, the INDI driver and the simulator; the Python
 * package reads them from its generated lunvex/_constants.py (scripts/python_constants.py).
 * ------------------------------------------------------------------------------------------- */

/** Datagrams of one frame on the pixel channel, sent strictly in order. */
#define LUNVEX_FRAME_DATAGRAMS 14916u

/** The exposure speeds of lunvex_camera_set_exposure and lunvex_exposure_config. */
typedef enum lunvex_exposure_speed {
    LUNVEX_SPEED_0 = 0,      /**< the camera's third mode: exposures of at least 0.1 s */
    LUNVEX_SPEED_NORMAL = 1, /**< one frame for each start */
    LUNVEX_SPEED_FAST = 2    /**< frame after frame from one start until a stop */
} lunvex_exposure_speed;
/** The highest speed lunvex_camera_set_exposure takes. */
#define LUNVEX_EXPOSURE_SPEED_MAX 2

/** The camera's exposure step, in milliseconds. */
#define LUNVEX_EXPOSURE_STEP_MS 1u
/** The shortest exposure at speed 0, in milliseconds (the library refuses shorter ones). */
#define LUNVEX_SPEED0_SHORTEST_MS 100u
/** The longest exposure the tools take, in milliseconds: a day. Longer is no exposure anyone
    means (milliseconds given as seconds land beyond it); the camera's own field holds 24.8
    days. */
#define LUNVEX_EXPOSURE_LONGEST_MS 86400000u

/** The highest black level lunvex_camera_set_offset takes. */
#define LUNVEX_BLACK_LEVEL_MAX 4095u

/** The highest gain lunvex_camera_set_gain takes, in tenths of a decibel (36.0 dB). */
#define LUNVEX_GAIN_TENTHS_DB_MAX 360u
/** From this gain on (9.8 dB) the gain flag is set and the register holds the part above. */
#define LUNVEX_GAIN_FLAG_TENTHS_DB 98u
/** The register's scale: it holds LUNVEX_GAIN_REGISTER_FULL * (1 - 10^(-x/200)) for x tenths
    of a decibel. */
#define LUNVEX_GAIN_REGISTER_FULL 4095u
/** The largest register value the library writes; the camera acts on larger ones as on it. */
#define LUNVEX_GAIN_REGISTER_MAX 4030u

/*!
 * The gain that a register value and gain flag stand for, in tenths of a decibel, unrounded:
 * the inverse of the encoding of lunvex_camera_set_gain. A full register would be an infinite
 * gain; the largest value short of it stands for it (72.2 dB; 82.0 dB with the flag).
 * \context any thread; a header-only helper, no export.
 */
static inline double lunvex_gain_tenths_db(uint16_t gain_register, uint8_t gain_flag) {
    const double largest = LUNVEX_GAIN_REGISTER_FULL - 1.0;
    const double held = gain_register < largest ? (double)gain_register : largest;
    return -200.0 * log10(1.0 - held / LUNVEX_GAIN_REGISTER_FULL) +
           (gain_flag != 0 ? (double)LUNVEX_GAIN_FLAG_TENTHS_DB : 0.0);
}

#ifdef __cplusplus
}
#endif

#endif /* LUNVEX_CLIENT_EXTENSIONS_H */
