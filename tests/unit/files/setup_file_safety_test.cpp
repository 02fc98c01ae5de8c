// The setup file under hostile conditions: a process killed at any moment of an update, a link
// swapped in while updates run, and hand-damaged documents that must not cost another camera
// its entry or grow with every update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "case_names.hpp"
#include "files/setup_file.hpp"
#include "protocol/setup_document.hpp"
#include "setup_file_helpers.hpp"
#include "test_net.hpp"

namespace {

namespace fs = std::filesystem;
using lunvex::record_in_setup_file;
using lunvex::test::file_bytes;
using lunvex::test::setup_camera;
using Clock = std::chrono::steady_clock;

// Update k of a run: one of three cameras, with an address that differs from every earlier
// update, so that each update changes the file.
lunvex_camera_properties update_number(uint32_t k) {
    return setup_camera(k % 3 + 1, 0x0A000000u + k);
}

// The document that update k makes of `document`, as the edit computes it.
std::string after_update(const std::string& document, uint32_t k) {
    const lunvex_camera_properties properties = update_number(k);
    std::string entry;
    std::string key;
    EXPECT_EQ(lunvex::protocol::format_setup_entry(properties, entry), 0);
    EXPECT_EQ(lunvex::protocol::format_setup_key(properties.serial_number, key), 0);
    const auto edit = lunvex::protocol::edit_setup_document(document, entry, key);
    EXPECT_EQ(edit.status, 0);
    return edit.document;
}

// Counts shared with a child: the update it is about to begin.
struct SharedProgress {
    std::atomic<uint32_t> started{0};
};

class SetupFileSafety : public testing::Test {
protected:
    void SetUp() override {
        void* shared = ::mmap(nullptr, sizeof(SharedProgress), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        progress_ = new (shared) SharedProgress;
    }
    void TearDown() override { ::munmap(progress_, sizeof(SharedProgress)); }

    // A child that runs updates first .. first + 9999 in turn until it is killed.
    pid_t start_updater(uint32_t first) {
        progress_->started.store(first);
        const pid_t child = ::fork();
        if (child == 0) {
            for (uint32_t k = first; k < first + 10000; ++k) {
                progress_->started.store(k);
                if (record_in_setup_file(update_number(k)) != 0) ::_exit(2);
            }
            ::_exit(0);
        }
        return child;
    }

    std::string file() const { return home_.setup_file(); }

    lunvex::test::ScopedDataHome home_;
    SharedProgress* progress_ = nullptr;
};

TEST_F(SetupFileSafety, KilledUpdateLeavesTheOldDocumentTheNewOneOrNone) {
    constexpr int kKills = 60;
    std::mt19937 random(20261230);
    std::optional<std::string> document;  // what the file holds between two children
    uint32_t next = 0;
    int landed_in_creation = 0;
    int landed_before = 0;
    int landed_after = 0;
    for (int round = 0; round < kKills; ++round) {
        // Every fourth child starts without a file (and every eighth without the folder), so
        // that kills also land while a new file is created.
        if (round % 4 == 0) {
            std::error_code ignored;
            fs::remove(file(), ignored);
            if (round % 8 == 0) fs::remove_all(home_.path() + "/Lunvex", ignored);
            document.reset();
        }
        const pid_t child = start_updater(next);
        ASSERT_GT(child, 0);
        // The kill comes at a random moment of the child's updates; this delay is the moment
        // chosen, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

        // Update `started` either took effect or did not; all before it did.
        const uint32_t started = progress_->started.load();
        std::optional<std::string> old_document = document;
        std::string base = document.value_or(std::string(lunvex::protocol::kNewSetupDocument));
        for (uint32_t k = next; k < started; ++k) {
            base = after_update(base, k);
            old_document = base;
        }
        const std::string new_document = after_update(base, started);
        const std::optional<std::string> found = file_bytes(file());
        const bool fresh_file = !document && started == next;
        if (fresh_file && found == std::string(lunvex::protocol::kNewSetupDocument)) {
            ++landed_in_creation;
        } else if (found == new_document) {
            ++landed_after;
        } else {
            ASSERT_EQ(found, old_document) << "round " << round << ", killed in update " << started;
            ++landed_before;
        }
        document = found;
        next = found == new_document ? started + 1 : started;
    }
    RecordProperty("kills_while_creating_the_file", landed_in_creation);
    RecordProperty("kills_leaving_the_old_document", landed_before);
    RecordProperty("kills_after_the_new_document", landed_after);
    // A killed update may leave its temporary file behind, but never in the file's place, and
    // the next update works as always.
    ASSERT_EQ(record_in_setup_file(update_number(next)), 0);
}

TEST_F(SetupFileSafety, LinkSwappedInDuringUpdatesNeverRedirectsAWrite) {
    const std::string outside = home_.path() + "/outside.xml";
    const std::string outside_content = std::string(lunvex::protocol::kNewSetupDocument);
    {
        std::FILE* out = std::fopen(outside.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(outside_content.data(), 1, outside_content.size(), out);
        std::fclose(out);
    }
    ASSERT_EQ(record_in_setup_file(update_number(0)), 0);  // makes the folder and the file

    std::atomic<bool> updating{true};
    std::thread swapper([&] {
        const std::string planted = home_.path() + "/Lunvex/planted";
        const auto until = Clock::now() + std::chrono::seconds(10);
        for (int k = 0; k < 100000 && updating.load() && Clock::now() < until; ++k) {
            std::error_code ignored;
            fs::remove(planted, ignored);
            fs::create_symlink(outside, planted, ignored);
            fs::rename(planted, file(), ignored);  // the setup file becomes a link, at once
        }
    });
    int updated = 0;
    for (uint32_t k = 1; k <= 300; ++k) {
        if (record_in_setup_file(update_number(k)) == 0) ++updated;
    }
    updating.store(false);
    swapper.join();

    EXPECT_EQ(file_bytes(outside), outside_content);
    EXPECT_GT(updated, 0);
    RecordProperty("updates_done", updated);
}

// Documents damaged by hand, and what updates of camera 1234 make of them.
struct DamagedCase {
    const char* name;
    std::string document;
    int32_t status;
    std::string settled;  // the document after two updates, when the status is 0
};

using lunvex::test::PrintTo;  // prints the case by its name

constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kCamera1234(lunvex::test::kCamera1234Entry);
const std::string kCamera9 = "<camera><serial_number>9</serial_number></camera>\n";

std::string doc(const std::string& body) {
    return std::string(kHead) + body;
}

const DamagedCase kDamagedCases[] = {
    // Each update used to keep the blanks before the tag and add its own four.
    {"RootOnOneLine", doc("<cameras></cameras>\n"), 0,
     doc("<cameras>" + kCamera1234 + "</cameras>\n")},
    {"CompactEntry",
     doc("<cameras><camera><serial_number>1234</serial_number></camera></cameras>\n"), 0,
     doc("<cameras>" + kCamera1234 + "</cameras>\n")},
    // The replace used to run on to the next camera's end tag and take its entry.
    {"EntryWithoutEndTagBeforeAnotherCamera",
     doc("<cameras>\n<camera><serial_number>1234</serial_number>\n" + kCamera9 + "</cameras>\n"),
     -22, ""},
    {"KeyOutsideEveryEntry",
     doc("<cameras>\n" + kCamera9 + "<serial_number>1234</serial_number>\n" + kCamera9 +
         "</cameras>\n"),
     -22, ""},
};

class DamagedSetupDocument : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedSetupDocument, UpdatesKeepOtherCamerasAndSettle) {
    const DamagedCase& c = GetParam();
    const lunvex_camera_properties camera = setup_camera(1234);
    std::string entry;
    std::string key;
    ASSERT_EQ(lunvex::protocol::format_setup_entry(camera, entry), 0);
    ASSERT_EQ(entry, kCamera1234);
    ASSERT_EQ(lunvex::protocol::format_setup_key(1234, key), 0);
    const auto first = lunvex::protocol::edit_setup_document(c.document, entry, key);
    ASSERT_EQ(first.status, c.status);
    if (c.status != 0) return;
    const auto second = lunvex::protocol::edit_setup_document(first.document, entry, key);
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(second.document, c.settled);
    const auto third = lunvex::protocol::edit_setup_document(second.document, entry, key);
    EXPECT_EQ(third.document, second.document);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSetupDocument, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
