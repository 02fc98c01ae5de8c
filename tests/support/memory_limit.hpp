// A bound on the memory the test process may take, for tests of what the library does when an
// allocation is refused. Each system bounds it in its own file (tests/support/<system>/): Linux
// the address space (RLIMIT_AS), Windows the committed memory of a job the process joins.
#pragma once

#include <cstdint>

namespace lunvex::test {

// What the bound counts, as the process uses it now; 0 when the system does not tell.
uint64_t memory_in_use();

// Lowers the bound to `bytes` for its lifetime and puts the old one back afterwards.
class MemoryLimit {
public:
    explicit MemoryLimit(uint64_t bytes);
    ~MemoryLimit();
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
    bool applied() const { return applied_; }

private:
    bool applied_ = false;
    uint64_t previous_ = 0;  // Linux: the soft limit before
    intptr_t job_ = 0;       // Windows: the job whose limit it is
};

// Makes `path` a file of `size` bytes that takes no disk for its unwritten part.
bool make_sparse_file(const char* path, uint64_t size);

}  // namespace lunvex::test
