/* Captures five frames in normal mode, one exposure start per frame, and saves each as a TIFF
 * file in the current folder. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "LunvexClient.h"
#include "save_tiff_image.h"

/* Takes one camera from discovery to saved images along a single straight path: it lists the
   cameras, connects to the first one, sets the exposure once and then repeats start, ready event,
   data fetch and save for each frame. The steps inside the loop must keep that order, because the
   ready event fills the frame description that the fetch is given. A failed call before the loop
   ends the program, while a failed start, event or fetch only costs that pass its image. */
static void sleep_ms(long milliseconds) {
    /* The split keeps the nanosecond part below one second, which nanosleep requires: 1500 ms
       becomes 1 s and 500000000 ns. */
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

int main(void) {
    lunvex_camera_address *cameras = NULL;
    size_t camera_count = 0;
    int32_t status;

    printf("\nCapture images example...\n");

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

    /* The loop above ends only with a nonzero count, so cameras[0] exists from here on. */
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
    char file_name[256];

    /* A failed pass uses up its number and is not retried: if pass 3 fails, this run writes no
       image_3.tiff and goes on to image_4.tiff. */
    for (int n = 1; n <= 5; n++) {
        status = lunvex_camera_start_exposure(camera);
        if (status != 0) {
            printf("Failed to start exposure: %d\n", status);
            continue;
        }
        printf("Exposure started\n");

        status = lunvex_camera_read_frame_ready_event(camera, &frame_info);
        if (status != 0) {
            printf("TFailed to check if frame is ready: %d\n", status);
            sleep_ms(200);
            continue;
        }
        printf("Frame is ready!\n");

        status = lunvex_camera_get_frame_data(camera, &frame_info, &pixels, &frame_size);
        if (status != 0) {
            printf("Failed to get frame data: %d\n", status);
            sleep_ms(200);
            continue;
        }
        printf("Frame data retrieved, size: %zu bytes\n", frame_size);

        snprintf(file_name, sizeof file_name, "image_%d.tiff", n);
        if (pixels == NULL) {
            return 0;
        }
        /* The writer gets no size and reads a fixed 9576 x 6380 pixels of 2 bytes, so the buffer
           must hold at least 122189760 bytes; frame_size is only printed. */
        int saved = save_tiff_image(file_name, pixels);
        if (saved != 0) {
            printf("Failed to save TIFF image: %d\n", saved);
        } else {
            printf("TIFF image saved successfully\n");
        }
    }

    /* Disconnecting needs the handle, so it comes before the destroy call. */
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
