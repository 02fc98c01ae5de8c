// The frame's FITS for a client, built the way `lunvex capture` builds its files: cfitsio writes
// the header (INDI's keywords and the camera's, from addFITSKeywords), and the pixels go
// through the library's one fused conversion (lunvex_fits_data) straight into the shared BLOB
// memory that indiserver hands on. INDI's own upload converts them through cfitsio's image
// writer, 14,400 pixels at a time into a memory file that grows as it goes, which costs a few
// hundred milliseconds a frame; the bytes are the same.
// What only INDI's upload does (compression, files on this machine, its fast exposures, its
// signal processing, a format other than FITS) still goes through it.
#include <cstring>
#include <mutex>

#include "fits_image.hpp"
#include "lunvex_ccd.hpp"
#include "sharedblob.h"

namespace lunvex::indi {

namespace {

// Shared BLOB memory, given back however the upload ends.
struct SharedBlob {
    explicit SharedBlob(size_t size) : bytes(IDSharedBlobAlloc(size)) {}
    ~SharedBlob() {
        if (bytes != nullptr) IDSharedBlobFree(bytes);
    }
    SharedBlob(const SharedBlob&) = delete;
    SharedBlob& operator=(const SharedBlob&) = delete;
    void* bytes;
};

}  // namespace

bool LunvexCcd::fast_upload_applies(INDI::CCDChip* chip) {
    return EncodeFormatSP[FORMAT_FITS].getState() == ISS_ON &&
           UploadS[CCD::UPLOAD_CLIENT].s == ISS_ON && !chip->isCompressed() &&
           FastExposureToggleS[INDI_ENABLED].s != ISS_ON && !HasDSP() && chip->getBPP() == 16 &&
           chip->getNAxis() == 2 && chip->getFrameBufferSize() > 0;
}

bool LunvexCcd::ExposureComplete(INDI::CCDChip* chip) {
    if (!fast_upload_applies(chip)) return INDI::CCD::ExposureComplete(chip);
    // What INDI's upload does first: the polling period back to normal, and the exposure's
    // figures where its keywords read them.
    setCurrentPollingPeriod(getPollingPeriod());
    exposureDuration = chip->getExposureDuration();
    std::strncpy(exposureStartTime, chip->getExposureStartTime(), MAXINDINAME - 1);
    exposureStartTime[MAXINDINAME - 1] = '\0';
    if (!send_fits(chip)) {
        chip->setExposureFailed();
        return false;
    }
    chip->setExposureComplete();
    UploadComplete(chip);
    return true;
}

bool LunvexCcd::send_fits(INDI::CCDChip* chip) {
    std::lock_guard<std::mutex> guard(ccdBufferLock);
    const long width = chip->getSubW() / chip->getBinX();
    const long height = chip->getSubH() / chip->getBinY();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count * 2 > static_cast<size_t>(chip->getFrameBufferSize())) {
        LOGF_ERROR("The frame of %ld x %ld pixels is larger than its buffer.", width, height);
        return false;
    }
    std::string header;
    const int status = fits::header_bytes(
        [&](fitsfile* file) {
            long axes[2] = {width, height};
            int created = 0;
            // USHORT_IMG is BITPIX 16 with BZERO 32768, as INDI's own upload writes it.
            if (fits_create_img(file, USHORT_IMG, 2, axes, &created) != 0) return created;
            *chip->fitsFilePointer() = file;
            addFITSKeywords(chip);
            *chip->fitsFilePointer() = nullptr;
            return 0;
        },
        header);
    if (status != 0) {
        LOGF_ERROR("FITS header not written: %s.", fits::status_text(status, 0).c_str());
        return false;
    }
    const size_t size = fits::image_bytes(header, count);
    SharedBlob blob(size);
    if (blob.bytes == nullptr) {
        LOGF_ERROR("No memory for the frame's FITS of %zu bytes.", size);
        return false;
    }
    fits::fill_image(static_cast<char*>(blob.bytes), header,
                     reinterpret_cast<const uint16_t*>(chip->getFrameBuffer()), count);
    return send_blob(blob.bytes, size);
}

bool LunvexCcd::send_blob(void* bytes, size_t size) {
    INDI::PropertyView<IBLOB>* image = getBLOB("CCD1").getBLOB();
    if (image == nullptr || image->nbp < 1) {
        LOG_ERROR("The image property CCD1 is not defined.");
        return false;
    }
    IBLOB& element = image->bp[0];
    element.blob = bytes;
    element.bloblen = static_cast<int>(size);
    element.size = static_cast<int>(size);
    std::strncpy(element.format, ".fits", MAXINDIBLOBFMT - 1);
    image->s = IPS_OK;
    // indiserver takes the shared memory's descriptor before this returns; the memory is ours
    // to give back after it.
    IDSetBLOB(image, nullptr);
    element.blob = nullptr;
    element.bloblen = 0;
    return true;
}

}  // namespace lunvex::indi
