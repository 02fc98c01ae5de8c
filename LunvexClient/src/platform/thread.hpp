// Scheduling requests for the library's threads. Every request may be refused by the system;
// refusals are ignored and the thread runs as it was.
#pragma once

namespace lunvex::platform {

// Names the calling thread (at most 15 characters) so that top -H and benchmarks find it.
void name_current_thread(const char* name);
// Moves the calling thread `steps` nice levels away from normal: negative raises it.
void set_current_thread_priority_steps(int steps);
// Restricts the calling thread to one logical processor, counting from 0; ignored when that
// processor does not exist.
void pin_current_thread(int processor);

}  // namespace lunvex::platform
