// The parser's refusals in words: each names the value at fault and what the option takes,
// as its help line says it, in place of the parser's own wording ("Could not convert: ...").
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <utility>
#include <vector>

namespace lunvex::tool {

// The message for `error`, met while parsing the command line of `app`.
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error);

// "fits, tiff or raw".
std::string listed(const std::vector<std::string>& names);
bool same_ignoring_case(const std::string& a, const std::string& b);

// An option that takes one of `choices` by name (case ignored): the parser stores the
// value's number, and refuses any other text with the names in words.
template <typename Value>
CLI::Validator choice_of(const std::vector<std::pair<std::string, Value>>& choices) {
    std::vector<std::string> names;
    for (const auto& choice : choices) names.push_back(choice.first);
    const std::string allowed = listed(names);
    return CLI::Validator(
        [choices, allowed](std::string& text) -> std::string {
            for (const auto& [name, value] : choices) {
                if (!same_ignoring_case(text, name)) continue;
                text = std::to_string(static_cast<long long>(value));
                return "";
            }
            return "\"" + text + "\" is not " + allowed;
        },
        "");
}

}  // namespace lunvex::tool
