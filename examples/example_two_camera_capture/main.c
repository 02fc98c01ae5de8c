/* Captures 100 frames from each of two cameras at once, in normal mode, one worker thread per
 * camera; each worker uses only its own handle. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "LunvexClient.h"
#include "save_tiff_image.h"

/* Drives two cameras in parallel from one process. The main thread does the discovery, connects
   both handles and sets both exposures one after the other, then gives each worker a parameter
   block naming its handle, its label and its frame count. From then until both joins return, only
   the workers touch the cameras, and each keeps its frame description, pixel pointer and file name
   in its own locals, so they need no lock. Disconnecting and destroying wait until both workers
   are done. */
typedef struct camera_worker_params {
    lunvex_camera *camera_handle;
    const char *camera_name;
    int32_t frame_count;
} camera_worker_params;

static void sleep_ms(long milliseconds) {
    /* tv_nsec has to stay under 1000000000, hence the remainder: 200 ms gives 0 s and 200000000
       ns. */
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* Runs on its own thread and reads its parameters through the pointer without copying them, so the
   block must stay alive until the thread is joined. The result is a small integer carried in the
   returned pointer, not an address to follow. */
static void *camera_worker(void *argument) {
    const camera_worker_params *params = (const camera_worker_params *)argument;
    lunvex_frame_info frame_info;
    uint16_t *pixels = NULL;
    size_t frame_size = 0;
    char file_name[256];

    /* A failed frame only skips that frame: the other camera's worker must not be held up. */
    for (int32_t i = 0; i < params->frame_count; i++) {
        printf("[%s] Starting exposure %d\n", params->camera_name, i);
        int32_t status = lunvex_camera_start_exposure(params->camera_handle);
        if (status != 0) {
            printf("[%s] Failed to start exposure: %d\n", params->camera_name, status);
            /* A refused start moves on at once, while a failed event or fetch pauses 200 ms before
               the next start. */
            continue;
        }

        /* Fills frame_info, which the fetch below needs, so the two calls cannot change places. */
        status = lunvex_camera_read_frame_ready_event(params->camera_handle, &frame_info);
        if (status != 0) {
            printf("[%s] Failed waiting for frame ready: %d\n", params->camera_name, status);
            sleep_ms(200);
            continue;
        }
        printf("[%s] Frame ready\n", params->camera_name);

        status =
            lunvex_camera_get_frame_data(params->camera_handle, &frame_info, &pixels, &frame_size);
        if (status != 0) {
            printf("[%s] Failed to get frame data: %d\n", params->camera_name, status);
            sleep_ms(200);
            continue;
        }
        printf("[%s] Got frame data, size: %zu bytes\n", params->camera_name, frame_size);

        /* Both workers write to the same folder at the same time; the camera name in the file name
           keeps them off each other's files. */
        snprintf(file_name, sizeof file_name, "image_%d_%s.tiff", 1, params->camera_name);
        if (pixels == NULL) {
            return (void *)(intptr_t)-1;
        }
        /* Reads a whole frame of fixed size from pixels, whatever frame_size says. A failed save
           is only reported, and the loop carries on. */
        int saved = save_tiff_image(file_name, pixels);
        if (saved != 0) {
            printf("Test get frames in normal mode - Failed to save TIFF image: %d\n", saved);
        } else {
            printf("Test get frames in normal mode - TIFF image saved successfully\n");
        }
    }
    return (void *)(intptr_t)0;
}

int main(void) {
    lunvex_camera_address *cameras = NULL;
    size_t camera_count = 0;
    int32_t status;

    printf("\nCapture images with 2 cameras example\n");

    /* Discovery takes its own time per pass (each candidate is probed with a full connect),
     * so asking again at once does not spin. A pass that found one camera still hands over a
     * list; it is released before the next pass so that waiting does not leak. */
    do {
        printf("Waiting for 2 cameras to be detected...\n");
        /* On the first pass the pointer is still NULL, which free accepts. Clearing it afterwards
           keeps a released list from being mistaken for a new one by the loop's test. */
        free(cameras);
        cameras = NULL;
        status = lunvex_get_cameras(&cameras, &camera_count);
        if (status != 0) {
            printf("Failed to get cameras: %d\n", status);
            return status;
        }
        printf("Found %zu device(s)\n", camera_count);
    } while (cameras == NULL || camera_count < 2);

    /* At least two entries exist here, so indexes 0 and 1 are valid below. Further cameras are
       printed but not used. */
    for (int32_t i = 0; i < (int32_t)camera_count; i++) {
        printf("Found device - Camera IP: %s, Host IP: %s\n", cameras[i].camera_ip,
               cameras[i].host_ip);
    }

    lunvex_camera *camera1 = lunvex_camera_create();
    lunvex_camera *camera2 = lunvex_camera_create();
    if (camera1 == NULL || camera2 == NULL) {
        printf("Failed to allocate camera object\n");
        return -1;
    }
    printf("Camera objects created\n");

    status = lunvex_camera_connect(camera1, cameras[0].camera_ip, cameras[0].host_ip);
    if (status != 0) {
        printf("Failed to connect to camera 1: %d\n", status);
        return status;
    }
    printf("Connected to camera 1 at %s\n", cameras[0].camera_ip);

    status = lunvex_camera_connect(camera2, cameras[1].camera_ip, cameras[1].host_ip);
    if (status != 0) {
        printf("Failed to connect to camera 2: %d\n", status);
        return status;
    }
    printf("Connected to camera 2 at %s\n", cameras[1].camera_ip);

    /* Each handle gets its own exposure setting, and both are set before any worker exists, so no
       frame starts ahead of its setting. */
    status = lunvex_camera_set_exposure(camera1, 1, 0.1, 0.0);
    if (status != 0) {
        printf("Failed to set exposure: %d\n", status);
        return status;
    }
    printf("Exposure set to %f for camera 1 seconds in normal mode\n", 0.1);

    status = lunvex_camera_set_exposure(camera2, 1, 0.1, 0.0);
    if (status != 0) {
        printf("Failed to set exposure: %d\n", status);
        return status;
    }
    printf("Exposure set to %f for camera 2 seconds in normal mode\n", 0.1);

    /* These blocks live on this function's stack while the workers read them; the joins below keep
       them in scope long enough. */
    camera_worker_params params1 = {camera1, "Camera1", 100};
    camera_worker_params params2 = {camera2, "Camera2", 100};
    pthread_t thread1;
    pthread_t thread2;
    if (pthread_create(&thread1, NULL, camera_worker, &params1) != 0) {
        printf("Failed to create threads\n");
        return -1;
    }
    if (pthread_create(&thread2, NULL, camera_worker, &params2) != 0) {
        printf("Failed to create threads\n");
        return -1;
    }

    /* Both workers must have returned before the handles are disconnected. The order of the joins
       does not matter, since the second returns at once if its thread has already ended. The NULL
       arguments discard the workers' results. */
    pthread_join(thread1, NULL);
    pthread_join(thread2, NULL);
    printf("Both camera threads finished\n");

    status = lunvex_camera_disconnect(camera1);
    if (status != 0) {
        printf("Failed to disconnect from camera: %d\n", status);
        return status;
    }
    printf("Disconnected from camera1\n");

    status = lunvex_camera_disconnect(camera2);
    if (status != 0) {
        printf("Failed to disconnect from camera: %d\n", status);
        return status;
    }
    printf("Disconnected from camera2\n");

    lunvex_camera_destroy(camera1);
    lunvex_camera_destroy(camera2);
    printf("Camera objects destroyed\n");

    printf("Example completed successfully.\n");
    printf("Press Enter to exit...\n");
    getchar();
    return 1;
}
