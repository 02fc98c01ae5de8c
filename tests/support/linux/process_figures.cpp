/*
 * Takes a snapshot from /proc/self: descriptors are counted as entries of fd, threads and resident
 * memory parsed from status, where a missing line leaves its figure at 0.
 */
#include "process_figures.hpp"

#include <dirent.h>

#include <fstream>
#include <string>

namespace lunvex::test {
namespace {

int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
    }
    return count - 1;  // the listing's own descriptor
}

}  // namespace

ProcessFigures process_figures() {
    ProcessFigures figures;
    // Counted before status is opened, so that the stream's own descriptor stays out.
    figures.descriptors = open_descriptors();
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) figures.threads = std::atoi(line.c_str() + 8);
        if (line.rfind("VmRSS:", 0) == 0) figures.resident_kib = std::atoll(line.c_str() + 6);
    }
    return figures;
}

}  // namespace lunvex::test
