// The end of a connection, in the order its threads must stop.
#include "connection/handle.hpp"

namespace lunvex {

void tear_down(lunvex_camera& camera) {
    if (!camera.connection) {
        camera.connected = 0;
        return;
    }
    Connection& connection = *camera.connection;
    // The clock-sync thread may be inside a transaction: the command channel's stop is
    // requested first so that the transaction fails at its send or ends with its reply wait,
    // and the join below is bounded by that wait.
    connection.command.request_stop();
    connection.clock_sync.stop();
    connection.command.stop();
    connection.pixel.stop();
    camera.connection.reset();
    camera.connected = 0;
}

}  // namespace lunvex
