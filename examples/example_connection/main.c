/* Tests the connection to a camera and shows the library's and the camera's versions. */
#include <stdint.h>
#include <stdio.h>

#include "LunvexClient.h"

/* Goes through the whole life of a handle: discover, create, connect, query, disconnect, destroy.
   Any failure on the way returns at once and skips the steps after it. */
int main(void) {
    lunvex_camera_address *cameras = NULL;
    size_t camera_count = 0;
    int32_t status;

    printf("Testing connection to camera...\n");

    /* Discovery takes its own time per pass (each candidate is probed with a full connect),
     * so asking again at once does not spin. */
    do {
        printf("Getting cameras on the network...\n");
        /* The same two variables are passed on each pass, and the loop is left with at least one
           entry, which cameras[0] below relies on. */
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

    /* A second test after a successful connect: the message separates an open socket from a camera
       that is really there. */
    if (!is_lunvex_camera_connected(camera)) {
        printf("Socket is created sucessfully but the camera is not connected\n");
        return -1;
    }
    printf("Is camera connected? %s\n", "Yes");

    printf("Getting DLL version and camera firmware version...\n");

    /* Room for nine characters and the terminator. The 10 passed below must change together with
       this size, as it tells the library how much it may write. */
    char version[10];
    /* Asks the library about itself and takes no handle, unlike the firmware query that follows. */
    status = lunvex_client_get_version(version, 10);
    if (status != 0) {
        printf("Failed to get dll version: %d\n", status);
        return status;
    }
    printf("DLL Version -> %s\n", version);

    lunvex_version_info versions;
    /* One call fills both the firmware and the FPGA version, so a single status check covers the
       two lines printed. */
    status = lunvex_camera_get_firmware_version(camera, &versions);
    if (status != 0) {
        printf("Failed to get firmware version: %d\n", status);
        return status;
    }
    printf("Camera Firmware Version -> %u.%u.%u\n", (unsigned)versions.firmware_version.major,
           (unsigned)versions.firmware_version.minor, (unsigned)versions.firmware_version.patch);
    printf("Camera FPGA Version -> %u.%u.%u\n", (unsigned)versions.fpga_version.major,
           (unsigned)versions.fpga_version.minor, (unsigned)versions.fpga_version.patch);

    printf("Attempting to disconnect from camera...\n");
    /* The connection is closed before the object is destroyed, while the handle is still valid and
       a failure can be reported. */
    status = lunvex_camera_disconnect(camera);
    if (status != 0) {
        printf("Failed to disconnect from camera: %d\n", status);
        return status;
    }
    printf("Disconnected from camera\n");
    /* The handle must not be used after this call. */
    lunvex_camera_destroy(camera);
    printf("Camera object destroyed\n");

    printf("Example completed successfully.\n");
    printf("Press Enter to exit...\n");
    getchar();
    return 1;
}
