/*
 * Runs a thread's body and logs what it throws. Building the message can throw too, hence the
 * inner handlers: an exception leaving a noexcept function ends the process.
 */
#include "util/thread_body.hpp"

#include "util/log.hpp"

#include <exception>
#include <string>

namespace tavrel {

void run_thread_body(char const* what, std::function<void()> const& body) noexcept
{
    try {
        body();
        return;
    } catch (std::exception const& e) {
        try {
            log_error(std::string(what) + " ended by a failure: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            log_error(std::string(what) + " ended by a failure of unknown kind");
        } catch (...) {
        }
    }
}

}
