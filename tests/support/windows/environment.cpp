#include "environment.hpp"

#include <cstdlib>

namespace lunvex::test {

void set_environment(const char* name, const char* value) {
    // An empty value removes the variable; the C runtime has no other way to set one empty.
    ::_putenv_s(name, value == nullptr ? "" : value);
}

}  // namespace lunvex::test
