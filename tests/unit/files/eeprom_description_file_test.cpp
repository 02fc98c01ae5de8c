// The EEPROM description reader on well-formed and hostile files, and the file export's results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LunvexClient.h"
#include "files/eeprom_description_reader.hpp"

namespace {

// Gives each test a folder of its own for the description files it writes, and removes it with its
// contents at the end of the test. The tests build XML from a table of keys and texts, change it,
// write it here and pass its path to the C export, which fills a packed record or returns a
// status. Most refusals are checked against a record filled with a marker pattern, so that a
// partial write shows. One test also calls the reader underneath, to see how far it writes into
// its buffer.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X in place, so the name must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/lunvex_eeprom_XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = path_ + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // file before the path is handed out. Writing the same name again replaces the old
        // content.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One element of the description: its tag and its content as text, before any conversion to a
// number.
struct Value {
    const char* key;
    const char* text;
};

// All 37 keys in the order of the image, with values that differ from field to field.
const std::vector<Value> kFullDescription = {
    {"local_mac_low", "0x33445566"},
    {"local_mac_high", "0x1122"},
    {"local_ip", "167772162"},
    {"host_ip", "0x0A000003"},
    {"pixel_data_cam_port", "2137"},
    {"pixel_data_host_port", "2138"},
    {"commands_cam_port", "2140"},
    {"commands_host_port", "2139"},
    {"factory_offset_correction", "0777"},
    {"exposure_ms", "100"},
    {"exposure_delay_ms", "25"},
    {"black_level", "300"},
    {"gain", "93"},
    {"gain_flag", "1"},
    {"exposure_speed", "2"},
    {"has_trigger", "1"},
    {"serial_number", "0x0000123456789ABC"},
    {"manufacturer", "LNVX"},
    {"camera_family", "SC61"},
    {"name", "Ab"},
    {"image_sensor", "4661"},
    {"main_board_version", "3"},
    {"power_board_version", "4"},
    {"carrier_board_version", "5"},
    {"mechanical_hw_version", "6"},
    {"liquid_cooling", "1"},
    {"max_sensor_temperature", "-20"},
    {"min_sensor_temperature", "-45"},
    {"max_fpga_temperature", "200"},
    {"fpga_overtemp_count", "7"},
    {"cooling_enable_count", "8"},
    {"cooling_disable_count", "9"},
    {"voltage_fault_count", "10"},
    {"fans_fault_count", "11"},
    {"sfp_temperature_warning_count", "12"},
    {"sfp_rx_power_high_count", "13"},
    {"sfp_rx_power_low_count", "65535"},
};

// Puts the values under one root in the order given; `extra` goes inside the root, ahead of the
// first value. Nothing is escaped, so texts with markup characters must be put in afterwards, as
// some tests do with replace.
std::string description(const std::vector<Value>& values, const std::string& extra = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eeprom>\n" + extra;
    for (const Value& v : values) {
        xml += "  <" + std::string(v.key) + ">" + v.text + "</" + v.key + ">\n";
    }
    return xml + "</eeprom>\n";
}

// The first n keys with their values; n may not exceed the size of the table.
std::vector<Value> first(size_t n) {
    return {kFullDescription.begin(), kFullDescription.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Calls the export with the right guard key, so that the outcome depends on the file alone.
int32_t read_file(const std::string& path, lunvex_eeprom_record& record) {
    return lunvex_camera_set_eeprom_data_file(path.c_str(), &record, LUNVEX_EEPROM_GUARD_KEY);
}

// Every byte is 0x5A and not 0, so that a reader which clears the record before it fails is caught
// as well.
lunvex_eeprom_record marked_record() {
    lunvex_eeprom_record record;
    std::memset(&record, 0x5A, sizeof record);
    return record;
}

// Compares all bytes with a fresh marked record, which finds a change in any field without naming
// them.
bool unchanged(const lunvex_eeprom_record& record) {
    const lunvex_eeprom_record marked = marked_record();
    return std::memcmp(&record, &marked, sizeof record) == 0;
}

TEST(EepromDescriptionFile, FullDescriptionFillsEveryField) {
    const TempFolder folder;
    lunvex_eeprom_record r = marked_record();
    ASSERT_EQ(read_file(folder.write("full.xml", description(kFullDescription)), r), 0);
    // The record is packed: its fields are compared as values (+), never bound to references.
    EXPECT_EQ(+r.local_mac_low, 0x33445566u);
    EXPECT_EQ(+r.local_mac_high, 0x1122);
    // The same kind of number may be written in decimal or hexadecimal: 167772162 is 10 * 2^24 +
    // 2, thus 0x0A000002.
    EXPECT_EQ(+r.local_ip, 0x0A000002u);
    EXPECT_EQ(+r.host_ip, 0x0A000003u);
    EXPECT_EQ(+r.pixel_data_cam_port, 2137);
    EXPECT_EQ(+r.pixel_data_host_port, 2138);
    EXPECT_EQ(+r.commands_cam_port, 2140);
    EXPECT_EQ(+r.commands_host_port, 2139);
    // A leading 0 means octal: 0777 is 7 * 64 + 7 * 8 + 7 = 511.
    EXPECT_EQ(+r.factory_offset_correction, 511);
    EXPECT_EQ(+r.exposure_ms, 100u);
    EXPECT_EQ(+r.exposure_delay_ms, 25);
    EXPECT_EQ(+r.black_level, 300);
    EXPECT_EQ(+r.gain, 93);
    EXPECT_EQ(+r.gain_flag, 1);
    EXPECT_EQ(+r.exposure_speed, 2);
    EXPECT_EQ(+r.has_trigger, 1);
    EXPECT_EQ(+r.serial_number, 0x123456789ABCu);
    EXPECT_EQ(std::memcmp(r.manufacturer, "LNVX", 4), 0);
    EXPECT_EQ(std::memcmp(r.camera_family, "SC61", 4), 0);
    // Text fields are four bytes filled up with zeros. A text of four characters, such as the
    // manufacturer's, leaves no room for a terminator.
    EXPECT_EQ(std::memcmp(r.name, "Ab\0\0", 4), 0);
    EXPECT_EQ(+r.image_sensor, 4661);
    EXPECT_EQ(+r.main_board_version, 3);
    EXPECT_EQ(+r.power_board_version, 4);
    EXPECT_EQ(+r.carrier_board_version, 5);
    EXPECT_EQ(+r.mechanical_hw_version, 6);
    EXPECT_EQ(+r.liquid_cooling, 1);
    EXPECT_EQ(+r.max_sensor_temperature, -20);
    EXPECT_EQ(+r.min_sensor_temperature, -45);
    // 200 is more than a signed byte can hold, so the test compares the bit pattern: 0xC8, which
    // reads as -56 when signed.
    EXPECT_EQ(static_cast<uint8_t>(r.max_fpga_temperature), 0xC8);
    EXPECT_EQ(+r.fpga_overtemp_count, 7);
    EXPECT_EQ(+r.cooling_enable_count, 8);
    EXPECT_EQ(+r.cooling_disable_count, 9);
    EXPECT_EQ(+r.voltage_fault_count, 10);
    EXPECT_EQ(+r.fans_fault_count, 11);
    EXPECT_EQ(+r.sfp_temperature_warning_count, 12);
    EXPECT_EQ(+r.sfp_rx_power_high_count, 13);
    EXPECT_EQ(+r.sfp_rx_power_low_count, 65535);
}

// Whether a description is long enough is decided by the bytes it fills, and 68 is the least
// accepted. The 25th key ends at byte 67 and the 26th, liquid_cooling, adds the one that is
// missing.
TEST(EepromDescriptionFile, MustReachLiquidCooling) {
    const TempFolder folder;
    lunvex_eeprom_record r = marked_record();
    // Up to mechanical_hw_version: 67 bytes filled.
    EXPECT_EQ(read_file(folder.write("67.xml", description(first(25))), r), LUNVEX_EBADMSG);
    EXPECT_TRUE(unchanged(r));
    // Up to liquid_cooling: 68 bytes; the limits and counters come out as 0.
    ASSERT_EQ(read_file(folder.write("68.xml", description(first(26))), r), 0);
    EXPECT_EQ(+r.liquid_cooling, 1);
    // The record held 0x5A in these bytes before the call, so a 0 shows that a successful read
    // also overwrites the fields the file does not give.
    EXPECT_EQ(+r.max_sensor_temperature, 0);
    EXPECT_EQ(+r.min_sensor_temperature, 0);
    EXPECT_EQ(+r.max_fpga_temperature, 0);
    EXPECT_EQ(+r.fpga_overtemp_count, 0);
    EXPECT_EQ(+r.sfp_rx_power_low_count, 0);
    // An empty root fills nothing but the head word.
    r = marked_record();
    EXPECT_EQ(read_file(folder.write("empty.xml", "<eeprom/>"), r), LUNVEX_EBADMSG);
    EXPECT_TRUE(unchanged(r));
}

// Known keys are stored one after another in the order they occur. A name decides whether an
// element counts, not which field it lands in.
TEST(EepromDescriptionFile, PositionNotNamePlacesValues) {
    const TempFolder folder;
    lunvex_eeprom_record plain{};
    ASSERT_EQ(read_file(folder.write("plain.xml", description(kFullDescription)), plain), 0);

    // Unknown names, comments, processing instructions, text and attributes change nothing.
    std::vector<Value> noisy = kFullDescription;
    noisy.insert(noisy.begin() + 3, {"not_a_key", "0xFFFFFFFF"});
    // This differs from a real key only in case and must be skipped. The index counts the element
    // inserted just before, so it comes right after host_ip; if it were stored, every later value
    // would move.
    noisy.insert(noisy.begin() + 5, {"Local_IP", "1"});
    std::string xml = description(noisy, "<!-- made by hand -->\n<?tool v1?>\nstray text\n");
    // The attribute holds 7 while the element's text stays 100; only the text may reach the
    // record.
    const std::string attributed = "<exposure_ms unit=\"ms\" value=\"7\">";
    xml.replace(xml.find("<exposure_ms>"), std::strlen("<exposure_ms>"), attributed);
    lunvex_eeprom_record with_noise{};
    ASSERT_EQ(read_file(folder.write("noisy.xml", xml), with_noise), 0);
    EXPECT_EQ(std::memcmp(&plain, &with_noise, sizeof plain), 0);

    // Swapped elements swap their values.
    std::vector<Value> swapped = kFullDescription;
    // Indexes 2 and 3 are local_ip and host_ip, which have the same width, so the fields after
    // them keep their places.
    std::swap(swapped[2], swapped[3]);
    lunvex_eeprom_record r{};
    ASSERT_EQ(read_file(folder.write("swapped.xml", description(swapped)), r), 0);
    EXPECT_EQ(+r.local_ip, 0x0A000003u);
    EXPECT_EQ(+r.host_ip, 0x0A000002u);

    // A key that occurs twice is stored twice: the second local_ip lands in host_ip.
    std::vector<Value> twice = first(3);
    twice.push_back({"local_ip", "0x0A0000FE"});
    // Index 4 is the key after host_ip, whose place the second local_ip has taken. Going on up to
    // liquid_cooling brings the file to the length the export accepts.
    twice.insert(twice.end(), kFullDescription.begin() + 4, kFullDescription.begin() + 26);
    ASSERT_EQ(read_file(folder.write("twice.xml", description(twice)), r), 0);
    EXPECT_EQ(+r.local_ip, 0x0A000002u);
    EXPECT_EQ(+r.host_ip, 0x0A0000FEu);
}

TEST(EepromDescriptionFile, TextContentIsTheElementsWholeText) {
    const TempFolder folder;
    std::string xml = description(kFullDescription);
    // Text is gathered through nested elements in document order, and the comment adds nothing: A,
    // B, C and D make ABCD.
    xml.replace(xml.find("<name>Ab</name>"), std::strlen("<name>Ab</name>"),
                "<name>A<b>B<i>C</i></b><!-- x -->D</name>");
    // Escapes and CDATA are resolved before the text is stored, so these give exactly the four
    // characters of the field.
    xml.replace(xml.find("<camera_family>SC61</camera_family>"),
                std::strlen("<camera_family>SC61</camera_family>"),
                "<camera_family>&lt;&amp;<![CDATA[>\"]]></camera_family>");
    // The pieces are joined before the number is read and the white space in front is skipped: 0x
    // and 64 make 0x64, which is 100.
    xml.replace(xml.find("<exposure_ms>100</exposure_ms>"),
                std::strlen("<exposure_ms>100</exposure_ms>"),
                "<exposure_ms>\n   0x<x/>64</exposure_ms>");
    lunvex_eeprom_record r{};
    ASSERT_EQ(read_file(folder.write("nested.xml", xml), r), 0);
    EXPECT_EQ(std::memcmp(r.name, "ABCD", 4), 0);
    EXPECT_EQ(std::memcmp(r.camera_family, "<&>\"", 4), 0);
    EXPECT_EQ(+r.exposure_ms, 100u);
}

TEST(EepromDescriptionFile, KeyIsCheckedBeforeTheFileIsOpened) {
    const TempFolder folder;
    const std::string good = folder.write("good.xml", description(kFullDescription));
    lunvex_eeprom_record r = marked_record();
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file(good.c_str(), &r, 0), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file(good.c_str(), &r, LUNVEX_EEPROM_GUARD_KEY + 1),
              LUNVEX_EREFUSED);
    // With the right key a missing file gives LUNVEX_EINVAL, so LUNVEX_EREFUSED here shows that
    // the key was judged first. Only the top bit differs, which a comparison of fewer than 32 bits
    // would miss.
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file("/nonexistent/x.xml", &r,
                                                 LUNVEX_EEPROM_GUARD_KEY ^ 0x80000000u),
              LUNVEX_EREFUSED);
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file(nullptr, &r, LUNVEX_EEPROM_GUARD_KEY),
              LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file(good.c_str(), nullptr, LUNVEX_EEPROM_GUARD_KEY),
              LUNVEX_EINVAL);
    // One record went through all the calls above, so this single check covers each of them.
    EXPECT_TRUE(unchanged(r));
}

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Files that a careless or hostile sender might hand over. Each gives a status, leaves the
// caller's record alone, and the reader writes nothing past the image.
TEST(EepromDescriptionFile, HostileFilesGiveAStatus) {
    const TempFolder folder;
    const std::string secret = folder.write("secret.txt", "LEAK");
    const std::string full = description(kFullDescription);
    // Entity a is ten characters and each later one repeats the one before it ten times, so i
    // would expand to 10^9 characters from a file of under a kilobyte.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
        "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
        "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
        "]><r><name>&i;</name></r>";
    // Computed from the index and not drawn at random, so a failure comes back with the same
    // bytes.
    std::string random_bytes(4096, '\0');
    for (size_t i = 0; i < random_bytes.size(); ++i) {
        random_bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    struct Case {
        const char* name;
        std::string content;
        int32_t expected;
    };
    // The nesting is 100000 levels deep, which could exhaust the stack of a reader that recurses.
    // The last case is well formed and accepted: its 500 values need at least 500 bytes while the
    // image has 87, so the surplus has to be dropped and not written.
    const Case cases[] = {
        {"not XML", "local_ip=10.0.0.2\n", LUNVEX_EINVAL},
        {"binary", random_bytes, LUNVEX_EINVAL},
        {"empty file", "", LUNVEX_EINVAL},
        {"not closed", description(kFullDescription).substr(0, 300), LUNVEX_EINVAL},
        {"not UTF-8", "<r><name>\xE9t\xE9</name></r>", LUNVEX_EINVAL},
        {"entity expansion", laughs, LUNVEX_EINVAL},
        {"deeply nested", "<r>" + repeated("<a>", 100000) + repeated("</a>", 100000) + "</r>",
         LUNVEX_EINVAL},
        {"one huge text", "<r><name>" + std::string(11u << 20, 'A') + "</name></r>", LUNVEX_EINVAL},
        {"many megabytes", "<r>" + repeated("<local_ip>1</local_ip>", 200000) + "</r>",
         LUNVEX_EINVAL},
        {"far too many values",
         "<r>" + repeated("<fpga_overtemp_count>1</fpga_overtemp_count>", 500) + "</r>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("hostile.xml", c.content);
        // The image takes the first 87 bytes; the 33 behind it keep 0xAA unless the reader runs
        // over its limit.
        std::array<uint8_t, 120> buffer{};
        buffer.fill(0xAA);
        // Called directly because the export returns a status and not the number of bytes filled.
        // The length 87 is the 68 bytes up to liquid_cooling, three temperatures of one byte and
        // eight counters of two.
        const int32_t filled = lunvex::read_eeprom_description(path.c_str(), buffer.data(), 87);
        EXPECT_LE(filled, 87);
        for (size_t i = 87; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << i;
        lunvex_eeprom_record r = marked_record();
        EXPECT_EQ(read_file(path, r), c.expected);
        // The accepted file overwrites the marked record, so only the refused ones can be held to
        // this.
        if (c.expected != 0) {
            EXPECT_TRUE(unchanged(r));
        }
    }
}

TEST(EepromDescriptionFile, ExternalThingsAreNeverFetched) {
    const TempFolder folder;
    // Four characters, just the size of the name field, so that fetched content would show there
    // in full.
    const std::string secret = folder.write("secret.txt", "LEAK");
    // An external entity in the name field and an internal one beside it.
    std::string xml = description(kFullDescription);
    xml.replace(xml.find("<eeprom>"), std::strlen("<eeprom>"),
                "<!DOCTYPE eeprom [<!ENTITY x SYSTEM \"file://" + secret +
                    "\"><!ENTITY y \"WXYZ\">]><eeprom>");
    xml.replace(xml.find("<name>Ab</name>"), std::strlen("<name>Ab</name>"), "<name>&x;</name>");
    xml.replace(xml.find("<manufacturer>LNVX</manufacturer>"),
                std::strlen("<manufacturer>LNVX</manufacturer>"),
                "<manufacturer>&y;</manufacturer>");
    lunvex_eeprom_record r{};
    ASSERT_EQ(read_file(folder.write("external.xml", xml), r), 0);
    // The reference to the external entity adds no text, which leaves the field at zeros, yet the
    // rest of the file is still read.
    EXPECT_EQ(std::memcmp(r.name, "\0\0\0\0", 4), 0);
    // The internal entity is expanded. Without this check, a reader that dropped all entities
    // would pass the one above for the wrong reason.
    EXPECT_EQ(std::memcmp(r.manufacturer, "WXYZ", 4), 0);

    // A DTD from elsewhere is not loaded either: the document parses on its own.
    std::string with_dtd = description(kFullDescription);
    with_dtd.replace(with_dtd.find("<eeprom>"), std::strlen("<eeprom>"),
                     "<!DOCTYPE eeprom SYSTEM \"http://127.0.0.1:9/eeprom.dtd\"><eeprom>");
    EXPECT_EQ(read_file(folder.write("dtd.xml", with_dtd), r), 0);
}

TEST(EepromDescriptionFile, PathIsAlwaysAPlainFile) {
    const TempFolder folder;
    lunvex_eeprom_record r = marked_record();
    EXPECT_EQ(read_file(folder.path() + "/missing.xml", r), LUNVEX_EINVAL);
    EXPECT_EQ(read_file(folder.path(), r), LUNVEX_EINVAL);  // a folder
    EXPECT_EQ(read_file("", r), LUNVEX_EINVAL);

    // "-" names a file here, never standard input: with a full description waiting on
    // standard input, it still reports the missing file.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const std::string full = description(kFullDescription);
    // Nothing reads the pipe yet, so the description must fit into its buffer or this write would
    // block; at a few kilobytes it does.
    ASSERT_EQ(write(pipe_fds[1], full.data(), full.size()), static_cast<ssize_t>(full.size()));
    // With the writing end closed, a reader that did turn to standard input would reach the end of
    // the data instead of waiting for ever.
    close(pipe_fds[1]);
    const int saved_stdin = dup(0);
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    const std::string previous = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is moved here so that "-" is looked up
    // in a folder without such a file, and is put back right after the call.
    std::filesystem::current_path(folder.path());
    const int32_t status = read_file("-", r);
    std::filesystem::current_path(previous);
    dup2(saved_stdin, 0);
    close(saved_stdin);
    // Checked only after the folder and standard input are restored, so the tests that follow find
    // them as they were.
    EXPECT_EQ(status, LUNVEX_EINVAL);

    // A gzip-compressed description is not expanded on the fly.
    const std::string plain = folder.write("plain.xml", description(kFullDescription));
    // ASSERT, because after a failed gzip an empty or missing file would give LUNVEX_EINVAL too
    // and the next check would prove nothing.
    ASSERT_EQ(std::system(("gzip -c " + plain + " > " + plain + ".gz").c_str()), 0);
    EXPECT_EQ(read_file(plain + ".gz", r), LUNVEX_EINVAL);
    EXPECT_TRUE(unchanged(r));
}

TEST(EepromDescriptionFile, SeveralThreadsReadAtOnce) {
    const TempFolder folder;
    const std::string path = folder.write("full.xml", description(kFullDescription));
    lunvex_eeprom_record expected{};
    // Read once before any thread starts, as the result the concurrent reads must reproduce byte
    // for byte.
    ASSERT_EQ(read_file(path, expected), 0);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after all threads have joined.
    std::array<int, 4> mismatches{};
    for (size_t t = 0; t < mismatches.size(); ++t) {
        // t is copied because the loop goes on changing it; the path, the expected record and the
        // counts are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                lunvex_eeprom_record r{};
                if (read_file(path, r) != 0 || std::memcmp(&r, &expected, sizeof r) != 0) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, (std::array<int, 4>{}));
}

}  // namespace
