/*
 * Rewrites CLI11's parse errors as messages that name the option, the fault and the option's help.
 * usage_error_text finds the option by matching the error's class and the start of its text
 * against each option's name, so it depends on CLI11's wording. An error that matches no option
 * keeps the library's own message. The two small text helpers, listed and same_ignoring_case,
 * stand apart from this path.
 */
#include "usage_errors.hpp"

#include <cctype>

namespace lunvex::tool {
namespace {

// The options of the subcommand being parsed first, then the tool's own.
std::vector<const CLI::Option*> options_in_play(const CLI::App& app) {
    // The order decides, since usage_error_text stops at the first match: where a subcommand and
    // the tool share an option name, the subcommand's help is shown.
    std::vector<const CLI::Option*> options;
    for (const CLI::App* sub : app.get_subcommands()) {
        for (const CLI::Option* option : sub->get_options()) options.push_back(option);
    }
    for (const CLI::Option* option : app.get_options()) options.push_back(option);
    return options;
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool whole_number_text(const std::string& text) {
    // One leading sign is skipped, and at least one digit must follow: "-5" and "+12" pass; "",
    // "-" and "1.5" do not.
    const size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == text.npos;
}

bool takes_number(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    // The whole type name is compared, so an option with any other name, even one that begins with
    // INT, is not taken as numeric.
    return type == "INT" || type == "UINT" || type == "FLOAT";
}

// What kind of value the option's type takes, in words.
std::string kind_of(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    if (type == "INT" || type == "UINT") return "a whole number";
    if (type == "FLOAT") return "a number";
    return "a value";
}

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    // An option may hold several results; they are shown with spaces between them, as typed on a
    // command line.
    for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
    return text;
}

// The option's help line, after the refusal: it names the units and the range.
std::string with_help(std::string message, const CLI::Option& option) {
    const std::string help = option.get_description();
    return help.empty() ? message : message + "; " + help;
}

}  // namespace

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Only the last name gets " or ": three names read "a, b or c", two read "a or b", and one
        // stands alone.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast is needed because tolower is undefined for a negative char, which bytes above
        // 0x7f can be. The comparison goes byte by byte, so letters of several bytes in UTF-8 are
        // not folded.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error) {
    const std::string message = error.what();
    for (const CLI::Option* option : options_in_play(app)) {
        const std::string name = option->get_name();
        // The class is checked as well as the text, as each kind of error is worded differently.
        // The " = " after the name keeps --at from matching an option whose name merely begins
        // with it.
        if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
            starts_with(message, "Could not convert: " + name + " = ")) {
            // For an INT option, "99999999999999999999" is all digits and so "is out of range",
            // while "abc" "is not a whole number".
            const std::string value = joined(option->results());
            // Digits the type cannot hold: a number, but not one the option takes.
            const std::string fault = whole_number_text(value) && takes_number(*option)
                                          ? " is out of range"
                                          : " is not " + kind_of(*option);
            return with_help(name + ": \"" + value + "\"" + fault, *option);
        }
        // The value is missing or there are too many or too few, so the message tells what kind is
        // needed instead of quoting one.
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
            starts_with(message, name + ": ")) {
            return with_help(name + " needs " + kind_of(*option), *option);
        }
        // The library's sentence already reads well, so it is kept and only the help is added.
        if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
            message == name + " is required") {
            return with_help(message, *option);
        }
    }
    return message;
}

}  // namespace lunvex::tool
