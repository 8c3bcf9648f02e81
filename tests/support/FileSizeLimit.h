#pragma once

#include <csignal>

#include <sys/resource.h>

namespace tovalin::test
{

// A file may grow to `bytes` at most while this lives, in this process and in
// those it starts meanwhile: a longer write fails part-way, as on a full disk
// (for root too). The signal that the limit raises is ignored, so the write
// reports the failure instead of ending the process.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};

} // namespace tovalin::test
