/* Cools the sensor towards 20 degrees C, reports temperature and cooler power until it is
 * close, then switches cooling off. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "LunvexClient.h"

/* Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
   ns. A signal can end the pause early, and the remainder is not slept. */
static void sleep_ms(long milliseconds) {
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* Needs a connected camera before cooling starts, then polls it in the same thread. Cooling is
   switched off only after the temperature has come close to the set point; a failed reading
   returns before that. */
int main(void) {
    lunvex_camera_address *cameras = NULL;
    size_t camera_count = 0;
    int32_t status;

    printf("\nTesting cooling...\n");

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

    /* Informative only: the first camera in the list is the one that gets cooled. */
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

    if (!is_lunvex_camera_connected(camera)) {
        printf("Socket is created sucessfully but the camera is not connected\n");
        return -1;
    }
    printf("Is camera connected? %s\n", "Yes");

    /* Not checked: a camera that refuses still reports its temperature, and the readings
     * below show where it goes. */
    lunvex_camera_enable_cooling(camera, 20, 3);

    lunvex_temp_power temp_power;
    /* This first reading gives the loop below a value to test. If the sensor is already close to
       20 degrees, the loop is skipped altogether. */
    status = lunvex_camera_get_temp_power(camera, &temp_power);
    if (status != 0) {
        printf("Failed to get temperature/power: %d\n", status);
        return status;
    }
    printf("Temperature: %.2f degrees, Power: %.2f %%\n", (double)temp_power.temperature,
           (double)temp_power.power);

    /* Both limits count as close: 20.5 and 19.5 end the loop, 20.6 and 19.4 go on. The sensor may
       approach from either side, so a cold one is waited for as well. There is no time limit. */
    while (temp_power.temperature > 20.5f || temp_power.temperature < 19.5f) {
        status = lunvex_camera_get_temp_power(camera, &temp_power);
        if (status != 0) {
            printf("Failed to get temperature/power: %d\n", status);
            return status;
        }
        printf("Temperature: %.2f degrees, Power: %.2f %%\n", (double)temp_power.temperature,
               (double)temp_power.power);
        /* Sets the pace at about two readings a second. It also runs after the reading that ends
           the loop. */
        sleep_ms(500);
    }
    printf("Temperature is close to setpoint (%d degrees C)\n", 20);

    /* Passes the same option, 3, as the call that enabled cooling. */
    status = lunvex_camera_disable_cooling(camera, 3);
    if (status != 0) {
        printf("Failed to disable cooling: %d\n", status);
        return status;
    }
    printf("Cooling disabled\n");

    /* Comes after cooling is off, since switching it off still needs the connection. */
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
