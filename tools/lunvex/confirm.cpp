/*
 * Puts a yes-or-no question on stderr, which leaves stdout to the command's own output, and takes
 * any answer but y or yes, in either case, as a refusal.
 */
#include "confirm.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

#include "report.hpp"

namespace lunvex::tool {

bool confirmed(const std::string& question, bool yes, int& exit_code) {
    if (yes) return true;
    exit_code = kExitUsage;
    if (::isatty(STDIN_FILENO) == 0) {
        print_error(question + " Not confirmed: standard input is no terminal; give --yes");
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input with nothing typed counts as an empty answer, so as no.
    if (!std::getline(std::cin, answer)) answer.clear();
    for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer == "y" || answer == "yes") return true;
    print_error("not confirmed; nothing was sent");
    return false;
}

}  // namespace lunvex::tool
