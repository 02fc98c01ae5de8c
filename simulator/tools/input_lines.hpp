// Operator command lines out of a byte stream that arrives in pieces of any size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lunvex::camsim {

class InputLines {
public:
    // Appends the whole lines that `bytes` completes to `lines`. A line longer than any
    // command is dropped up to its end, with one error printed for it.
    void feed(const char* bytes, size_t size, std::vector<std::string>& lines);

private:
    std::string pending_;
    bool overlong_ = false;
};

class OperatorConsole;

// Runs each line through `console`, printing its answers. True when one asked to quit.
bool answer_lines(OperatorConsole& console, const std::vector<std::string>& lines);

}  // namespace lunvex::camsim
