// The C boundary: no C++ exception may reach a C caller, who could neither catch it nor be
// unwound through. Every export's body is a function-try-block whose handler returns the
// export's failure value; for exports that return a status that value comes from here.
// tests/header/check_export_guards.py fails the build's tests when a definition lacks it.
#pragma once

#include <cstdint>

namespace lunvex::boundary {

// The status for the exception being handled: LUNVEX_ENOMEM when memory ran out (bad_alloc,
// or a container asked for more than it can hold), `otherwise` for anything else. Only to be
// called from inside a catch handler.
int32_t status_of_exception(int32_t otherwise) noexcept;

}  // namespace lunvex::boundary
