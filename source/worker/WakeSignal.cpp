/*
 * Both waits take one count from a POSIX semaphore and sleep again when a signal handler
 * interrupts them.
 */
#include "WakeSignal.h"

#include <cerrno>
#include <ctime>
#include <system_error>

WakeSignal::WakeSignal()
{
    // Shared by this process's threads only; no wake is pending at first.
    if (sem_init(&semaphore, 0, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "sem_init");
}

WakeSignal::~WakeSignal()
{
    sem_destroy(&semaphore);
}

void WakeSignal::signal()
{
    sem_post(&semaphore);
}

void WakeSignal::wait()
{
    while (sem_wait(&semaphore) != 0 && errno == EINTR)
    {
    }
}

bool WakeSignal::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    // The steady clock is CLOCK_MONOTONIC, which sem_clockwait takes as it is.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec until{};
    // 2500000000 ns gives 2 s and 500000000 ns.
    until.tv_sec = static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    // The deadline is absolute, so a retry after EINTR doesn't lengthen the wait.
    for (;;)
    {
        if (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
