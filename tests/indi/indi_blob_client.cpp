// A client on INDI's own client library, as KStars or a script would be one: connects to the
// server, asks the camera for one exposure, receives the FITS BLOB and checks it. Prints the
// header's keywords as "KEY=value" lines and then "pixels: frame N" when the image is exactly
// a frame the simulator sent; exits 0 only then.
// Usage: indi_blob_client PORT EXPOSURE_SECONDS [TIMEOUT_SECONDS]
#include <fitsio.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
        std::lock_guard<std::mutex> guard(lock_);
        blob_.assign(data, data + blob[0].getSize());
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool have_exposure_ = false;
    std::vector<char> blob_;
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
    if (argc < 3) {
        std::fputs("usage: indi_blob_client PORT EXPOSURE_SECONDS [TIMEOUT_SECONDS]\n", stderr);
        return 2;
    }
    const auto port = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const double exposure = std::strtod(argv[2], nullptr);
    const std::chrono::seconds timeout(argc > 3 ? std::strtol(argv[3], nullptr, 10) : 60);

    BlobClient client;
    client.setServer("127.0.0.1", port);
    client.watchDevice(kDevice);
    if (!client.connectServer()) {
        std::printf("cannot connect to the server on port %u\n", port);
        return 1;
    }
    client.setBLOBMode(B_ALSO, kDevice, "CCD1");
    if (!client.wait_for_camera(timeout)) {
        std::printf("the camera's exposure property never came\n");
        return 1;
    }
    client.sendNewNumber(kDevice, "CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", exposure);
    const bool received = client.wait_for_blob(timeout);
    client.disconnectServer();
    if (!received) {
        std::printf("no BLOB within %lld s\n", static_cast<long long>(timeout.count()));
        return 1;
    }
    auto blob = client.blob();
    void* memory = blob.data();
    size_t size = blob.size();
    fitsfile* fits = nullptr;
    int status = 0;
    fits_open_memfile(&fits, "frame.fits", READONLY, &memory, &size, 0, nullptr, &status);
    if (status != 0) {
        std::printf("the BLOB of %zu bytes is no FITS file (cfitsio status %d)\n", size, status);
        return 1;
    }
    print_keywords(fits);
    const bool exact = check_pixels(fits);
    fits_close_file(fits, &status);
    return exact ? 0 : 1;
}
