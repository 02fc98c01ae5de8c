// The setup file's text and its edit, against documents written out byte for byte.
#include "protocol/setup_document.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "case_names.hpp"
#include "setup_file_helpers.hpp"

namespace {

using lunvex::protocol::edit_setup_document;
using lunvex::protocol::format_setup_entry;
using lunvex::protocol::format_setup_key;
using lunvex::test::setup_camera;

// The declaration line that doc() puts in front of a case's body. Cases that need a document
// without it, or with something else at the start, spell out their whole text instead.
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(SetupDocumentText, NewDocumentIsTheThreeLines) {
    EXPECT_EQ(lunvex::protocol::kNewSetupDocument,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cameras>\n</cameras>\n");
}

TEST(SetupDocumentText, EntryHoldsSerialAddressesAndPorts) {
    std::string entry;
    // The arguments are the serial number, the camera's address and the host's address, the
    // addresses as numbers with the first octet on top: 0x0A000002 is 10.0.0.2. The ports come
    // from the helper, and the expected text is shared with other users of that helper.
    ASSERT_EQ(format_setup_entry(setup_camera(1234, 0x0A000002, 0x0A000001), entry), 0);
    EXPECT_EQ(entry, lunvex::test::kCamera1234Entry);
}

TEST(SetupDocumentText, LargestValuesStillFit) {
    // The longest serial number has twenty digits and the longest address fifteen characters, so
    // these values stretch the entry the most. Port 0 is the opposite end and has to be written as
    // a digit, not left out.
    lunvex_camera_properties properties = setup_camera(UINT64_MAX, 0xFFFFFFFF, 0xC0A80A01);
    properties.pixel_data_cam_port = 65535;
    properties.commands_host_port = 0;
    std::string entry;
    ASSERT_EQ(format_setup_entry(properties, entry), 0);
    // Each search includes both tags and the line end, so a cut-off number or a missing line break
    // makes it fail.
    EXPECT_NE(entry.find("<serial_number>18446744073709551615</serial_number>\n"),
              std::string::npos);
    EXPECT_NE(entry.find("<camera_ip>255.255.255.255</camera_ip>\n"), std::string::npos);
    EXPECT_NE(entry.find("<host_ip>192.168.10.1</host_ip>\n"), std::string::npos);
    EXPECT_NE(entry.find("<pixel_data_cam_port>65535</pixel_data_cam_port>\n"), std::string::npos);
    EXPECT_NE(entry.find("<commands_host_port>0</commands_host_port>\n"), std::string::npos);

    std::string key;
    ASSERT_EQ(format_setup_key(UINT64_MAX, key), 0);
    EXPECT_EQ(key, "<serial_number>18446744073709551615</serial_number>");
    // The same string is passed again without being cleared, and the result is the new key alone:
    // the function replaces the content instead of appending to it.
    ASSERT_EQ(format_setup_key(0, key), 0);
    EXPECT_EQ(key, "<serial_number>0</serial_number>");
}

// The edit only looks at tags and the key, so a short entry keeps the documents readable.
constexpr std::string_view kKey = "<serial_number>7</serial_number>";
// The entry brings its own four-space indentation and its own line end. That is why the edit has
// to remove the indentation and line ends of the entry it replaces; otherwise every update would
// add blanks to the document.
constexpr std::string_view kNew =
    "    <camera>\n        <serial_number>7</serial_number>\n        "
    "<camera_ip>10.0.0.9</camera_ip>\n"
    "    </camera>\n";

// One document, the status its edit must return and the text that must come out. All cases are
// edited with the same kNew and kKey, so the document alone decides between appending, replacing
// and refusing.
struct EditCase {
    const char* name;
    std::string document;
    int32_t status;
    std::string expected;  // when status is 0
};

using lunvex::test::PrintTo;  // prints the case by its name

// Puts the declaration line in front of a body.
std::string doc(std::string_view body) {
    return std::string(kHead) + std::string(body);
}
// Gives the expected result as everything before the entry, the entry, and everything after it.
// Because the surrounding text is written out literally, a single changed byte outside the entry
// fails the case.
std::string with_new(std::string_view before, std::string_view after) {
    return doc(before) + std::string(kNew) + std::string(after);
}

// The first key found in real markup selects the entry to replace, from its opening tag to its
// closing tag. Blanks before it on its line and all line ends after it go too, but the next line's
// indentation stays. Without a key the entry goes in front of the root's closing tag, and text
// after that tag is dropped. Keys match literally, so 07, 77 and a 7 between blanks are other
// cameras. Status -22 refuses a document whose needed tags are missing. A replacement needs no
// root end tag: the last case succeeds although an unfinished comment hides it.
const EditCase kEditCases[] = {
    {"AppendToNewDocument", doc("<cameras>\n</cameras>\n"), 0,
     with_new("<cameras>\n", "</cameras>\n")},
    {"AppendAfterAnotherCamera",
     doc("<cameras>\n    <camera>\n        <serial_number>5</serial_number>\n    </camera>\n"
         "</cameras>\n"),
     0,
     with_new("<cameras>\n    <camera>\n        <serial_number>5</serial_number>\n    </camera>\n",
              "</cameras>\n")},
    {"AppendDropsTextAfterClosingTag", doc("<cameras>\n</cameras>\n<!-- edited by hand -->\n\n"), 0,
     with_new("<cameras>\n", "</cameras>\n")},
    {"AppendWithoutClosingTagIsRefused", doc("<cameras>\n"), -22, ""},
    {"AppendToEmptyDocumentIsRefused", "", -22, ""},
    {"ReplaceInTheMiddle",
     doc("<cameras>\n"
         "    <camera>\n        <serial_number>5</serial_number>\n    </camera>\n"
         "    <camera>\n        <serial_number>7</serial_number>\n"
         "        <camera_ip>10.0.0.3</camera_ip>\n    </camera>\n"
         "    <camera>\n        <serial_number>9</serial_number>\n    </camera>\n"
         "</cameras>\n"),
     0,
     with_new("<cameras>\n    <camera>\n        <serial_number>5</serial_number>\n    </camera>\n",
              "    <camera>\n        <serial_number>9</serial_number>\n    </camera>\n"
              "</cameras>\n")},
    {"ReplaceTakesIndentationAndCrLf",
     doc("<cameras>\r\n\t  <camera>\r\n\t\t<serial_number>7</serial_number>\r\n\t  </camera>\r\n"
         "</cameras>\r\n"),
     0, with_new("<cameras>\r\n", "</cameras>\r\n")},
    {"ReplaceTakesEveryLineEndAfterTheEntry",
     doc("<cameras>\n<camera><serial_number>7</serial_number></camera>\n\r\n\r\r\n  </cameras>\n"),
     0, with_new("<cameras>\n", "  </cameras>\n")},
    {"ReplaceAtDocumentStart", "<camera><serial_number>7</serial_number></camera></cameras>", 0,
     std::string(kNew) + "</cameras>"},
    {"ReplaceKeepsTextBeforeTheTagOnItsLine",
     doc("<cameras><camera><serial_number>5</serial_number></camera>"
         "<camera><serial_number>7</serial_number></camera></cameras>\n"),
     0, with_new("<cameras><camera><serial_number>5</serial_number></camera>", "</cameras>\n")},
    {"LeadingZeroSerialIsAnotherCamera",
     doc("<cameras>\n    <camera>\n        <serial_number>07</serial_number>\n    </camera>\n"
         "</cameras>\n"),
     0,
     with_new("<cameras>\n    <camera>\n        <serial_number>07</serial_number>\n    </camera>\n",
              "</cameras>\n")},
    {"BlanksInsideSerialAreAnotherCamera",
     doc("<cameras>\n<camera><serial_number> 7 </serial_number></camera>\n</cameras>\n"), 0,
     with_new("<cameras>\n<camera><serial_number> 7 </serial_number></camera>\n", "</cameras>\n")},
    {"LongerSerialIsAnotherCamera",
     doc("<cameras>\n<camera><serial_number>77</serial_number></camera>\n</cameras>\n"), 0,
     with_new("<cameras>\n<camera><serial_number>77</serial_number></camera>\n", "</cameras>\n")},
    {"OnlyTheFirstOfTwoEntriesIsReplaced",
     doc("<cameras>\n<camera><serial_number>7</serial_number>A</camera>\n"
         "<camera><serial_number>7</serial_number>B</camera>\n</cameras>\n"),
     0,
     with_new("<cameras>\n", "<camera><serial_number>7</serial_number>B</camera>\n</cameras>\n")},
    {"KeyWithoutEntryTagBeforeIsRefused",
     doc("<cameras>\n<serial_number>7</serial_number>\n</camera>\n</cameras>\n"), -22, ""},
    {"KeyWithoutEntryEndAfterIsRefused",
     doc("<cameras>\n<camera>\n<serial_number>7</serial_number>\n</cameras>\n"), -22, ""},
    {"EntryEndBeforeTheKeyDoesNotCount",
     doc("<cameras>\n<camera></camera>\n<camera><serial_number>7</serial_number>\n"), -22, ""},
    // Tags and keys inside comments, CDATA, instructions and declarations are text, not
    // entries: such a key used to make every update of the camera fail.
    {"CommentHoldingTheSerialBeforeTheEntry",
     doc("<cameras>\n    <!-- was on bench 2: <serial_number>7</serial_number> -->\n"
         "    <camera>\n        <serial_number>7</serial_number>\n    </camera>\n</cameras>\n"),
     0,
     with_new("<cameras>\n    <!-- was on bench 2: <serial_number>7</serial_number> -->\n",
              "</cameras>\n")},
    {"CommentedOutEntryIsAppendedTo",
     doc("<cameras>\n<!-- <camera><serial_number>7</serial_number></camera> -->\n</cameras>\n"), 0,
     with_new("<cameras>\n<!-- <camera><serial_number>7</serial_number></camera> -->\n",
              "</cameras>\n")},
    {"CdataHoldingAnEntry",
     doc("<cameras>\n<note><![CDATA[<camera><serial_number>7</serial_number></camera>]]></note>\n"
         "</cameras>\n"),
     0,
     with_new("<cameras>\n<note><![CDATA[<camera><serial_number>7</serial_number></camera>]]>"
              "</note>\n",
              "</cameras>\n")},
    {"InstructionHoldingTheSerial",
     "<?note <camera><serial_number>7</serial_number></camera>?>\n<cameras>\n"
     "<camera><serial_number>7</serial_number>A</camera>\n</cameras>\n",
     0,
     "<?note <camera><serial_number>7</serial_number></camera>?>\n<cameras>\n" + std::string(kNew) +
         "</cameras>\n"},
    {"DoctypeWithSubsetHoldingTagsAndQuotes",
     "<!DOCTYPE cameras [\n  <!-- ]> <serial_number>7</serial_number> -->\n"
     "  <!ENTITY end \"</cameras> ]>\">\n]>\n<cameras>\n</cameras>\n",
     0,
     "<!DOCTYPE cameras [\n  <!-- ]> <serial_number>7</serial_number> -->\n"
     "  <!ENTITY end \"</cameras> ]>\">\n]>\n<cameras>\n" +
         std::string(kNew) + "</cameras>\n"},
    {"EndTagInsideACommentOfTheEntry",
     doc("<cameras>\n<camera><!-- </camera> --><serial_number>7</serial_number></camera>\n"
         "</cameras>\n"),
     0, with_new("<cameras>\n", "</cameras>\n")},
    // The append used to cut at the commented tag and leave the new entry inside the comment.
    {"RootEndTagInsideACommentBeforeTheRealOne",
     doc("<cameras>\n<camera><serial_number>5</serial_number></camera>\n<!-- </cameras> -->\n"
         "</cameras>\n"),
     0,
     with_new("<cameras>\n<camera><serial_number>5</serial_number></camera>\n"
              "<!-- </cameras> -->\n",
              "</cameras>\n")},
    {"CommentsBetweenEntriesStayByteForByte",
     doc("<cameras>\n<camera><serial_number>5</serial_number></camera>\n"
         "  <!-- spare: <camera><serial_number>7</serial_number></camera> -->\r\n"
         "<camera><serial_number>7</serial_number><camera_ip>10.0.0.3</camera_ip></camera>\n"
         "\t<!--\n  bench 3 \n-->  \n"
         "<camera><serial_number>9</serial_number></camera>\n</cameras>\n"),
     0,
     with_new("<cameras>\n<camera><serial_number>5</serial_number></camera>\n"
              "  <!-- spare: <camera><serial_number>7</serial_number></camera> -->\r\n",
              "\t<!--\n  bench 3 \n-->  \n"
              "<camera><serial_number>9</serial_number></camera>\n</cameras>\n")},
    // An unterminated comment runs to the end: nothing after its opening is an entry.
    {"UnterminatedCommentHidesTheRootEndTag",
     doc("<cameras>\n<camera><serial_number>5</serial_number></camera>\n"
         "<!-- <serial_number>7</serial_number>\n</cameras>\n"),
     -22, ""},
    {"UnterminatedCommentAfterTheEntryStays",
     doc("<cameras>\n<camera><serial_number>7</serial_number></camera>\n<!-- unfinished\n"
         "</cameras>\n"),
     0, with_new("<cameras>\n", "<!-- unfinished\n</cameras>\n")},
};

// Carries no state of its own; it only binds the table's rows to the test below.
class SetupDocumentEdit : public testing::TestWithParam<EditCase> {};

TEST_P(SetupDocumentEdit, GivesTheExpectedDocument) {
    const EditCase& c = GetParam();
    // The entry and its key are passed separately, and the edit searches for the key as given. A
    // caller must therefore format both from the same serial number, or the new entry would
    // replace some other camera's or be added twice.
    const auto edit = edit_setup_document(c.document, kNew, kKey);
    // Fatal on purpose: with an unexpected status, comparing the documents would only add noise.
    ASSERT_EQ(edit.status, c.status);
    // A refused edit is judged by its status alone, and the text it returns is not looked at.
    // Callers should not expect anything of it either.
    if (c.status == 0) {
        EXPECT_EQ(edit.document, c.expected);
    }
}

// The row's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants each name once per suite, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Cases, SetupDocumentEdit, testing::ValuesIn(kEditCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SetupDocumentEditFlow, SameEntryAgainLeavesDocumentByteForByte) {
    std::string entry_a;
    std::string entry_b;
    std::string key_a;
    ASSERT_EQ(format_setup_entry(setup_camera(11, 0x0A000002, 0x0A000001), entry_a), 0);
    ASSERT_EQ(format_setup_entry(setup_camera(22, 0x0A000004, 0x0A000003), entry_b), 0);
    ASSERT_EQ(format_setup_key(11, key_a), 0);
    std::string key_b;
    ASSERT_EQ(format_setup_key(22, key_b), 0);

    // Starts from the text that a new setup file gets, so this also proves that the template can
    // be edited as it stands. Each result is the input of the next edit.
    const auto first = edit_setup_document(lunvex::protocol::kNewSetupDocument, entry_a, key_a);
    ASSERT_EQ(first.status, 0);
    const auto second = edit_setup_document(first.document, entry_b, key_b);
    ASSERT_EQ(second.status, 0);
    // The second camera goes behind the first, directly before the closing tag, and no blank line
    // appears between them.
    EXPECT_EQ(second.document, doc("<cameras>\n") + entry_a + entry_b + "</cameras>\n");

    // Both repeats start from the same two-camera document. Replacing the first entry tests what
    // follows it, and replacing the second tests the border with the closing tag. The removed
    // indentation and line end are exactly those the formatted entry brings back, so the text ends
    // up unchanged.
    for (const auto& [entry, key] : {std::pair{entry_a, key_a}, std::pair{entry_b, key_b}}) {
        const auto again = edit_setup_document(second.document, entry, key);
        ASSERT_EQ(again.status, 0);
        EXPECT_EQ(again.document, second.document);
    }
}

TEST(SetupDocumentEditFlow, ChangedAddressReplacesOnlyThatCamera) {
    std::string entry_a;
    std::string entry_b;
    std::string moved_a;
    std::string key_a;
    ASSERT_EQ(format_setup_entry(setup_camera(11, 0x0A000002, 0x0A000001), entry_a), 0);
    ASSERT_EQ(format_setup_entry(setup_camera(22, 0x0A000004, 0x0A000003), entry_b), 0);
    // The same serial number with other addresses. Since the key holds only the serial number,
    // key_a still finds the old entry; 0xC0A80002 is 192.168.0.2.
    ASSERT_EQ(format_setup_entry(setup_camera(11, 0xC0A80002, 0xC0A80001), moved_a), 0);
    ASSERT_EQ(format_setup_key(11, key_a), 0);
    // Built by hand from the two entries rather than by earlier edits, so a fault in appending
    // cannot affect this test.
    const std::string document = doc("<cameras>\n") + entry_a + entry_b + "</cameras>\n";

    const auto edit = edit_setup_document(document, moved_a, key_a);
    ASSERT_EQ(edit.status, 0);
    // The moved camera keeps its place in front of the other one. Removing it and appending it
    // again would have reversed the order.
    EXPECT_EQ(edit.document, doc("<cameras>\n") + moved_a + entry_b + "</cameras>\n");
}

}  // namespace
