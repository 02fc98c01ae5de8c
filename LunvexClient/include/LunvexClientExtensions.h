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

#ifdef __cplusplus
}
#endif

#endif /* LUNVEX_CLIENT_EXTENSIONS_H */
