/*
 * Produces a random hexadecimal token and fetches a password, with failures to find one reported
 * as exceptions.
 */
#include "secrets.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace lunvex::http {

std::string make_token() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string token;
    for (int word = 0; word < 4; ++word) {
        // Each 32-bit word yields eight digits, highest four bits first, so four words make 32.
        const auto bits = static_cast<uint32_t>(source());
        for (int shift = 28; shift >= 0; shift -= 4) token.push_back(digits[(bits >> shift) & 15]);
    }
    return token;
}

std::string read_password(const std::string& file, const std::string& variable) {
    std::string password;
    // A named file is final: if it fails, the variable is not tried.
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the password file " + file);
        std::getline(in, password);
        // getline drops only '\n', and binary mode can leave the '\r' of a CRLF line.
        if (!password.empty() && password.back() == '\r') password.pop_back();
        if (password.empty()) throw std::runtime_error("the password file " + file + " is empty");
        return password;
    }
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0')
        throw std::runtime_error("no password: the environment variable " + variable +
                                 " is not set (or give a password file)");
    return value;
}

}  // namespace lunvex::http
