/* The C baseline of the Python benchmark: connects, streams in fast mode and takes N frames
 * (1 ms exposures: as fast as the link carries them) through the frame wait and the frame read,
 * copying each out of its slot into one buffer, as a C acquisition loop does. Prints one JSON line:
 * frames per second over the loop, CPU milliseconds per frame of the loop's thread and of the whole
 * process, frames missed (slots skipped between two announcements) and broken. Usage:
 * bench_frame_loop camera-ip host-ip frames */
#include <LunvexClient.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double seconds(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s camera-ip host-ip frames\n", argv[0]);
        return 2;
    }
    const long frames = strtol(argv[3], NULL, 10);
    uint16_t *copy = malloc(LUNVEX_FRAME_BYTES);
    lunvex_camera *camera = lunvex_camera_create();
    int32_t status = copy && camera ? lunvex_camera_connect(camera, argv[1], argv[2]) : -12;
    if (status == 0) status = lunvex_camera_set_exposure(camera, 2, 0.001, 0.0);
    if (status == 0) status = lunvex_camera_start_exposure(camera);
    if (status != 0) {
        fprintf(stderr, "set-up failed: %d\n", (int)status);
        lunvex_camera_destroy(camera);
        return 1;
    }
    memset(copy, 0, LUNVEX_FRAME_BYTES); /* resident before the clock starts */
    long taken = 0, missed = 0, broken = 0;
    int last_slot = -1;
    double wall = 0, thread = 0, process = 0;
    while (taken <= frames && status == 0) {
        lunvex_frame_info info;
        status = lunvex_camera_read_frame_ready_event(camera, &info);
        if (status == LUNVEX_ECANCELED) {
            ++broken;
            status = 0;
            continue;
        }
        uint16_t *data = NULL;
        size_t size = 0;
        if (status == 0) status = lunvex_camera_get_frame_data(camera, &info, &data, &size);
        if (status != 0) break;
        memcpy(copy, data, size * sizeof *data);
        /* the clock starts at the first frame, as the Python loop's does */
        if (taken == 0) {
            wall = seconds(CLOCK_MONOTONIC);
            thread = seconds(CLOCK_THREAD_CPUTIME_ID);
            process = seconds(CLOCK_PROCESS_CPUTIME_ID);
        } else {
            missed += (info.slot - last_slot + LUNVEX_FRAME_SLOTS) % LUNVEX_FRAME_SLOTS - 1;
        }
        last_slot = info.slot;
        ++taken;
    }
    wall = seconds(CLOCK_MONOTONIC) - wall;
    thread = seconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    process = seconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    lunvex_camera_stop_exposure(camera);
    lunvex_camera_destroy(camera);
    free(copy);
    if (status != 0) {
        fprintf(stderr, "frame loop failed: %d\n", (int)status);
        return 1;
    }
    printf(
        "{\"fps\": %.3f, \"thread_ms\": %.3f, \"process_ms\": %.3f, \"missed\": %ld, "
        "\"broken\": %ld}\n",
        (double)frames / wall, thread * 1e3 / (double)frames, process * 1e3 / (double)frames,
        missed, broken);
    return 0;
}
