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
#include <vector>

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

// The widths of the recognised direct children of the root, in order, as an independent walk
// of the same document finds them; empty when the document does not parse. One walk serves
// every capacity an input is read with.
std::vector<size_t> recognised_widths(const uint8_t* data, size_t size, bool& parsed) {
    std::vector<size_t> widths;
    xmlDoc* document = xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                     "description.xml", nullptr, XML_PARSE_NONET);
    parsed = document != nullptr;
    if (document == nullptr) return widths;
    const xmlNode* root = xmlDocGetRootElement(document);
    for (const xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const auto* key =
            lunvex::protocol::eeprom::find_key(reinterpret_cast<const char*>(child->name));
        if (key != nullptr) widths.push_back(key->width);
    }
    xmlFreeDoc(document);
    return widths;
}

// The filled length the walk predicts for an image of `capacity` bytes: values are taken in
// order while they fit; 0 when the document does not parse.
size_t predicted_fill(const std::vector<size_t>& widths, bool parsed, size_t capacity) {
    if (!parsed) return 0;
    size_t filled = lunvex::protocol::kHeadWordSize;
    for (const size_t width : widths) {
        if (width > capacity - filled) break;
        filled += width;
    }
    return filled;
}

void read_with_capacity(const std::string& path, size_t predicted, size_t capacity) {
    // Exactly `capacity` bytes, so that a write past the image is caught.
    const auto image = std::make_unique<uint8_t[]>(capacity);
    std::memset(image.get(), kUntouched, capacity);
    const int32_t filled = lunvex::read_eeprom_description(path.c_str(), image.get(), capacity);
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
    // Written over the last input and cut to this one's length: one system call fewer than
    // emptying the file first, and its pages stay.
    FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    FUZZ_CHECK(::ftruncate(fd, static_cast<off_t>(size)) == 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    bool parsed = false;
    const std::vector<size_t> widths = recognised_widths(data, size, parsed);
    const size_t full = lunvex::protocol::kPropertiesImageSize;
    read_with_capacity(path, predicted_fill(widths, parsed, full), full);
    // A smaller image, chosen by the input, shows that the cursor stops at any capacity.
    const size_t small = lunvex::protocol::kHeadWordSize + size % 84;
    read_with_capacity(path, predicted_fill(widths, parsed, small), small);
    return 0;
}
