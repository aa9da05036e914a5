#include "runtime/process_spawn.hpp"

#include "errors/app_error.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tavrel {

namespace {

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
            return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (auto const& arg : request.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    auto spawn = request.search_path ? posix_spawnp : posix_spawn;
    if (int err = spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ))
        return tl::unexpected(err);
    return pid;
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

std::string os_error_text(int err) { return AppError::from_errno(err).text(); }

}
