/*
 * Linear search by index; the result points into the caller's vector and shares its lifetime.
 */
#include "interface_list.hpp"

namespace lunvex::platform {

const Interface* find_interface(const std::vector<Interface>& interfaces, uint32_t index) {
    for (const Interface& candidate : interfaces)
        if (candidate.index == index) return &candidate;
    return nullptr;
}

}  // namespace lunvex::platform
