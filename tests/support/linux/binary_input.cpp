#include "binary_input.hpp"

namespace lunvex::test {

// Linux reads every stream as bytes.
void use_binary_standard_input() {}

}  // namespace lunvex::test
