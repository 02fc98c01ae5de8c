// A C++ program against the installed library: the handle in an owner, the version that the
// program was compiled for against the one it runs with, a connect and a query.
#include <LunvexClient.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct CameraDeleter {
    void operator()(lunvex_camera* camera) const { lunvex_camera_destroy(camera); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer_cxx camera-ip host-ip\n");
        return 2;
    }
    char version[32];
    if (lunvex_client_get_version(version, sizeof version) != 0 ||
        std::strcmp(version, LUNVEX_VERSION_STRING) != 0) {
        std::fprintf(stderr, "compiled for %s, runs with %s\n", LUNVEX_VERSION_STRING, version);
        return 1;
    }
    std::unique_ptr<lunvex_camera, CameraDeleter> camera(lunvex_camera_create());
    int32_t status = lunvex_camera_connect(camera.get(), argv[1], argv[2]);
    lunvex_version_info info;
    if (status == 0) status = lunvex_camera_get_firmware_version(camera.get(), &info);
    if (status == 0) status = lunvex_camera_disconnect(camera.get());
    if (status != 0) {
        std::fprintf(stderr, "consumer_cxx: status %d\n", static_cast<int>(status));
        return 1;
    }
    std::printf("LunvexClient %s (major %d): camera firmware read, disconnected\n", version,
                LUNVEX_VERSION_MAJOR);
    return 0;
}
