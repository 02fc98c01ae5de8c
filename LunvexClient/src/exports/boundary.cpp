#include "exports/boundary.hpp"

#include <exception>
#include <new>
#include <stdexcept>

#include "LunvexClient.h"

namespace lunvex::boundary {

int32_t status_of_exception(int32_t otherwise) noexcept {
    // A rethrow with nothing in flight would terminate the process.
    if (!std::current_exception()) return otherwise;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return LUNVEX_ENOMEM;
    } catch (const std::length_error&) {
        // A vector or string asked to grow past what it can address: memory, not a logic fault.
        return LUNVEX_ENOMEM;
    } catch (...) {
        return otherwise;
    }
}

}  // namespace lunvex::boundary
