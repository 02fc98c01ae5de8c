// The floor under every receiver that fills the ring: one memcpy of a whole frame into each
// slot of a fresh, resident ring in turn (each slot cold: the ring is sixteen times the size of
// any cache), on the receivers' processor at their priority.
#pragma once

#include "library_run.hpp"

namespace lunvex::bench {

// `frames` copies; frames per second of copying, CPU per frame of the copying thread.
Rep ring_copy_rep(unsigned frames);

}  // namespace lunvex::bench
