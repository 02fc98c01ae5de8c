/* The public headers must compile as strict C99 on their own. */
#include "LunvexClient.h"
#include "LunvexClientExtensions.h"

int lunvex_header_c99_probe(void);
int lunvex_header_c99_probe(void) {
    lunvex_frame_info info = {0, 0};
    return (int)sizeof info + LUNVEX_EINVAL;
}
