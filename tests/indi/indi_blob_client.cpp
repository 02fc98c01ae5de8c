// A client on INDI's own client library, as KStars or a script would be one: connects to the
// server, asks the camera for one exposure, receives the FITS BLOB and checks it. Prints the
// header's keywords as "KEY=value" lines and then "pixels: frame N" when the image is exactly
// a frame the simulator sent; exits 0 only then. A tile-compressed FITS (.fits.fz) is read
// through its compressed image.
// Usage: indi_blob_client PORT EXPOSURE_SECONDS [TIMEOUT_SECONDS] [--unix SOCKET]
//        indi_blob_client --file PATH
// --unix connects to indiserver's local socket and asks for direct BLOB access: the frame
// must then arrive as memory shared with the server (no base64), or the client fails.
// --file checks a FITS file the driver wrote on this machine instead.
#include <fitsio.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "baseclient.h"
#include "basedevice.h"
#include "indipropertyblob.h"
#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/pixel_format.hpp"

namespace {

constexpr const char* kDevice = "Lunvex CCD";

class BlobClient : public INDI::BaseClient {
public:
    // Waits until the camera's exposure property is known; false on time-out.
    bool wait_for_camera(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, timeout, [this] { return have_exposure_; });
    }
    bool wait_for_blob(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, timeout, [this] { return !blob_.empty(); });
    }
    std::vector<char> blob() {
        std::lock_guard<std::mutex> guard(lock_);
        return blob_;
    }
    std::string format() {
        std::lock_guard<std::mutex> guard(lock_);
        return format_;
    }
    // The file the BLOB's bytes were mapped from: a shared memory file when the server handed
    // the frame over directly, empty when the client library decoded base64 into its heap.
    std::string mapping() {
        std::lock_guard<std::mutex> guard(lock_);
        return mapping_;
    }

protected:
    void newProperty(INDI::Property property) override {
        if (property.isNameMatch("CCD_EXPOSURE")) {
            std::lock_guard<std::mutex> guard(lock_);
            have_exposure_ = true;
            changed_.notify_all();
        }
    }
    void updateProperty(INDI::Property property) override {
        if (property.getType() != INDI_BLOB || !property.isNameMatch("CCD1")) return;
        INDI::PropertyBlob blob(property);
        const auto* data = static_cast<const char*>(blob[0].getBlob());
        std::string mapped = mapping_of(data);
        std::lock_guard<std::mutex> guard(lock_);
        // The length is the bytes sent; the size is the image's before any compression.
        blob_.assign(data, data + blob[0].getBlobLen());
        format_ = blob[0].getFormat();
        mapping_ = std::move(mapped);
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool have_exposure_ = false;
    std::vector<char> blob_;
    std::string format_;
    std::string mapping_;

    static std::string mapping_of(const void* address) {
        const auto where = reinterpret_cast<uintptr_t>(address);
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            const auto dash = range.find('-');
            const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
            const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (where >= begin && where < end) return path.rfind('[', 0) == 0 ? "" : path;
        }
        return "";
    }
};

void print_keywords(fitsfile* fits) {
    int count = 0;
    int status = 0;
    fits_get_hdrspace(fits, &count, nullptr, &status);
    for (int i = 1; i <= count && status == 0; ++i) {
        char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
        fits_read_keyn(fits, i, name, value, comment, &status);
        std::string text = value;
        // Strings come quoted and padded; the tests compare bare values.
        if (text.size() >= 2 && text.front() == '\'') {
            text = text.substr(1, text.rfind('\'') - 1);
            text.erase(text.find_last_not_of(' ') + 1);
        }
        if (name[0] != '\0' && std::strcmp(name, "COMMENT") != 0) {
            std::printf("%s=%s\n", name, text.c_str());
        }
    }
}

bool check_pixels(fitsfile* fits);

// A tile-compressed file keeps its image in the first extension; cfitsio reads it as an image.
bool open_image(fitsfile* fits) {
    int status = 0;
    int hdus = 0;
    fits_get_num_hdus(fits, &hdus, &status);
    if (hdus < 2) return true;
    fits_movabs_hdu(fits, 2, nullptr, &status);
    if (status != 0 || !fits_is_compressed_image(fits, &status)) {
        std::printf("the FITS file's extension is no compressed image (cfitsio status %d)\n",
                    status);
        return false;
    }
    std::printf("compressed: yes\n");
    return true;
}

// Prints the keywords and checks the pixels of a FITS file open in `fits`, then closes it.
bool check_fits(fitsfile* fits) {
    bool exact = open_image(fits);
    if (exact) {
        print_keywords(fits);
        exact = check_pixels(fits);
    }
    int status = 0;
    fits_close_file(fits, &status);
    return exact;
}

int check_file(const char* path) {
    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_diskfile(&fits, path, READONLY, &status);
    if (status != 0) {
        std::printf("%s is no FITS file (cfitsio status %d)\n", path, status);
        return 1;
    }
    return check_fits(fits) ? 0 : 1;
}

// The image as the library's frame bytes (16-bit little-endian) to compare with the
// simulator's own rendering.
bool check_pixels(fitsfile* fits) {
    using lunvex::protocol::kFrameBytes;
    int status = 0;
    long axes[2] = {0, 0};
    fits_get_img_size(fits, 2, axes, &status);
    if (status != 0 || axes[0] != lunvex::protocol::kFrameWidth ||
        axes[1] != lunvex::protocol::kFrameHeight) {
        std::printf("pixels: image is %ld x %ld\n", axes[0], axes[1]);
        return false;
    }
    std::vector<uint16_t> pixels(kFrameBytes / 2);
    int any_null = 0;
    fits_read_img(fits, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), nullptr, pixels.data(),
                  &any_null, &status);
    if (status != 0) {
        std::printf("pixels: unreadable (cfitsio status %d)\n", status);
        return false;
    }
    std::vector<uint8_t> bytes(kFrameBytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(pixels[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    }
    const auto number = lunvex::sim::stamped_frame_number(bytes.data());
    if (!number) {
        std::printf("pixels: no frame number stamped\n");
        return false;
    }
    if (const auto offset = lunvex::sim::first_mismatch(*number, bytes.data())) {
        std::printf("pixels: frame %llu differs at byte %zu\n",
                    static_cast<unsigned long long>(*number), *offset);
        return false;
    }
    std::printf("pixels: frame %llu\n", static_cast<unsigned long long>(*number));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--file") == 0) return check_file(argv[2]);
    if (argc < 3) {
        std::fputs(
            "usage: indi_blob_client PORT EXPOSURE_SECONDS [TIMEOUT_SECONDS] "
            "[--unix SOCKET] | --file PATH\n",
            stderr);
        return 2;
    }
    const auto port = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const double exposure = std::strtod(argv[2], nullptr);
    const std::chrono::seconds timeout(argc > 3 ? std::strtol(argv[3], nullptr, 10) : 60);
    const char* local_socket = argc > 5 && std::strcmp(argv[4], "--unix") == 0 ? argv[5] : nullptr;

    BlobClient client;
    // INDI's client library takes the host "localhost:PATH" as its unix socket PATH.
    client.setServer(
        local_socket ? (std::string("localhost:") + local_socket).c_str() : "127.0.0.1", port);
    client.watchDevice(kDevice);
    if (!client.connectServer()) {
        std::printf("cannot connect to the server on %s\n",
                    local_socket ? local_socket : std::to_string(port).c_str());
        return 1;
    }
    // 1.9.9 matches no BLOB when a device and property are named; this client takes one BLOB.
    if (local_socket) client.enableDirectBlobAccess();
    client.setBLOBMode(B_ALSO, kDevice, "CCD1");
    if (!client.wait_for_camera(timeout)) {
        std::printf("the camera's exposure property never came\n");
        return 1;
    }
    const auto asked = std::chrono::steady_clock::now();
    client.sendNewNumber(kDevice, "CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", exposure);
    const bool received = client.wait_for_blob(timeout);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - asked;
    client.disconnectServer();
    if (!received) {
        std::printf("no BLOB within %lld s\n", static_cast<long long>(timeout.count()));
        return 1;
    }
    auto blob = client.blob();
    const std::string mapping = client.mapping();
    std::printf("blob: %zu bytes, format %s, %s, %.3f s after the request\n", blob.size(),
                client.format().c_str(),
                mapping.empty() ? "decoded" : ("shared " + mapping).c_str(), took.count());
    if (local_socket && mapping.empty()) {
        std::printf("the frame came as base64, not through direct BLOB access\n");
        return 1;
    }
    void* memory = blob.data();
    size_t size = blob.size();
    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_memfile(&fits, "frame.fits", READONLY, &memory, &size, 0, nullptr, &status);
    if (status != 0) {
        std::printf("the BLOB of %zu bytes is no FITS file (cfitsio status %d)\n", size, status);
        return 1;
    }
    return check_fits(fits) ? 0 : 1;
}
