#include "input_lines.hpp"

#include <cstdio>

#include "operator_console.hpp"

namespace lunvex::camsim {
namespace {

constexpr size_t kMaxLine = 4096;

}  // namespace

void InputLines::feed(const char* bytes, size_t size, std::vector<std::string>& lines) {
    pending_.append(bytes, size);
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        if (!overlong_) lines.push_back(pending_.substr(0, end));
        overlong_ = false;
        pending_.erase(0, end + 1);
    }
    if (pending_.size() > kMaxLine) {
        if (!overlong_) std::fputs("error: line longer than 4096 bytes\n", stdout);
        pending_.clear();
        overlong_ = true;
    }
}

bool answer_lines(OperatorConsole& console, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        const Answer answer = console.run(line);
        std::fputs(answer.text.c_str(), stdout);
        std::fflush(stdout);
        if (answer.quit) return true;
    }
    return false;
}

}  // namespace lunvex::camsim
