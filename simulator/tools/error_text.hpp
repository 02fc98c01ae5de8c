// The words for an error of the platform layer, which speaks Linux's errno numbers on every
// system: the C library of another system numbers them its own way.
#pragma once

#include <string>

namespace lunvex::camsim {

// `error` is a positive Linux errno value.
std::string error_text(int error);

}  // namespace lunvex::camsim
