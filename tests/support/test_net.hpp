// Loopback addresses of a test's own. Every test process takes a block of eight addresses
// 127.A.B.1 to 127.A.B.8 that no other running test holds (a lock on a file per block), so
// that tests run in parallel without sharing host ports.
#pragma once

#include <cstdint>
#include <string>

namespace lunvex::test {

class NetBlock {
public:
    NetBlock();  // takes the first free block; aborts the test process if none is free
    ~NetBlock();
    NetBlock(const NetBlock&) = delete;
    NetBlock& operator=(const NetBlock&) = delete;

    // Address n (1 to 8) of the block, e.g. "127.20.3.1".
    std::string address(int n) const;
    // Conventional roles: host side 1, camera 2; a second pair 3 and 4; a stranger 8.
    std::string host() const { return address(1); }
    std::string camera() const { return address(2); }
    std::string stranger() const { return address(8); }

private:
    int block_ = -1;
    // The held lock file: a descriptor on Linux, a handle on Windows; closing it unlocks.
    intptr_t lock_ = -1;
};

// Points XDG_DATA_HOME at a fresh temporary folder for the life of the object, so that no test
// touches a real home; removes the folder afterwards. Under Windows, where no variable moves
// the library's folder, it is the local application-data folder of the build's own Wine
// prefix, with the library's part of it removed before and after.
class ScopedDataHome {
public:
    ScopedDataHome();
    ~ScopedDataHome();
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

    const std::string& path() const { return path_; }
    std::string setup_file() const { return path_ + "/Lunvex/lunvex_camera_setup.xml"; }

private:
    std::string path_;
    std::string previous_;
    bool had_previous_ = false;
};

}  // namespace lunvex::test
