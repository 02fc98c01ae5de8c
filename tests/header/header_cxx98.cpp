// The public headers ask nothing of a C++ compiler beyond C++98, so that an old code base can
// include them as it is.
#include "LunvexClient.h"
#include "LunvexClientExtensions.h"

int lunvex_header_cxx98_probe() {
    return LUNVEX_ETIMEDOUT;
}
