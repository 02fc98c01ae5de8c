/* Reads and changes the exposure settings, gain and black level, and shows the camera's alarms
 * and stored properties. */
#include <stdint.h>
#include <stdio.h>

#include "LunvexClient.h"

/* Fills a local copy and prints it. The status is returned so that main can stop with it, and
   nothing of config is read after a failure. */
static int32_t print_exposure_config(lunvex_camera *camera) {
    lunvex_exposure_config config;
    int32_t status = lunvex_camera_get_exposure_config(camera, &config);
    if (status != 0) {
        printf("Failed to get exposure config: %d\n", status);
        return status;
    }
    printf("Exposure Config:\n");
    /* The casts make each argument the unsigned int that %u expects, whatever width the field has. */
    printf("  -> Exposure Time (ms): %u\n", (unsigned)config.exposure_ms);
    printf("  -> Exposure Delay (ms): %u\n", (unsigned)config.exposure_delay_ms);
    printf("  -> Black Level: %u\n", (unsigned)config.black_level);
    printf("  -> Gain: %u\n", (unsigned)config.gain);
    printf("  -> Gain Flag: %u\n", (unsigned)config.gain_flag);
    printf("  -> Exposure Mode: %u\n", (unsigned)config.exposure_speed);
    printf("  -> Exposure State: %u\n", (unsigned)config.exposure_state);
    return 0;
}

/* Addresses are stored with the first octet in the most significant byte. */
static void print_ipv4(const char *label, uint32_t address) {
    /* Each shift brings one octet down to the low eight bits and the mask removes those above it:
       0x01020304 prints 1, 2, 3, 4. The top octet needs no mask, as the shift by 24 leaves nothing
       over it. */
    printf("  -> %s: %u.%u.%u.%u\n", label, (unsigned)(address >> 24),
           (unsigned)((address >> 16) & 255u), (unsigned)((address >> 8) & 255u),
           (unsigned)(address & 255u));
}

/* Works on a structure that has already been read and does not call the camera, so the values are
   those of the moment of that read. */
static void print_properties(const lunvex_camera_properties *p) {
    printf("Camera Properties:\n");
    /* The six octets are split between two fields, the first two in local_mac_high and the other
       four in local_mac_low. With 0x0011 and 0x22334455 the line reads 00:11:22:33:44:55. */
    printf("  -> Local MAC: %02x:%02x:%02x:%02x:%02x:%02x\n", (unsigned)(p->local_mac_high >> 8),
           (unsigned)(p->local_mac_high & 255u), (unsigned)(p->local_mac_low >> 24),
           (unsigned)((p->local_mac_low >> 16) & 255u), (unsigned)((p->local_mac_low >> 8) & 255u),
           (unsigned)(p->local_mac_low & 255u));
    print_ipv4("Local IP", p->local_ip);
    print_ipv4("Host IP", p->host_ip);
    printf("  -> Pixel Data Camera Port: %u\n", (unsigned)p->pixel_data_cam_port);
    printf("  -> Pixel Data Host Port: %u\n", (unsigned)p->pixel_data_host_port);
    printf("  -> Commands Camera Port: %u\n", (unsigned)p->commands_cam_port);
    printf("  -> Commands Host Port: %u\n", (unsigned)p->commands_host_port);
    printf("  -> Factory Offset Correction: %u\n", (unsigned)p->factory_offset_correction);
    printf("  -> Exposure Time (ms): %u\n", (unsigned)p->exposure_ms);
    printf("  -> Exposure Delay (ms): %u\n", (unsigned)p->exposure_delay_ms);
    printf("  -> Black Level: %u\n", (unsigned)p->black_level);
    printf("  -> Gain: %u\n", (unsigned)p->gain);
    printf("  -> Gain Flag: %u\n", (unsigned)p->gain_flag);
    printf("  -> Exposure Speed: %u\n", (unsigned)p->exposure_speed);
    printf("  -> Has Trigger: %s\n", p->has_trigger ? "Yes" : "No");
    /* The cast matches %llu on each platform, since a 64-bit integer type may be plain unsigned
       long on some. */
    printf("  -> Serial Number: %llu\n", (unsigned long long)p->serial_number);
    /* The texts are four raw bytes each, not terminated: never read past the field. */
    printf("  -> Manufacturer: %.4s\n", p->manufacturer);
    printf("  -> Camera Family: %.4s\n", p->camera_family);
    printf("  -> Name: %.4s\n", p->name);
    printf("  -> Image Sensor: %u\n", (unsigned)p->image_sensor);
    printf("  -> Main Board Version: %u\n", (unsigned)p->main_board_version);
    printf("  -> Power Board Version: %u\n", (unsigned)p->power_board_version);
    printf("  -> Carrier Board Version: %u\n", (unsigned)p->carrier_board_version);
    printf("  -> Mechanical HW Version: %u\n", (unsigned)p->mechanical_hw_version);
    printf("  -> Has Liquid Cooling: %s\n", p->liquid_cooling ? "Yes" : "No");
}

/* Prints the exposure settings, changes gain, black level and exposure, then prints them again for
   comparison. Each step needs the connected handle, and the first failure ends the program with
   the library's status. */
int main(void) {
    lunvex_camera_address *cameras = NULL;
    size_t camera_count = 0;
    int32_t status;

    printf("\nGet/Set camera properties example ...\n");

    /* Discovery takes its own time per pass (each candidate is probed with a full connect),
     * so asking again at once does not spin. */
    do {
        printf("Getting cameras on the network...\n");
        /* Finding no camera is not an error: status is 0 and the count stays 0, so the loop asks
           again until one appears. Only a failed call leaves early. */
        status = lunvex_get_cameras(&cameras, &camera_count);
        if (status != 0) {
            printf("Failed to get cameras: %d\n", status);
            return status;
        }
    } while (camera_count == 0);

    /* All cameras found are listed, but the rest of the program uses just the first. The loop
       above has made sure that cameras[0] exists. */
    for (int32_t i = 0; i < (int32_t)camera_count; i++) {
        printf("Found device - Camera IP: %s, Host IP: %s\n", cameras[i].camera_ip,
               cameras[i].host_ip);
    }

    printf("Attempting to create a lunvex camera object...\n");
    lunvex_camera *camera = lunvex_camera_create();
    /* Creating the object can fail only by returning NULL, as there is no status to print, hence
       the fixed -1. */
    if (camera == NULL) {
        printf("Failed to allocate camera object\n");
        return -1;
    }
    printf("Camera object created\n");
    printf("Attempting to connect to camera at %s...\n", cameras[0].camera_ip);
    /* Both addresses come from the same discovery entry, so the host address is the one found
       together with this camera. */
    status = lunvex_camera_connect(camera, cameras[0].camera_ip, cameras[0].host_ip);
    if (status != 0) {
        printf("Failed to connect to camera: %d\n", status);
        return status;
    }
    printf("Connected to camera at %s\n", cameras[0].camera_ip);

    status = print_exposure_config(camera);
    if (status != 0) {
        return status;
    }

    /* The gain is given in tenths of a dB, so 100 means 10.0 dB. */
    status = lunvex_camera_set_gain(camera, 100);
    if (status != 0) {
        printf("Failed to set gain: %d\n", status);
        return status;
    }
    printf("Gain set to 10.0 dB\n");

    /* The black level is passed as it is: here 100 means level 100, not 10.0 as with the gain. */
    status = lunvex_camera_set_offset(camera, 100);
    if (status != 0) {
        printf("Failed to set offset: %d\n", status);
        return status;
    }
    printf("Black level offset set to 100\n");

    /* Times are in seconds here, while the configuration reports milliseconds: 0.1 is shown as 100
       ms. The order is mode, exposure time, delay. */
    status = lunvex_camera_set_exposure(camera, 1, 0.1, 0.0);
    if (status != 0) {
        printf("Failed to set exposure: %d\n", status);
        return status;
    }
    printf("Exposure set to normal mode with 100 ms exposure time and 0 ms exposure delay\n");

    /* Asks the camera again instead of echoing the arguments, so the output shows what it now
       reports. */
    status = print_exposure_config(camera);
    if (status != 0) {
        return status;
    }

    printf("Getting camera alarms...\n");
    lunvex_alarms alarms;
    status = lunvex_camera_get_alarms(camera, &alarms);
    if (status != 0) {
        printf("Failed to get alarms: %d\n", status);
        return status;
    }
    /* Reached only after a successful read, so alarms has been filled. */
    lunvex_camera_print_alarms(camera, &alarms);

    printf("Getting camera properties...\n");
    lunvex_camera_properties properties;
    /* Read after the changes above, and printed only when the call has succeeded. */
    status = lunvex_camera_get_properties(camera, &properties);
    if (status != 0) {
        printf("Test network settings - Failed to get camera properties: %d\n", status);
        return status;
    }
    print_properties(&properties);

    /* The handle is left connected on purpose: the process's end releases it. */
    printf("Example completed successfully.\n");
    printf("Press Enter to exit...\n");
    /* Waits for a key so that the output stays visible when the console would close with the
       program. */
    getchar();
    return 1;
}
