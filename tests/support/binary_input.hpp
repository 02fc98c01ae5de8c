// Standard input as the bytes that came, for a test tool that reads pixel data from a pipe:
// Windows opens it in text mode, which turns CR LF into LF and ends the input at the first
// 0x1A byte.
#pragma once

namespace lunvex::test {

void use_binary_standard_input();

}  // namespace lunvex::test
