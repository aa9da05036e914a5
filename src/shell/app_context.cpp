/*
 * Builds the constant context that the window shell starts from. run_context_builder starts a
 * thread with a large stack, which calls build_app_context and leaves the result in a BuilderJob;
 * an empty result ends the process.
 */
#include "shell/app_context.hpp"

#include "shell/window_icon.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace tavrel {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

bool read_number(std::string_view part, unsigned& out)
{
    // "0" passes but "01" does not, so each number has a single spelling.
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        return false;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && end == part.data() + part.size();
}

bool is_dev_url(std::string const& url)
{
    return url.starts_with("http://localhost:") && url.ends_with("/");
}

struct BuilderJob {
    EmbeddedAssetMap const* assets;
    std::optional<AppContext> result;
};

void* builder_thread(void* arg)
{
    auto* job = static_cast<BuilderJob*>(arg);
    job->result = build_app_context(*job->assets);
    return nullptr;
}

[[noreturn]] void fatal(std::string const& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(101);
}

}

std::optional<SemanticVersion> parse_version(std::string const& text)
{
    std::string_view rest = text;
    unsigned parts[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos || !read_number(rest.substr(0, dot), parts[i]))
            return std::nullopt;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view {};
    }
    return SemanticVersion { parts[0], parts[1], parts[2] };
}

std::optional<AppContext> build_app_context(EmbeddedAssetMap const& assets)
{
    AppContext context;
    context.dev_url = "http://localhost:1420/";
    auto version = parse_version(context.version);
    if (!version || !is_dev_url(context.dev_url) || context.main_window.label.empty())
        return std::nullopt;
    context.package.version = *version;
    // Just the address is kept, so the table must outlive the context.
    context.assets = &assets;
    context.icon_rgba = window_icon_rgba();
    context.permissions = PermissionAuthority::build(context.main_window.label);
    return context;
}

AppContext run_context_builder(EmbeddedAssetMap const& assets)
{
    // The job lives on this stack and the thread writes into it, so it must not be read or left
    // before the join below.
    BuilderJob job { &assets, std::nullopt };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, builder_thread, &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error instead of setting errno, hence strerror(err). No thread
    // exists in this case, so there is nothing to join.
    if (err != 0)
        fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(err)));
    pthread_join(thread, nullptr);
    if (!job.result)
        fatal("error while creating the generated application context");
    return std::move(*job.result);
}

}
