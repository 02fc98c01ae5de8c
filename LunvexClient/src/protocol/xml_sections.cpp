#include "xml_sections.hpp"

#include <algorithm>

namespace lunvex::protocol {
namespace {

constexpr size_t npos = std::string_view::npos;

bool starts_with_at(std::string_view text, size_t at, std::string_view part) {
    return text.substr(at, part.size()) == part;
}

// An unterminated section runs to the text's end: what follows its opening is the writer's
// comment or data, not entries, so a tag in it is never taken for one.
size_t end_after(std::string_view text, size_t from, std::string_view closing) {
    const size_t at = text.find(closing, from);
    return at == npos ? text.size() : at + closing.size();
}

size_t section_end(std::string_view text, size_t at);

// A declaration ("<!DOCTYPE ...>") ends at the first '>' outside quotes and outside its
// internal subset; the subset may hold comments and instructions with any of those in them.
size_t declaration_end(std::string_view text, size_t at) {
    size_t depth = 0;
    for (size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t quote_end = text.find(c, i + 1);
            if (quote_end == npos) return text.size();
            i = quote_end;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            return i + 1;
        } else if (c == '<' && depth > 0 &&
                   (starts_with_at(text, i, "<!--") || starts_with_at(text, i, "<?"))) {
            i = section_end(text, i) - 1;
        }
    }
    return text.size();
}

// The end of the section that opens at `at`, or `at` when no section opens there.
size_t section_end(std::string_view text, size_t at) {
    if (starts_with_at(text, at, "<!--")) return end_after(text, at + 4, "-->");
    if (starts_with_at(text, at, "<![CDATA[")) return end_after(text, at + 9, "]]>");
    if (starts_with_at(text, at, "<?")) return end_after(text, at + 2, "?>");
    if (starts_with_at(text, at, "<!")) return declaration_end(text, at);
    return at;
}

}  // namespace

std::vector<XmlSection> non_element_sections(std::string_view text) {
    std::vector<XmlSection> sections;
    for (size_t at = text.find('<'); at != npos; at = text.find('<', at)) {
        const size_t end = section_end(text, at);
        if (end == at) {
            ++at;
            continue;
        }
        sections.push_back({at, end});
        at = end;
    }
    return sections;
}

ElementTextSearch::ElementTextSearch(std::string_view text)
    : text_(text), sections_(non_element_sections(text)) {}

const XmlSection* ElementTextSearch::overlapped(size_t at, size_t length) const {
    const auto after = std::upper_bound(
        sections_.begin(), sections_.end(), at,
        [](size_t position, const XmlSection& section) { return position < section.end; });
    if (after == sections_.end() || after->begin >= at + length) return nullptr;
    return &*after;
}

size_t ElementTextSearch::find(std::string_view part, size_t from) const {
    for (size_t at = text_.find(part, from); at != npos; at = text_.find(part, at)) {
        const XmlSection* section = overlapped(at, part.size());
        if (section == nullptr) return at;
        at = section->end;
    }
    return npos;
}

size_t ElementTextSearch::rfind(std::string_view part, size_t before) const {
    for (size_t at = text_.rfind(part, before); at != npos; at = text_.rfind(part, at)) {
        const XmlSection* section = overlapped(at, part.size());
        if (section == nullptr) return at;
        // A match may also start before the section and run into it.
        const size_t next = std::min(section->begin, at);
        if (next == 0) return npos;
        at = next - 1;
    }
    return npos;
}

}  // namespace lunvex::protocol
