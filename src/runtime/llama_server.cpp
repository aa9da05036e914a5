/*
 * Finds the llama-server program and starts it with its output flowing into a log file.
 * find_llama_server tries its places in a fixed order and returns the first hit; the caller puts
 * that path into LaunchSettings. launch_llama_server then joins three parts: a pipe, the child
 * that writes to it and the reader that moves the text into the log. A failure at any of these is
 * returned as an error text, with no child handed out.
 */
#include "runtime/llama_server.hpp"

#include "config/data_paths.hpp"
#include "errors/app_error.hpp"
#include "runtime/runtime_log_writer.hpp"
#include "util/processors.hpp"
#include "util/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tavrel {

namespace {

// The error_code overload reports an unreadable path as absent instead of throwing. Any kind of
// entry counts, a directory too.
bool entry_exists(std::filesystem::path const& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string trimmed(std::string const& text)
{
    auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}

std::optional<std::string> which_llama_server()
{
    // A run ended by a signal has exit code -1, so it is rejected here as well.
    auto run = run_captured("which", { "llama-server" });
    if (!run || run->exit_code != 0)
        return std::nullopt;
    // The printed path ends in a line break, which has to go before it can serve as a program
    // path.
    auto path = trimmed(to_valid_utf8(run->output));
    if (path.empty())
        return std::nullopt;
    return path;
}

}

std::vector<std::string> const& fixed_llama_server_paths()
{
    static std::vector<std::string> const paths = { "/opt/homebrew/bin/llama-server", "/usr/local/bin/llama-server",
        "/opt/homebrew/bin/llama.cpp/llama-server" };
    return paths;
}

Result<std::string> find_llama_server(std::optional<std::string> const& configured,
    std::filesystem::path const& runtimes_dir)
{
    return find_llama_server(configured, runtimes_dir, fixed_llama_server_paths());
}

Result<std::string> find_llama_server(std::optional<std::string> const& configured,
    std::filesystem::path const& runtimes_dir, std::vector<std::string> const& fixed_paths)
{
    // A configured path that does not exist is no error: the search moves on to the next place.
    if (configured && entry_exists(*configured))
        return *configured;
    auto bundled = runtimes_dir / "llama.cpp" / "llama-server";
    if (entry_exists(bundled))
        return bundled.string();
    // Taken as printed, without the existence test the other places get.
    if (auto found = which_llama_server())
        return *found;
    for (auto const& path : fixed_paths)
        if (entry_exists(path))
            return path;
    return fail(AppError::runtime(llama_server_not_found_text(runtimes_dir)));
}

std::string llama_server_not_found_text(std::filesystem::path const& runtimes_dir)
{
    return "llama-server was not found (looked at runtime.binaryPath in config.json, "
        + path_text(runtimes_dir / "llama.cpp" / "llama-server")
        + ", on PATH and in /usr/local/bin). Build it with `make runtime` in the Tavrel Manager source folder, "
          "or set runtime.binaryPath in config.json to a llama-server of your own.";
}

unsigned launch_thread_count()
{
    unsigned count = usable_processor_count();
    // Zero means the count is unknown; passing it on would ask for "--threads 0".
    return count == 0 ? 4 : count;
}

std::vector<std::string> llama_server_args(LaunchSettings const& settings, unsigned threads)
{
    return { "--model", settings.model_path, "--host", settings.host, "--port", std::to_string(settings.port),
        "--ctx-size", std::to_string(settings.context_size), "--threads", std::to_string(threads) };
}

tl::expected<std::unique_ptr<RuntimeChild>, std::string> launch_llama_server(LaunchSettings const& settings,
    std::filesystem::path const& log_file, ChildExitHandler on_exit, std::shared_ptr<OutputLogged> logged)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return tl::unexpected(os_error_text(errno));
    auto log = std::make_unique<CappedLogFile>(log_file, runtime_log_cap_bytes);
    // Both streams share one write end, so they reach the log through a single pipe. The false
    // turns off the PATH search: the program is used as the path given.
    SpawnRequest request { settings.program, llama_server_args(settings, launch_thread_count()), false, output[1],
        output[1] };
    auto child = RuntimeChild::spawn(request, std::move(on_exit));
    // The child has its own copies by now. If this one stayed open, the reader would never see end
    // of file after the server exits.
    close(output[1]);
    if (!child) {
        close(output[0]);
        return tl::unexpected(os_error_text(child.error()));
    }
    // Without the reader the server would block on a full pipe: kill it rather than hang.
    if (!pump_output_to_log(output[0], std::move(log), std::move(logged))) {
        (*child)->stop();
        // The reader reports only success or failure, so a fixed error number supplies the text.
        return tl::unexpected(os_error_text(EAGAIN));
    }
    // The two expected types differ in their error, so the pointer itself is moved out into a new
    // result.
    return std::move(*child);
}

}
