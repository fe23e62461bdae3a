// Running a piece of a test against a deadline, for faults that would make
// the code under test loop forever: the test fails at once instead of
// stalling the suite until the runner's time-out.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

enum class Outcome
{
    True,     // the body finished in time and answered true
    False,    // it finished in time and answered false
    TimedOut, // it was still running at the deadline
    Crashed,  // it died on a signal or could not be run
};

// Runs `body` in a child process (a copy of this one) and waits at most
// `limit` for its answer. Nothing the body changes reaches this process.
inline Outcome RunWithDeadline(std::chrono::milliseconds limit, const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child < 0) return Outcome::Crashed;
    if (child == 0) _exit(body() ? 0 : 1);

    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return Outcome::Crashed;
        if (std::chrono::steady_clock::now() >= end)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Outcome::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!WIFEXITED(status)) return Outcome::Crashed;
    return WEXITSTATUS(status) == 0 ? Outcome::True : Outcome::False;
}

} // namespace testsupport
