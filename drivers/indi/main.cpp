// INDI's driver library brings main() and the event loop; it finds the device through this
// instance.
#include <memory>

#include "lunvex_ccd.hpp"

static std::unique_ptr<lunvex::indi::LunvexCcd> driver(new lunvex::indi::LunvexCcd());
