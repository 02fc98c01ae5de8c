/*
 * Sets a variable, replacing any old value, or removes it when null.
 */
#include "environment.hpp"

#include <cstdlib>

namespace lunvex::test {

void set_environment(const char* name, const char* value) {
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

}  // namespace lunvex::test
