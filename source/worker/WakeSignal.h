#pragma once

#include <chrono>
#include <semaphore.h>

// Wakes a sleeping worker thread from the audio thread. signal() never blocks
// and takes no lock: a POSIX semaphore's post is an atomic increment, plus one
// futex wake-up (a non-blocking system call) only while the worker sleeps.
// A condition variable would need its mutex for a wake that cannot be lost.
// Signals count: each lets one wait return, so one given while the worker is
// busy is seen at its next wait.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread, the audio thread included.
    void signal();
    // The worker: sleeps until a signal.
    void wait();
    // The worker: sleeps until a signal or the deadline; false at the deadline.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);

private:
    sem_t semaphore;
};
