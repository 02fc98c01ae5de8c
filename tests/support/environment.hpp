// Sets or clears a variable of the process's environment, where the library's own getenv sees
// it (on Windows the C runtime that the test and the DLL share keeps its own copy).
#pragma once

namespace lunvex::test {

// `value` null removes the variable.
void set_environment(const char* name, const char* value);

}  // namespace lunvex::test
