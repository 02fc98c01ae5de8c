/* Uploads the firmware image Firmware_path.bit from the current folder and shows the versions
 * before and after. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "LunvexClient.h"

static void sleep_ms(long milliseconds) {
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

int main(void) {
    int32_t status;

    printf("\nFirmware update example...\n");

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

    lunvex_version_info versions;
    status = lunvex_camera_get_firmware_version(camera, &versions);
    if (status != 0) {
        return status;
    }
    printf("Camera Firmware Version before upgrade -> %u.%u.%u\n",
           (unsigned)versions.firmware_version.major, (unsigned)versions.firmware_version.minor,
           (unsigned)versions.firmware_version.patch);
    printf("Camera FPGA Version before upgrade -> %u.%u.%u\n",
           (unsigned)versions.fpga_version.major, (unsigned)versions.fpga_version.minor,
           (unsigned)versions.fpga_version.patch);

    status = lunvex_camera_upgrade_firmware(camera, "Firmware_path.bit");
    if (status != 0) {
        printf("Failed to upgrade firmware: %d\n", status);
        /* Keeps the message on screen when the program was started from a desktop. */
        getchar();
        return status;
    }
    printf("Firmware upgraded\n");
    sleep_ms(5000);

    status = lunvex_camera_get_firmware_version(camera, &versions);
    if (status != 0) {
        printf("Failed to get firmware version after upgrade: %d\n", status);
        return status;
    }
    printf("Camera Firmware Version after upgrade -> %u.%u.%u\n",
           (unsigned)versions.firmware_version.major, (unsigned)versions.firmware_version.minor,
           (unsigned)versions.firmware_version.patch);
    printf("Camera FPGA Version after upgrade -> %u.%u.%u\n", (unsigned)versions.fpga_version.major,
           (unsigned)versions.fpga_version.minor, (unsigned)versions.fpga_version.patch);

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
