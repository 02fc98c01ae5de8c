// Windows error codes (ERROR_*, WSA*) as the platform layer's errors: the negated Linux errno
// value of the same meaning, whatever the C runtime's own errno numbers are, so that every
// system's failures meet the interface's fixed codes in one place (platform/error_code.hpp).
// Among the system's native headers, which the platform's users see, because code that calls
// the system on a native() handle (the simulator's batched sends) reports its failures so too.
#pragma once

#include <cstdint>

namespace lunvex::platform {

// 0 for NO_ERROR; -EIO (-5) for a code the table does not know.
int error_from_windows(uint32_t code);

}  // namespace lunvex::platform
