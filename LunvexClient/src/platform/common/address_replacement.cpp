/*
 * Swaps one address of an interface by comparing two listings: the addresses it should end with,
 * noted before any change, and those present after the removal. The difference is added back. An
 * error ends the sequence at once, and steps already taken are not undone.
 */
#include <algorithm>
#include <cerrno>
#include <new>

#include "address_change.hpp"
#include "address_editor.hpp"

namespace lunvex::platform {

std::vector<InterfaceAddress> missing_addresses(const std::vector<InterfaceAddress>& wanted,
                                                const std::vector<InterfaceAddress>& present) {
    std::vector<InterfaceAddress> missing;
    for (const InterfaceAddress& address : wanted)
        if (std::find(present.begin(), present.end(), address) == present.end())
            missing.push_back(address);
    return missing;
}

int replace_address_keeping_others(AddressEditor& editor, uint32_t index, InterfaceAddress old,
                                   uint32_t replacement) {
    try {
        std::vector<InterfaceAddress> wanted;
        if (const int error = editor.list(index, wanted); error != 0) return error;
        std::erase(wanted, old);
        // The replacement joins the wanted list too, so it is restored if the removal takes it
        // along.
        const InterfaceAddress added{replacement, old.prefix_length};
        wanted.push_back(added);
        if (const int error = editor.add(index, added); error != 0) return error;
        if (const int error = editor.remove(index, old); error != 0) return error;
        std::vector<InterfaceAddress> present;
        if (const int error = editor.list(index, present); error != 0) return error;
        // If B, C and replacement R are wanted and only C is left, B and then R are added.
        for (const InterfaceAddress& address : missing_addresses(wanted, present))
            if (const int error = editor.add(index, address); error != 0) return error;
        return 0;
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
}

}  // namespace lunvex::platform
