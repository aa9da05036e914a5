#include "runtime/process_spawn.hpp"

#include "errors/app_error.hpp"
#include "util/thread_body.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

extern char** environ;

namespace tavrel {

namespace {

std::vector<char*> argv_of(SpawnRequest const& request)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (auto const& arg : request.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Owns the posix_spawn attribute and file-action objects for one spawn.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    int route(int target, int source)
    {
        if (source < 0)
            return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                0);
        return posix_spawn_file_actions_adddup2(&actions, source, target);
    }

    int prepare(SpawnRequest const& request)
    {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        if (int err = posix_spawnattr_setsigmask(&attributes, &none))
            return err;
        if (int err = posix_spawnattr_setsigdefault(&attributes, &all))
            return err;
        if (int err = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
            return err;
        if (int err = route(0, -1))
            return err;
        if (int err = route(1, request.stdout_fd))
            return err;
        if (int err = route(2, request.stderr_fd))
            return err;
        return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}

tl::expected<pid_t, int> spawn_process(SpawnRequest const& request)
{
    SpawnSetup setup;
    if (int err = setup.prepare(request))
        return tl::unexpected(err);
    auto argv = argv_of(request);
    pid_t pid = 0;
    auto spawn = request.search_path ? posix_spawnp : posix_spawn;
    if (int err = spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ))
        return tl::unexpected(err);
    return pid;
}

namespace {

// In the child between fork and exec: only async-signal-safe calls. Reports a failure as
// its errno on `report` and exits.
[[noreturn]] void exec_tied_child(SpawnRequest const& request, char** argv, pid_t parent, int report)
{
    auto fail = [&](int err) {
        [[maybe_unused]] auto n = ::write(report, &err, sizeof err);
        _exit(127);
    };
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail(errno);
    // The program may have died between fork and prctl: then nobody would kill us later.
    if (getppid() != parent)
        _exit(127);
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null_in = open("/dev/null", O_RDONLY);
    int null_out = open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0)
        fail(errno);
    int out = request.stdout_fd >= 0 ? request.stdout_fd : null_out;
    int err = request.stderr_fd >= 0 ? request.stderr_fd : null_out;
    if (dup2(null_in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        fail(errno);
    // Every other descriptor closes at exec, the report pipe included (so a successful exec
    // reads as end of file on the other side).
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd)
            if (fd != report)
                close(fd);
    }
    execve(request.program.c_str(), argv, environ);
    fail(errno);
    _exit(127);
}

// Moves a descriptor above the standard ones (close-on-exec): a program started with
// descriptor 0, 1 or 2 closed gets such a number for a new pipe, which the child's own
// redirections would then overwrite.
int above_standard(int fd)
{
    if (fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    close(fd);
    errno = err;
    return moved;
}

// A close-on-exec pipe whose both ends are above the standard descriptors.
int report_pipe(int (&ends)[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    ends[0] = above_standard(ends[0]);
    ends[1] = above_standard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return 0;
    int err = errno;
    for (int fd : ends)
        if (fd >= 0)
            close(fd);
    return err;
}

tl::expected<pid_t, int> fork_tied(SpawnRequest const& request)
{
    int report[2];
    if (int err = report_pipe(report))
        return tl::unexpected(err);
    auto argv = argv_of(request);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        exec_tied_child(request, argv.data(), parent, report[1]);
    int fork_error = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return tl::unexpected(fork_error);
    }
    int child_error = 0;
    ssize_t n;
    while ((n = read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) { }
    close(report[0]);
    if (n > 0) {
        while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) { }
        return tl::unexpected(child_error ? child_error : ECHILD);
    }
    return pid;
}

// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not the process. The
// commands run on short-lived threads, so every tied child is forked by this one thread,
// which lives until the process ends. It is never joined or destroyed (its state is leaked
// on purpose), so no static destructor can meet it.
class TiedLauncher {
public:
    static TiedLauncher& instance()
    {
        static TiedLauncher* launcher = new TiedLauncher;
        return *launcher;
    }

    tl::expected<pid_t, int> spawn(SpawnRequest const& request)
    {
        std::optional<tl::expected<pid_t, int>> result;
        std::unique_lock lock(m_mutex);
        m_jobs.push_back([&] {
            tl::expected<pid_t, int> outcome = tl::unexpected(ENOMEM);
            // Whatever happens, the caller hears of it: a failure is an error, never a hang.
            run_thread_body("The runtime's launcher", [&] { outcome = fork_tied(request); });
            std::lock_guard done(m_mutex);
            result = outcome;
            m_done.notify_all();
        });
        m_work.notify_one();
        m_done.wait(lock, [&] { return result.has_value(); });
        return *result;
    }

private:
    TiedLauncher()
    {
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_jobs;
};

}

tl::expected<pid_t, int> spawn_tied_process(SpawnRequest const& request)
{
    try {
        return TiedLauncher::instance().spawn(request);
    } catch (std::system_error const& e) {
        return tl::unexpected(e.code().value());
    }
}

std::optional<CapturedRun> run_captured(std::string const& program, std::vector<std::string> const& args)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    auto pid = spawn_process({ program, args, true, fds[1], -1 });
    close(fds[1]);
    if (!pid) {
        close(fds[0]);
        return std::nullopt;
    }
    CapturedRun run;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            run.output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(*pid, &status, 0)) == -1 && errno == EINTR) { }
    run.exit_code = waited == *pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}
