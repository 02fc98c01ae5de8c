/* Asks the camera to start each of ten exposures at a time of the host's clock, 10 s ahead,
 * and prints the camera's own timestamp of every frame next to the requested start. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "LunvexClient.h"

/* 100-ns ticks between 1601-01-01 and 1970-01-01, the epochs of the two clock conventions. */
#define TICKS_1601_TO_1970 116444736000000000ULL

/* The host's precise clock as 100-ns ticks since 1601-01-01 UTC, the count the camera's time
 * convention starts from. */
static uint64_t precise_ticks_since_1601(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (uint64_t)now.tv_sec * 10000000ULL + (uint64_t)now.tv_nsec / 100ULL + TICKS_1601_TO_1970;
}

int main(void) {
    lunvex_camera_address *cameras = NULL;
    size_t camera_count = 0;
    int32_t status;

    printf("\nImage capture at time example\n");

    /* Discovery takes its own time per pass (each candidate is probed with a full connect),
     * so asking again at once does not spin. */
    do {
        printf("Getting cameras on the network...\n");
        status = lunvex_get_cameras(&cameras, &camera_count);
        if (status != 0) {
            printf("Failed to get cameras: %d\n", status);
            return status;
        }
    } while (camera_count == 0);

    for (int32_t i = 0; i < (int32_t)camera_count; i++) {
        printf("Found device - Camera IP: %s, Host IP: %s\n", cameras[i].camera_ip,
               cameras[i].host_ip);
    }

    printf("Attempting to create a lunvex camera object...\n");
    lunvex_camera *camera = lunvex_camera_create();
    if (camera == NULL) {
        printf("Failed to allocate camera object\n");
        return -1;
    }
    printf("Camera object created\n");
    printf("Attempting to connect to camera at %s...\n", cameras[0].camera_ip);
    status = lunvex_camera_connect(camera, cameras[0].camera_ip, cameras[0].host_ip);
    if (status != 0) {
        printf("Failed to connect to camera: %d\n", status);
        return status;
    }
    printf("Connected to camera at %s\n", cameras[0].camera_ip);

    status = lunvex_camera_set_exposure(camera, 1, 0.1, 0.0);
    if (status != 0) {
        printf("Failed to set exposure: %d\n", status);
        return status;
    }
    printf("Exposure set to %f seconds in normal mode\n", 0.1);

    lunvex_frame_info frame_info;
    uint16_t *pixels = NULL;
    size_t frame_size = 0;

    for (int pass = 0; pass < 10; pass++) {
        /* Taken fresh each pass: the library refuses a start less than 5 s ahead of its own
         * clock reading, and 10 s leaves room for the time the request itself takes. */
        uint64_t start_time_us = (precise_ticks_since_1601() - TICKS_1601_TO_1970) / 10ULL;
        start_time_us += 10000000ULL;
        printf("Timestamp to camera:                   %llu\n", (unsigned long long)start_time_us);

        status = lunvex_camera_start_exposure_at_time_us(camera, (int64_t)start_time_us);
        if (status != 0) {
            printf("Failed to start exposure: %d\n", status);
            return status;
        }
        printf("Exposure started\n");

        memset(&frame_info, 0, sizeof frame_info);
        pixels = NULL;
        status = lunvex_camera_read_frame_ready_event(camera, &frame_info);
        if (status != 0) {
            printf("Failed to read frame ready event: %d\n", status);
        } else if (lunvex_camera_get_frame_data(camera, &frame_info, &pixels, &frame_size) != 0) {
            printf("Failed");
        }
        printf("Image captured. Timestamp from camera: %llu\n\n",
               (unsigned long long)frame_info.timestamp);
    }

    status = lunvex_camera_disconnect(camera);
    if (status != 0) {
        printf("Failed to disconnect from camera: %d\n", status);
        return status;
    }
    printf("Disconnected from camera\n");
    lunvex_camera_destroy(camera);
    printf("Camera object destroyed\n");

    printf("Example completed successfully.\n");
    printf("Press Enter to exit...\n");
    getchar();
    return 1;
}
