#pragma once

#include "platform/RandomSource.h"

#include <cerrno>

// A random source that cannot deliver, as a broken or missing kernel interface would; installs
// itself while it lives.
class FailingRandomSource final : public RandomSource
{
public:
    FailingRandomSource() { RandomSource::setInstance(this); }
    ~FailingRandomSource() override { RandomSource::setInstance(nullptr); }
    bool fill(std::span<std::byte>) override
    {
        errno = ENOSYS;
        return false;
    }
};
