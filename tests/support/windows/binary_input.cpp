/*
 * Puts standard input in binary mode, so CR LF pairs and 0x1A bytes reach the reader unchanged.
 */
#include "binary_input.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace lunvex::test {

void use_binary_standard_input() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
}

}  // namespace lunvex::test
