// Where the server's secrets come from: a token made fresh for each run, and a password read
// from a file or from an environment variable, never from the command line (where every user of
// the machine can read it in the process list).
#pragma once

#include <string>

namespace lunvex::http {

// 32 hexadecimal digits (128 bits) from the system's random source.
std::string make_token();

// The password in `file` (its first line, without the line end) when `file` is not empty,
// else the value of the environment variable `variable`. Throws std::runtime_error naming the
// file or the variable when it cannot be read or is empty.
std::string read_password(const std::string& file, const std::string& variable);

}  // namespace lunvex::http
