/* Writes the camera's address and the host address it expects, and reboots the camera so that
 * they take effect. The addresses written are the ones connected with, so the camera's
 * addressing stays as it was. */
#include <stdint.h>
#include <stdio.h>

#include "LunvexClient.h"

int main(void) {
    int32_t status;

    printf("\nCamera network config example\n");

    /* A factory reset leaves every camera at this pair of addresses, so no discovery is
     * needed to find one that was just reset. */
    lunvex_camera *camera = lunvex_camera_create();
    if (camera == NULL) {
        printf("Failed to allocate camera object\n");
        return -1;
    }
    status = lunvex_camera_connect(camera, "10.0.0.2", "10.0.0.3");
    if (status != 0) {
        printf("Failed to connect to camera: %d\n", status);
        return status;
    }
    printf("Connected to camera at %s\n", "10.0.0.2");

    if (!is_lunvex_camera_connected(camera)) {
        printf("Socket is created sucessfully but the camera is not connected\n");
        return -1;
    }
    printf("Is camera connected? %s\n", "Yes");

    status = lunvex_camera_set_camera_ip(camera, "10.0.0.2");
    if (status != 0) {
        printf("Failed to set camera IP: %d\n", status);
        return status;
    }
    printf("Camera IP set to %s\n", "10.0.0.2");

    status = lunvex_camera_set_expected_host_ip(camera, "10.0.0.3");
    if (status != 0) {
        printf("Failed to set expected host IP: %d\n", status);
        return status;
    }
    printf("Expected host IP set to %s\n", "10.0.0.3");

    status = lunvex_camera_reboot(camera);
    if (status != 0) {
        printf("Failed to reboot camera after changing IP settings: %d\n", status);
        return status;
    }
    printf("Camera rebooted to apply new network settings\n");

    /* No wait of our own: the reboot returns only once the handle is connected again. */
    if (!is_lunvex_camera_connected(camera)) {
        printf("Socket is created sucessfully but the camera is not connected\n");
        return -1;
    }
    printf("Is camera connected? %s\n", "Yes");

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
