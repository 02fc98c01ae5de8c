// What a call writes to standard output or standard error, caught at the file descriptor so
// that the library's own stdio buffering is included.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace lunvex::test {

class CapturedStream {
public:
    // `stream` is stdout or stderr.
    explicit CapturedStream(std::FILE* stream) : stream_(stream), fd_(::fileno(stream)) {
        std::fflush(stream_);
        saved_ = ::dup(fd_);
        file_ = std::tmpfile();
        if (saved_ >= 0 && file_ != nullptr) ::dup2(::fileno(file_), fd_);
    }
    ~CapturedStream() { finish(); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    // Restores the stream and returns everything written since construction.
    std::string finish() {
        if (file_ == nullptr) return text_;
        std::fflush(stream_);
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
        }
        std::rewind(file_);
        char chunk[512];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text_.append(chunk, n);
        std::fclose(file_);
        file_ = nullptr;
        return text_;
    }

private:
    std::FILE* stream_;
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

}  // namespace lunvex::test
