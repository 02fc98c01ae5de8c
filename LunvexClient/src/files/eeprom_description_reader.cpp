#include "files/eeprom_description_reader.hpp"

#include <algorithm>
#include <climits>
#include <string_view>

#include "LunvexClient.h"
#include "files/xml_library.hpp"
#include "platform/file_read.hpp"
#include "protocol/eeprom_description.hpp"
#include "protocol/properties_image.hpp"

namespace lunvex {

namespace {

// A description is a few kilobytes; its document tree takes about ten times the file's size, so
// anything much larger is refused rather than allowed to exhaust the host's memory.
constexpr size_t kMaxDescriptionBytes = size_t{1} << 20;

// The parser's input: the opened file, cut off with a read error past the size limit.
struct BoundedInput {
    platform::InputFile& file;
    size_t total = 0;
};

int read_bounded(void* context, char* buffer, int length) {
    auto& input = *static_cast<BoundedInput*>(context);
    const int64_t n = input.file.read(buffer, static_cast<size_t>(length));
    if (n < 0) return -1;
    input.total += static_cast<size_t>(n);
    return input.total > kMaxDescriptionBytes ? -1 : static_cast<int>(n);
}

std::string_view view_of(const xmlChar* text) {
    return text == nullptr ? std::string_view{}
                           : std::string_view(reinterpret_cast<const char*>(text));
}

// The values are the direct element children of the root, in document order; everything else
// (text between them, comments, processing instructions, attributes) carries none.
void fill_from(const xmlDoc& document, protocol::eeprom::ImageCursor& cursor) {
    const xmlNode* root = xmlDocGetRootElement(&document);
    if (root == nullptr) return;
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const auto* key = protocol::eeprom::find_key(view_of(child->name));
        if (key == nullptr) continue;
        const xml::Text content(xmlNodeGetContent(child));
        cursor.store(*key, view_of(content.get()));
    }
}

}  // namespace

int32_t read_eeprom_description(const char* path, uint8_t* image, size_t capacity) {
    if (path == nullptr || image == nullptr || capacity < protocol::kHeadWordSize) {
        return LUNVEX_EINVAL;
    }
    // Opened and read here rather than by the XML library, so that the path is always a plain
    // file (never standard input "-", a URL, or a compressed file expanded on the fly) and its
    // size is bounded.
    platform::InputFile file;
    if (file.open(path) != 0) return LUNVEX_EINVAL;

    xml::ensure_initialised();
    BoundedInput input{file};
    const xml::Document document(
        xmlReadIO(read_bounded, nullptr, &input, path, nullptr, xml::kUntrustedInputOptions));
    if (document == nullptr) return LUNVEX_EINVAL;

    protocol::eeprom::ImageCursor cursor(image, std::min<size_t>(capacity, INT32_MAX));
    fill_from(*document, cursor);
    return static_cast<int32_t>(cursor.filled());
}

}  // namespace lunvex
