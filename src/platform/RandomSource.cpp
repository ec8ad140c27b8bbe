/*
 * Hands out an installed random source while one is set, else the kernel's, which fills buffers
 * from getrandom until every byte is set.
 */
#include "platform/RandomSource.h"

#include <cerrno>
#include <sys/random.h>

namespace {
RandomSource *installedSource = nullptr;
}

RandomSource &RandomSource::instance()
{
    static KernelRandomSource kernel;
    return installedSource ? *installedSource : kernel;
}

void RandomSource::setInstance(RandomSource *source)
{
    installedSource = source;
}

bool KernelRandomSource::fill(std::span<std::byte> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // Reads can come up short, so each call asks only for what is still missing.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // An interrupted call is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero bytes would loop for ever; it becomes an I/O error so errno is still set.
        if (got == 0) {
            errno = EIO;
            return false;
        }
        filled += std::size_t(got);
    }
    return true;
}
