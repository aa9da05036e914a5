/*
 * Starts a child process and follows it to its end on a detached reaper thread. The reaper, the
 * handle and each ExitWatch share one ChildWatch, which lives until the last of them is gone. The
 * reaper moves it through a fixed order: exited and how are set, the exit handler runs, handled is
 * set, the process is reaped, reaped is set. Signals sent through the handle and reads of /proc
 * take the same mutex and test exited first.
 */
#include "runtime/runtime_child.hpp"

#include "util/proc_stat.hpp"
#include "util/thread_body.hpp"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavrel {

// What the reaper and the handle share. `exited` is set while the process is still a
// zombie (waited for without reaping), so a kill under the mutex can never reach a
// process id that has already been handed to another process.
struct ChildWatch {
    ChildWatch(pid_t p, uint64_t s, ChildExitHandler handler)
        : pid(p)
        , serial(s)
        , on_exit(std::move(handler))
    {
    }
    pid_t const pid;
    uint64_t const serial;
    ChildExitHandler const on_exit;
    mutable std::mutex mutex;
    mutable std::condition_variable reaped_cv;
    bool exited = false;
    std::optional<ChildExit> how;
    bool handled = false; // the exit handler has returned
    bool reaped = false;
};

namespace {

std::atomic<uint64_t> next_serial { 1 };

void reap(std::shared_ptr<ChildWatch> watch)
{
    siginfo_t info {};
    // WNOWAIT reports the exit but leaves the zombie for the waitpid below; a wait interrupted by
    // a signal is started again.
    while (waitid(P_PID, static_cast<id_t>(watch->pid), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) { }
    ChildExit how;
    // si_status is the exit status or the signal number depending on si_code: an exit with 3 gives
    // false and 3, a SIGKILL gives true and 9.
    how.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    how.code = info.si_status;
    {
        // The lock ends with this block, so the handler may itself ask exited() or call kill(). It
        // must not call stop(), which waits for a reap that comes only after the handler returns.
        std::lock_guard lock(watch->mutex);
        watch->exited = true;
        watch->how = how;
    }
    // What the handler lets escape is logged: the child is reaped, and stop() returns, whatever it does.
    if (watch->on_exit)
        run_thread_body("The runtime's exit handler", [&] { watch->on_exit(watch->serial, how); });
    {
        std::lock_guard lock(watch->mutex);
        watch->handled = true;
    }
    // Wakes wait_handled; a waiting stop() wakes too, but sleeps on because reaped is still false.
    watch->reaped_cv.notify_all();
    int status = 0;
    while (waitpid(watch->pid, &status, 0) == -1 && errno == EINTR) { }
    {
        std::lock_guard lock(watch->mutex);
        watch->reaped = true;
    }
    watch->reaped_cv.notify_all();
}

}

std::string ChildExit::describe(std::string const& program) const
{
    if (!signalled)
        return program + " exited with status " + std::to_string(code);
    // Null for a number without a name; the text then gives the number alone.
    char const* name = sigabbrev_np(code);
    return program + " was killed by signal " + std::to_string(code) + (name ? " (SIG" + std::string(name) + ")" : "");
}

ExitWatch::ExitWatch(std::shared_ptr<ChildWatch const> watch)
    : m_watch(std::move(watch))
{
}

bool ExitWatch::exited() const
{
    std::lock_guard lock(m_watch->mutex);
    return m_watch->exited;
}

std::optional<ChildExit> ExitWatch::exit() const
{
    std::lock_guard lock(m_watch->mutex);
    return m_watch->how;
}

bool ExitWatch::ending() const
{
    // PF_EXITING of the process's flags (field 9 of /proc/PID/stat); read under the mutex
    // while the process is not reaped, so its id still names it.
    constexpr unsigned long exiting_flag = 0x4;
    std::lock_guard lock(m_watch->mutex);
    if (m_watch->exited)
        return true;
    auto flags = proc_stat_field(static_cast<uint32_t>(m_watch->pid), 9);
    // When the flags cannot be read the answer is false.
    return flags && (std::strtoul(flags->c_str(), nullptr, 10) & exiting_flag) != 0;
}

bool ExitWatch::wait_handled(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_watch->mutex);
    return m_watch->reaped_cv.wait_for(lock, limit, [&] { return m_watch->handled; });
}

tl::expected<std::unique_ptr<RuntimeChild>, int> RuntimeChild::spawn(SpawnRequest const& request,
    ChildExitHandler on_exit)
{
    auto pid = spawn_tied_process(request);
    if (!pid)
        return tl::unexpected(pid.error());
    // Drawn only after a successful start; the atomic increment gives children started at the same
    // time different serials.
    uint64_t serial = next_serial++;
    auto watch = std::make_shared<ChildWatch>(*pid, serial, std::move(on_exit));
    try {
        std::thread(reap, watch).detach();
    } catch (std::system_error const& e) {
        ::kill(*pid, SIGKILL);
        // No reaper took over, so the killed child is collected here or it would stay a zombie.
        // The exit handler does not run for it.
        while (waitpid(*pid, nullptr, 0) == -1 && errno == EINTR) { }
        return tl::unexpected(e.code().value());
    }
    return std::unique_ptr<RuntimeChild>(new RuntimeChild(std::move(watch), serial));
}

RuntimeChild::RuntimeChild(std::shared_ptr<ChildWatch> watch, uint64_t serial)
    : m_watch(std::move(watch))
    , m_serial(serial)
{
}

RuntimeChild::~RuntimeChild()
{
    // The reaper holds its own reference to the shared record, so it still runs the handler and
    // reaps the process after the handle is gone.
    kill();
}

uint32_t RuntimeChild::pid() const
{
    return static_cast<uint32_t>(m_watch->pid);
}

ExitWatch RuntimeChild::watch() const
{
    return ExitWatch(m_watch);
}

void RuntimeChild::kill()
{
    std::lock_guard lock(m_watch->mutex);
    if (!m_watch->exited)
        ::kill(m_watch->pid, SIGKILL);
}

void RuntimeChild::stop()
{
    kill();
    std::unique_lock lock(m_watch->mutex);
    // There is no time limit, and the wait includes the exit handler, since reaped is set after it
    // returns.
    m_watch->reaped_cv.wait(lock, [&] { return m_watch->reaped; });
}

bool RuntimeChild::wait_reaped(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_watch->mutex);
    return m_watch->reaped_cv.wait_for(lock, limit, [&] { return m_watch->reaped; });
}

}
