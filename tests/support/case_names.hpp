// How the cases of a parameterised suite print. gtest prints a parameter it has no printer for
// as a dump of its bytes, and ctest takes what gtest prints into the test's name: pointers
// in the dump made names that differed from run to run and could not be selected by -R.
// A file that brings this PrintTo into the namespace of its case struct (a using-declaration
// there) has every case that holds a `name` printed as that name.
#pragma once

#include <ostream>

namespace lunvex::test {

template <typename Case>
concept NamedCase = requires(const Case& c, std::ostream& out) {
    out << c.name;
};

// Constrained, so that it is preferred over gtest's fallback for every named case.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace lunvex::test
