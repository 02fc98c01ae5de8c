// Where an XML text holds characters that are not element markup: comments, CDATA sections,
// processing instructions (the XML declaration among them) and declarations such as the
// DOCTYPE. A text search for tags must not stop inside one of them.
#pragma once

#include <string_view>
#include <vector>

namespace lunvex::protocol {

struct XmlSection {
    size_t begin = 0;  // the section's '<'
    size_t end = 0;    // just after its closing delimiter, or the text's end when it has none
};

// The sections in document order; they never overlap.
std::vector<XmlSection> non_element_sections(std::string_view text);

// Searches a text for tags and keys, taking only matches that lie wholly outside the sections.
class ElementTextSearch {
public:
    explicit ElementTextSearch(std::string_view text);

    // The first match at or after `from`, or npos.
    size_t find(std::string_view part, size_t from = 0) const;
    // The last match that starts at or before `before`, or npos.
    size_t rfind(std::string_view part, size_t before) const;

private:
    // The section that the match [at, at + length) overlaps, or nullptr.
    const XmlSection* overlapped(size_t at, size_t length) const;

    std::string_view text_;
    std::vector<XmlSection> sections_;
};

}  // namespace lunvex::protocol
