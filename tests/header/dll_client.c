/* A C program that links LunvexClient.dll through its import library alone, as a user's program
 * does: the DLL loads, and calls that need no camera cross the boundary with the statuses the
 * header promises. */
#include <stdio.h>
#include <string.h>

#include "LunvexClient.h"

static int failures = 0;

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char version[32];
    lunvex_camera *camera = NULL;
    expect(lunvex_client_get_version(version, sizeof version) == 0, "version status");
    expect(strcmp(version, LUNVEX_VERSION_STRING) == 0, "version text");
    expect(lunvex_client_get_version(NULL, 8) == LUNVEX_EINVAL, "version without a buffer");
    camera = lunvex_camera_create();
    expect(camera != NULL, "create");
    expect(!is_lunvex_camera_connected(camera), "a new handle is not connected");
    expect(lunvex_camera_disconnect(camera) == LUNVEX_EINVAL, "disconnect when not connected");
    expect(lunvex_camera_connect(camera, "camera", "127.0.0.1") == LUNVEX_EINVAL,
           "connect to a name that is not a dotted address");
    lunvex_camera_destroy(camera);
    lunvex_camera_destroy(NULL);
    if (failures == 0)
        printf("LunvexClient.dll %s loads and answers through its import library\n", version);
    return failures == 0 ? 0 : 1;
}
