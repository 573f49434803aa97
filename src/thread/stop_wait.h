#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace linkcaster {

// How often a wait that a stop must end looks at its stop token. Such waits neither register a
// std::stop_callback nor use std::condition_variable_any's stop-token waits (which rest on one):
// in GCC 12's libstdc++ without futexes, as for mingw-w64, the destructor of a callback that
// another thread is running waits on a semaphore whose wake-up can be lost, and the thread then
// blocks for good. A stop takes effect within one slice instead.
inline constexpr std::chrono::milliseconds kStopCheckSlice{20};

// Waits on `changed` until `done()` holds or `stop` is requested; true when done.
template <typename Done>
bool waitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       const std::stop_token& stop, Done done) {
    if (!stop.stop_possible()) {
        changed.wait(lock, done);
        return true;
    }
    while (!done()) {
        if (stop.stop_requested()) {
            return false;
        }
        changed.wait_for(lock, kStopCheckSlice);
    }
    return true;
}

}  // namespace linkcaster
