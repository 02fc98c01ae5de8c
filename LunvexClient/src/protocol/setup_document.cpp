#include "setup_document.hpp"

#include <array>
#include <cstdio>

#include "properties_image.hpp"
#include "xml_sections.hpp"

namespace lunvex::protocol {
namespace {

constexpr int32_t kInvalid = -22;
constexpr int32_t kOverflow = -132;

constexpr std::string_view kEntryTag = "<camera>";
constexpr std::string_view kEntryEndTag = "</camera>";
constexpr std::string_view kDocumentEndTag = "</cameras>";

// snprintf's result counts the characters it wanted to write; anything that did not fit with
// its terminator is refused rather than cut.
int32_t take_formatted(int wanted, const char* buffer, size_t capacity, std::string& out) {
    if (wanted < 0 || static_cast<size_t>(wanted) >= capacity) return kOverflow;
    out.assign(buffer, static_cast<size_t>(wanted));
    return 0;
}

// The old entry takes its indentation with it, so that the new entry's own stands alone. Other
// text before the tag on its line (the root's opening tag, another entry of a compact file)
// is not the entry's and stays; the blanks between that text and the tag go, or every update
// would add the new entry's indentation to them again.
size_t entry_start(std::string_view document, size_t tag) {
    const size_t newline = document.rfind('\n', tag);
    const size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view before = document.substr(line_start, tag - line_start);
    const size_t last_text = before.find_last_not_of(" \t");
    return last_text == std::string_view::npos ? line_start : line_start + last_text + 1;
}

SetupEdit replace_entry(std::string_view document, const ElementTextSearch& search,
                        std::string_view entry, size_t key_at) {
    // "<cameras>" never matches: its eighth character is 's', not '>'.
    const size_t tag = search.rfind(kEntryTag, key_at);
    if (tag == std::string_view::npos) return {kInvalid, {}};
    const size_t start = entry_start(document, tag);

    const size_t end_tag = search.find(kEntryEndTag, key_at);
    if (end_tag == std::string_view::npos) return {kInvalid, {}};
    // A key outside one whole entry (the tag before it already closed, or its own end tag
    // missing so that the next entry's would be taken) would take another camera's entry with
    // it; such a document is left as it is.
    if (search.find(kEntryEndTag, tag) < key_at || search.find(kEntryTag, key_at) < end_tag) {
        return {kInvalid, {}};
    }
    // A hand-edited entry may end in CR LF or blank lines; the new entry brings its own LF.
    size_t end = end_tag + kEntryEndTag.size();
    while (end < document.size() && (document[end] == '\r' || document[end] == '\n')) ++end;

    SetupEdit edit;
    edit.document.reserve(start + entry.size() + (document.size() - end));
    edit.document.append(document.substr(0, start));
    edit.document.append(entry);
    edit.document.append(document.substr(end));
    return edit;
}

SetupEdit append_entry(std::string_view document, const ElementTextSearch& search,
                       std::string_view entry) {
    const size_t end_tag = search.find(kDocumentEndTag);
    if (end_tag == std::string_view::npos) return {kInvalid, {}};
    SetupEdit edit;
    edit.document.reserve(end_tag + entry.size() + kDocumentEndTag.size() + 1);
    edit.document.append(document.substr(0, end_tag));
    edit.document.append(entry);
    edit.document.append(kDocumentEndTag);
    edit.document.push_back('\n');
    return edit;
}

}  // namespace

int32_t format_setup_entry(const lunvex_camera_properties& properties, std::string& entry) {
    const auto camera_ip = address_text(properties.local_ip);
    const auto host_ip = address_text(properties.host_ip);
    std::array<char, kSetupEntryCapacity> buffer{};
    const int wanted =
        std::snprintf(buffer.data(), buffer.size(),
                      "    <camera>\n"
                      "        <serial_number>%llu</serial_number>\n"
                      "        <camera_ip>%s</camera_ip>\n"
                      "        <host_ip>%s</host_ip>\n"
                      "        <pixel_data_cam_port>%u</pixel_data_cam_port>\n"
                      "        <pixel_data_host_port>%u</pixel_data_host_port>\n"
                      "        <commands_cam_port>%u</commands_cam_port>\n"
                      "        <commands_host_port>%u</commands_host_port>\n"
                      "    </camera>\n",
                      static_cast<unsigned long long>(properties.serial_number), camera_ip.data(),
                      host_ip.data(), static_cast<unsigned>(properties.pixel_data_cam_port),
                      static_cast<unsigned>(properties.pixel_data_host_port),
                      static_cast<unsigned>(properties.commands_cam_port),
                      static_cast<unsigned>(properties.commands_host_port));
    return take_formatted(wanted, buffer.data(), buffer.size(), entry);
}

int32_t format_setup_key(uint64_t serial_number, std::string& key) {
    std::array<char, kSetupKeyCapacity> buffer{};
    const int wanted =
        std::snprintf(buffer.data(), buffer.size(), "<serial_number>%llu</serial_number>",
                      static_cast<unsigned long long>(serial_number));
    return take_formatted(wanted, buffer.data(), buffer.size(), key);
}

SetupEdit edit_setup_document(std::string_view document, std::string_view entry,
                              std::string_view key) {
    // A user may comment an entry out, or quote one in a CDATA section; only the entries that
    // are elements count, or the edit would splice into the comment and refuse the document.
    const ElementTextSearch search(document);
    const size_t key_at = search.find(key);
    if (key_at == std::string_view::npos) return append_entry(document, search, entry);
    return replace_entry(document, search, entry, key_at);
}

}  // namespace lunvex::protocol
