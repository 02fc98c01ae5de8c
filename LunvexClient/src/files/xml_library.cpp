/*
 * Runs xmlInitParser once per process; callers racing the first wait until it finishes.
 */
#include "files/xml_library.hpp"

#include <mutex>

namespace lunvex::xml {

void ensure_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace lunvex::xml
