// The parts of an XML text that a tag search skips, against texts written out by hand.
#include "protocol/xml_sections.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_names.hpp"

namespace {

using lunvex::protocol::ElementTextSearch;
using lunvex::protocol::non_element_sections;

struct SectionsCase {
    const char* name;
    std::string_view text;
    // Half-open offsets in text order: a nine-character declaration at the start is {0, 9}.
    std::vector<std::pair<size_t, size_t>> sections;  // begin, end
};

using lunvex::test::PrintTo;  // prints the case by its name

// A lone "<" in character data opens no section. In the doctype row, the "]>" inside the quoted
// entity value, the comment and the instruction must not end the declaration; the final "]>" does,
// at offset 64, leaving "<a/>" outside.
const SectionsCase kSectionsCases[] = {
    {"ElementsOnly", "<cameras><camera>a < b</camera></cameras>", {}},
    {"DeclarationCommentAndCdata",
     "<?xml v?><a><!-- x --><![CDATA[<b>]]></a>",
     {{0, 9}, {12, 22}, {22, 37}}},
    // "<!-->" opens a comment without closing it; "--->" closes it.
    {"CommentOpenerIsNotItsCloser", "<!-->x--->y", {{0, 10}}},
    {"UnterminatedCommentRunsToTheEnd", "<a/><!-- <b>-->", {{4, 15}}},
    {"UnterminatedCdataRunsToTheEnd", "<a><![CDATA[<b>]]", {{3, 17}}},
    {"UnterminatedInstructionRunsToTheEnd", "<a/><? <b> ?", {{4, 12}}},
    {"DoctypeEndsOutsideQuotesAndSubset",
     "<!DOCTYPE a SYSTEM \"x>y\" [<!ENTITY e 'f]>'><!-- ]> --><?p ]>?>]><a/>",
     {{0, 64}}},
    {"UnterminatedQuoteInADeclarationRunsToTheEnd", "<!DOCTYPE a \"><a/>", {{0, 18}}},
};

class XmlSections : public testing::TestWithParam<SectionsCase> {};

TEST_P(XmlSections, FindsEachSectionWhole) {
    const SectionsCase& c = GetParam();
    // Copied into pairs so that one comparison covers count, order and both offsets.
    std::vector<std::pair<size_t, size_t>> found;
    for (const auto& section : non_element_sections(c.text)) {
        found.emplace_back(section.begin, section.end);
    }
    EXPECT_EQ(found, c.sections);
}

// GoogleTest needs these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, XmlSections, testing::ValuesIn(kSectionsCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ElementTextSearch, SkipsMatchesInsideOrRunningIntoASection) {
    // The comment spans offsets 2 to 13. The "b<" at 1 runs into it and the one at 7 lies inside,
    // so only the one at 13 counts.
    constexpr std::string_view kText = "xb<!-- b< -->b<c";
    const ElementTextSearch search(kText);
    EXPECT_EQ(search.find("b<"), 13u);
    EXPECT_EQ(search.find("b<", 14), std::string_view::npos);
    EXPECT_EQ(search.rfind("b<", kText.size()), 13u);
    // The position bounds where a match may start, so 13 is out of reach and both earlier
    // candidates are rejected.
    EXPECT_EQ(search.rfind("b<", 12), std::string_view::npos);
    // A match that ends exactly where the section begins is still accepted.
    EXPECT_EQ(search.rfind("xb", 12), 0u);
}

}  // namespace
