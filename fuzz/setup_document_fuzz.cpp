// The setup-file edit fed any document: the camera's new entry is in the result, every other
// camera's entry survives byte for byte, repeated updates with the same properties settle on
// one document, and a comment, CDATA section, instruction or declaration put in front of the
// document (holding the key and the tags the edit looks for) changes nothing but itself.
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "protocol/setup_document.hpp"
#include "protocol/xml_sections.hpp"
#include "setup_file_helpers.hpp"

using namespace lunvex::protocol;

namespace {

constexpr std::string_view kTag = "<camera>";
constexpr std::string_view kEndTag = "</camera>";
constexpr std::string_view kDocumentEnd = "</cameras>";
constexpr std::string_view kKeyOpen = "<serial_number>";

// `Text` is a string_view, or an ElementTextSearch to count only the matches outside comments
// and the like.
template <typename Text>
size_t occurrences(const Text& text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool overlaps_a_section(const std::vector<XmlSection>& sections, size_t begin, size_t end) {
    for (const XmlSection& section : sections) {
        if (section.begin < end && begin < section.end) return true;
    }
    return false;
}

// The entries of other cameras: from a "<camera>" to the first "</camera>" after it, with no
// other "<camera>" between them and without the key. An entry after the document's end tag is
// outside the document, and an append drops it with the rest of that text. Entries that touch
// a comment or the like are left to the check with a section in front.
std::vector<std::string_view> other_entries(std::string_view body, std::string_view key) {
    const std::vector<XmlSection> sections = non_element_sections(body);
    std::vector<std::string_view> entries;
    for (size_t tag = body.find(kTag); tag != std::string_view::npos;
         tag = body.find(kTag, tag + 1)) {
        const size_t end = body.find(kEndTag, tag);
        if (end == std::string_view::npos) break;
        const std::string_view entry = body.substr(tag, end + kEndTag.size() - tag);
        if (entry.find(kTag, 1) != std::string_view::npos) continue;
        if (entry.find(key) != std::string_view::npos) continue;
        if (overlaps_a_section(sections, tag, tag + entry.size())) continue;
        entries.push_back(entry);
    }
    return entries;
}

// Text before the document that holds everything the edit searches for, on a line of its own
// so that the entry's line start stays where it was.
std::string section_in_front(uint8_t choice, std::string_view key) {
    static constexpr std::string_view kKinds[][2] = {{"<!-- ", " -->"},
                                                     {"<![CDATA[", "]]>"},
                                                     {"<?note ", "?>"},
                                                     {"<!DOCTYPE cameras [<!-- ", " -->]>"}};
    const auto& kind = kKinds[choice % std::size(kKinds)];
    return std::string(kind[0]) + "<camera>" + std::string(key) + "</camera></cameras>" +
           std::string(kind[1]) + "\n";
}

// The serial number of the document's first key, so that replacing is tried as often as
// appending.
uint64_t first_serial_in(std::string_view document) {
    const size_t open = document.find(kKeyOpen);
    uint64_t serial = 0;
    if (open == std::string_view::npos) return serial;
    for (size_t i = open + kKeyOpen.size(); i < document.size(); ++i) {
        const char c = document[i];
        if (c < '0' || c > '9') break;
        serial = serial * 10 + static_cast<uint64_t>(c - '0');
    }
    return serial;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const std::string_view document(reinterpret_cast<const char*>(data) + 9, size - 9);
    uint64_t serial = 0;
    std::memcpy(&serial, data + 1, sizeof serial);
    const lunvex_camera_properties properties =
        lunvex::test::setup_camera((data[0] & 1) != 0 ? first_serial_in(document) : serial);

    std::string entry;
    std::string key;
    FUZZ_CHECK(format_setup_entry(properties, entry) == 0);
    FUZZ_CHECK(format_setup_key(properties.serial_number, key) == 0);
    // A key or end tag inside a comment or the like does not count.
    const ElementTextSearch elements(document);
    const bool appending = elements.find(key) == std::string_view::npos;

    const SetupEdit edit = edit_setup_document(document, entry, key);
    FUZZ_CHECK(edit.status == 0 || edit.status == -22);
    const std::string front = section_in_front(static_cast<uint8_t>(data[0] >> 1), key);
    const SetupEdit behind = edit_setup_document(front + std::string(document), entry, key);
    FUZZ_CHECK(behind.status == edit.status);
    if (edit.status != 0) return 0;
    FUZZ_CHECK(behind.document == front + edit.document);
    FUZZ_CHECK(edit.document.find(entry) != std::string::npos);
    // An append drops the document's end tag and all after it (text outside the document).
    const std::string_view kept =
        appending ? document.substr(0, elements.find(kDocumentEnd)) : document;
    // The sections of what was kept are found once, not once for each entry.
    const ElementTextSearch kept_elements(kept);
    for (const std::string_view other : other_entries(kept, key)) {
        // A copy of it inside a comment of the replaced entry goes with that entry.
        FUZZ_CHECK(occurrences(std::string_view(edit.document), other) >=
                   occurrences(kept_elements, other));
    }
    // Once the entry has been replaced, updates with the same properties change nothing. (The
    // first replace after an append may still take the blanks that stood before the end tag.)
    const SetupEdit replaced = edit_setup_document(edit.document, entry, key);
    FUZZ_CHECK(replaced.status == 0);
    const SetupEdit again = edit_setup_document(replaced.document, entry, key);
    FUZZ_CHECK(again.status == 0 && again.document == replaced.document);
    return 0;
}
