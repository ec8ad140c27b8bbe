#pragma once

#include <cstddef>
#include <span>

// The system's cryptographic random source. A source that cannot deliver reports it: secrets made
// from bytes that were never filled would be guessable.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // Fills all of `bytes`; false (with errno set) when the source cannot.
    virtual bool fill(std::span<std::byte> bytes) = 0;

    // The process-wide source: the kernel's unless a test installed another one.
    static RandomSource &instance();
    // Installs `source` (not owned); nullptr restores the kernel's.
    static void setInstance(RandomSource *source);
};

// getrandom(2): blocks only until the kernel's pool is first initialised, never returns weak bytes.
class KernelRandomSource final : public RandomSource
{
public:
    bool fill(std::span<std::byte> bytes) override;
};
