/*
 * Lists, adds and removes an interface's IPv4 addresses through the IP Helper calls, and hands
 * these operations to replace_address_keeping_others, which carries out a replacement with them.
 * The calls go through an IpHelper passed by reference, so a caller can supply its own in place of
 * the system's. Results are 0 or a negated errno. Addresses are in host byte order except inside
 * the Windows rows.
 */
#include <cerrno>
#include <memory>
#include <new>

#include "../address_editor.hpp"
#include "ip_helper.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

namespace {

class IpHelperAddressEditor final : public AddressEditor {
public:
    explicit IpHelperAddressEditor(const IpHelper& helper) : helper_(helper) {}

    int list(uint32_t index, std::vector<InterfaceAddress>& addresses) override {
        addresses.clear();
        MIB_UNICASTIPADDRESS_TABLE* table = nullptr;
        if (const DWORD code = helper_.get_unicast_ip_address_table(AF_INET, &table);
            code != NO_ERROR)
            return error_from_windows(code);
        const auto free_table = [this](MIB_UNICASTIPADDRESS_TABLE* owned) {
            helper_.free_mib_table(owned);
        };
        // Takes ownership only after the call has succeeded, so the failure return above frees
        // nothing. From here the table is released on every way out, even if push_back throws.
        const std::unique_ptr<MIB_UNICASTIPADDRESS_TABLE, decltype(free_table)> owner(table,
                                                                                      free_table);
        // The table covers all interfaces, hence the index filter; rows that address_from_row
        // rejects are left out.
        for (ULONG i = 0; i < table->NumEntries; ++i)
            if (table->Table[i].InterfaceIndex == index)
                if (auto address = address_from_row(table->Table[i])) addresses.push_back(*address);
        return 0;
    }

    int add(uint32_t index, InterfaceAddress address) override {
        const DWORD code = helper_.create_unicast_ip_address_entry(&row(index, address));
        // The address is held already (Windows keys an address by interface and value alone).
        if (code == ERROR_OBJECT_ALREADY_EXISTS) return 0;
        return refusal_as_eperm(code);
    }

    int remove(uint32_t index, InterfaceAddress address) override {
        return refusal_as_eperm(helper_.delete_unicast_ip_address_entry(&row(index, address)));
    }

private:
    // A manual, permanent address: the defaults that InitializeUnicastIpAddressEntry gives
    // (infinite lifetimes, no skip-as-source) with what names the address.
    const MIB_UNICASTIPADDRESS_ROW& row(uint32_t index, InterfaceAddress address) {
        // Reset first, so that nothing of the previous address stays in the shared row. The
        // returned reference shows this address only until the next call.
        row_ = MIB_UNICASTIPADDRESS_ROW{};
        helper_.initialize_unicast_ip_address_entry(&row_);
        row_.Address.si_family = AF_INET;
        row_.Address.Ipv4.sin_family = AF_INET;
        row_.Address.Ipv4.sin_addr.s_addr = htonl(address.address);
        row_.InterfaceIndex = index;
        row_.OnLinkPrefixLength = address.prefix_length;
        row_.PrefixOrigin = IpPrefixOriginManual;
        row_.SuffixOrigin = IpSuffixOriginManual;
        row_.DadState = IpDadStatePreferred;
        return row_;
    }

    // Changing addresses without administrator rights is answered with ERROR_ACCESS_DENIED;
    // here that is the missing right, which the layer reports as Linux does.
    static int refusal_as_eperm(DWORD code) {
        // error_from_windows alone would turn this code into -EACCES.
        return code == ERROR_ACCESS_DENIED ? -EPERM : error_from_windows(code);
    }

    // Not owned: it must outlive the editor.
    const IpHelper& helper_;
    MIB_UNICASTIPADDRESS_ROW row_{};
};

}  // namespace

std::optional<InterfaceAddress> address_from_row(const MIB_UNICASTIPADDRESS_ROW& row) {
    // The prefix field could hold up to 255, but an IPv4 address has only 32 bits.
    if (row.Address.si_family != AF_INET || row.InterfaceIndex == 0 || row.OnLinkPrefixLength > 32)
        return std::nullopt;
    return InterfaceAddress{ntohl(row.Address.Ipv4.sin_addr.s_addr), row.OnLinkPrefixLength};
}

int replace_interface_address(uint32_t index, InterfaceAddress old, uint32_t replacement,
                              const IpHelper& helper) {
    IpHelperAddressEditor editor(helper);
    return replace_address_keeping_others(editor, index, old, replacement);
}

int replace_interface_address(uint32_t index, InterfaceAddress old, uint32_t replacement) {
    return replace_interface_address(index, old, replacement, system_ip_helper());
}

}  // namespace lunvex::platform
