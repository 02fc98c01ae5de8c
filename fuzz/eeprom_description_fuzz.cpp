// The EEPROM description reader fed any document, through a file as the library reads it: it
// fills at most the image it is given (of any capacity from the head word to the 87 bytes of a
// properties image), writes nothing but the values' bytes, and fills exactly the widths of the
// recognised direct children of the root, in order, while they fit.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "files/eeprom_description_reader.hpp"
#include "fuzz_check.hpp"
#include "protocol/eeprom_description.hpp"
#include "protocol/properties_image.hpp"

namespace {

constexpr uint8_t kUntouched = 0xA5;

int description_file() {
    static const int fd = ::memfd_create("description", MFD_CLOEXEC);
    return fd;
}

void quiet(void*, const char*, ...) {}

// The filled length an independent walk of the same document predicts.
size_t predicted_fill(const uint8_t* data, size_t size, size_t capacity) {
    xmlDoc* document = xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                     "description.xml", nullptr, XML_PARSE_NONET);
    if (document == nullptr) return 0;
    size_t filled = lunvex::protocol::kHeadWordSize;
    const xmlNode* root = xmlDocGetRootElement(document);
    for (const xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const auto* key =
            lunvex::protocol::eeprom::find_key(reinterpret_cast<const char*>(child->name));
        if (key == nullptr) continue;
        if (key->width > capacity - filled) break;
        filled += key->width;
    }
    xmlFreeDoc(document);
    return filled;
}

void read_with_capacity(const std::string& path, const uint8_t* data, size_t size,
                        size_t capacity) {
    // Exactly `capacity` bytes, so that a write past the image is caught.
    const auto image = std::make_unique<uint8_t[]>(capacity);
    std::memset(image.get(), kUntouched, capacity);
    const int32_t filled = lunvex::read_eeprom_description(path.c_str(), image.get(), capacity);
    const size_t predicted = predicted_fill(data, size, capacity);
    if (filled < 0) {
        FUZZ_CHECK(filled == -22 && predicted == 0);
        for (size_t i = 0; i < capacity; ++i) FUZZ_CHECK(image[i] == kUntouched);
        return;
    }
    FUZZ_CHECK(static_cast<size_t>(filled) == predicted);
    FUZZ_CHECK(static_cast<size_t>(filled) <= capacity);
    for (size_t i = 0; i < lunvex::protocol::kHeadWordSize; ++i) FUZZ_CHECK(image[i] == kUntouched);
    for (size_t i = static_cast<size_t>(filled); i < capacity; ++i) {
        FUZZ_CHECK(image[i] == kUntouched);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = description_file();
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    read_with_capacity(path, data, size, lunvex::protocol::kPropertiesImageSize);
    // A smaller image, chosen by the input, shows that the cursor stops at any capacity.
    read_with_capacity(path, data, size, lunvex::protocol::kHeadWordSize + size % 84);
    return 0;
}
