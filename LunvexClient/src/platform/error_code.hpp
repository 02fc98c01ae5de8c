// Where a platform error number leaves the platform layer for the interface. Inside the layer
// every failure is this system's errno value, negated; outside, a caller reads the status
// against the fixed codes of the public header, so a number that happens to equal one of them
// but means something else must not pass unchanged.
#pragma once

#include <cstdint>

namespace lunvex::platform {

// The status for `error`, a negated errno value (0 for success). Passes the number through,
// unless it equals a fixed status code of another meaning (Linux: ECONNABORTED, ECONNRESET and
// ENOBUFS are -103, -104, -105, which the interface gives to EALREADY, EBADMSG and ECANCELED;
// ENOSYS, EISNAM and ERFKILL likewise meet -38, -120 and -132): those become LUNVEX_ENOMEM
// when the system ran out of buffers, LUNVEX_EIO otherwise. A number equal to a fixed code of
// the same meaning (EPERM as a refusal, ENOENT, EIO, ENOMEM, EACCES, EINVAL, ...) passes.
// Never positive: a positive number, which the layer does not produce, gives LUNVEX_EIO.
int32_t interface_status(int error);

}  // namespace lunvex::platform
