/*
 * Turns an errno value into the C library's own wording, copied into a string.
 */
#include "error_text.hpp"

#include <cstring>

namespace lunvex::camsim {

std::string error_text(int error) {
    return std::strerror(error);
}

}  // namespace lunvex::camsim
