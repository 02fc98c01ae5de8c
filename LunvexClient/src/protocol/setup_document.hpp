// The setup file's text: a new document, one camera's entry and its key, and the edit that
// puts an entry into a document (replacing the camera's old entry or appending a new one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LunvexClient.h"

namespace lunvex::protocol {

inline constexpr std::string_view kNewSetupDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cameras>\n</cameras>\n";

// Entries and keys are bounded like the fixed buffers other tools may read them into; a text
// must fit with a terminator.
inline constexpr size_t kSetupEntryCapacity = 2048;
inline constexpr size_t kSetupKeyCapacity = 128;

// The camera's entry (serial number, addresses, ports), or -132 when it would not fit.
int32_t format_setup_entry(const lunvex_camera_properties& properties, std::string& entry);

// "<serial_number>N</serial_number>", the text that identifies a camera's entry, or -132.
int32_t format_setup_key(uint64_t serial_number, std::string& key);

struct SetupEdit {
    int32_t status = 0;    // 0, or -22 when the document lacks the structure the edit needs
    std::string document;  // the new document when status is 0
};

// Replaces the entry that holds the first occurrence of `key` with `entry`, or, when the key
// does not occur, appends `entry` before the first "</cameras>" (dropping that tag and all
// that follows, which is written anew). Tags and keys inside comments, CDATA sections,
// processing instructions and declarations do not count; those bytes are kept as they are
// unless they lie inside the replaced entry or after the "</cameras>" of an append.
SetupEdit edit_setup_document(std::string_view document, std::string_view entry,
                              std::string_view key);

}  // namespace lunvex::protocol
