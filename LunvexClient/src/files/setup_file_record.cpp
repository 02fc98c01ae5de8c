// Writing a camera's entry into the setup file: locate and create the setup folder, read the
// document (creating a new one), edit it and replace the file whole.
#include <string>

#include "files/setup_file.hpp"
#include "platform/data_folder.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_read.hpp"
#include "platform/file_replace.hpp"
#include "platform/folder.hpp"
#include "platform/thread_safety.hpp"
#include "protocol/setup_document.hpp"

namespace lunvex {
namespace {

constexpr const char* kSetupFileName = "lunvex_camera_setup.xml";
// Serialises the read-modify-write with other processes using the library; threads of this
// process are already serialised by setup_file_lock before they reach it.
constexpr const char* kLockFileName = ".lunvex_camera_setup.lock";
// Paths are kept to what fits a 500-character buffer with its terminator, as other tools may
// expect.
constexpr size_t kPathCapacity = 500;

LUNVEX_CONSTINIT_MUTEX platform::Mutex setup_file_lock;

int32_t status_of(platform::ReplaceResult result) {
    switch (result) {
        case platform::ReplaceResult::replaced:
            return 0;
        case platform::ReplaceResult::cannot_create:
            return LUNVEX_EACCES;
        case platform::ReplaceResult::write_failed:
            return LUNVEX_EIO;
    }
    return LUNVEX_EIO;
}

// A missing file is first created holding an empty document and then read like any other, so
// that a failed creation (-13) and a failed re-read (-5) stay apart.
int32_t load_document(const platform::Folder& folder, std::string& document)
    LUNVEX_REQUIRES(setup_file_lock) {
    platform::FileRead read = platform::read_file(folder, kSetupFileName, document);
    if (read == platform::FileRead::missing) {
        const auto created =
            platform::replace_file(folder, kSetupFileName, protocol::kNewSetupDocument);
        if (created == platform::ReplaceResult::cannot_create) return LUNVEX_EACCES;
        read = platform::read_file(folder, kSetupFileName, document);
    }
    return read == platform::FileRead::done ? 0 : LUNVEX_EIO;
}

int32_t edit_file(const platform::Folder& folder, const lunvex_camera_properties& properties)
    LUNVEX_REQUIRES(setup_file_lock) {
    std::string document;
    if (const int32_t status = load_document(folder, document); status != 0) return status;
    std::string entry;
    std::string key;
    if (const int32_t status = protocol::format_setup_entry(properties, entry); status != 0) {
        return status;
    }
    if (const int32_t status = protocol::format_setup_key(properties.serial_number, key);
        status != 0) {
        return status;
    }
    const protocol::SetupEdit edit = protocol::edit_setup_document(document, entry, key);
    if (edit.status != 0) return edit.status;
    return status_of(platform::replace_file(folder, kSetupFileName, edit.document));
}

int32_t record_locked(const lunvex_camera_properties& properties) LUNVEX_EXCLUDES(setup_file_lock) {
    const platform::MutexLock guard(setup_file_lock);
    const auto data_folder = platform::user_data_folder();
    if (!data_folder) return LUNVEX_EIO;
    const std::string folder_path = platform::child_path(*data_folder, "Lunvex");
    if (folder_path.size() >= kPathCapacity) return LUNVEX_ENAMETOOLONG;
    // A fresh account may not have its data folder yet; those folders are private to the user.
    if (platform::create_folder_chain(*data_folder, 0700) != 0 ||
        platform::create_folder_chain(folder_path, 0777) != 0) {
        return LUNVEX_EACCES;
    }
    if (folder_path.size() + 1 + std::string_view(kSetupFileName).size() >= kPathCapacity) {
        return LUNVEX_ENAMETOOLONG;
    }
    // Every later step works relative to this one folder, so that a path swapped underneath
    // cannot move the reads and writes elsewhere.
    platform::Folder folder;
    if (platform::open_folder(folder_path, folder) != 0) return LUNVEX_EACCES;
    platform::FileLock held;
    if (platform::lock_file(folder, kLockFileName, held) != 0) return LUNVEX_EACCES;
    return edit_file(folder, properties);
}

}  // namespace

int32_t record_in_setup_file(const lunvex_camera_properties& properties) {
    return record_locked(properties);
}

}  // namespace lunvex
