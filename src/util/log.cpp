#include "util/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavrel {

void log(LogLevel level, std::string const& message)
{
    static bool const enabled = std::getenv("TAVREL_LOG") != nullptr;
    if (!enabled)
        return;
    static std::mutex mutex;
    char const* name = level == LogLevel::Info ? "INFO" : level == LogLevel::Warn ? "WARN" : "ERROR";
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[%s] %s\n", name, message.c_str());
}

}
