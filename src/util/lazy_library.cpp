/*
 * Opens a shared library on the first symbol lookup and turns the loader's failures into text.
 */
#include "util/lazy_library.hpp"

#include "util/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace tavrel {

LazyLibrary::LazyLibrary(std::string soname)
    : m_soname(std::move(soname))
{
}

tl::expected<void*, std::string> LazyLibrary::symbol(char const* name)
{
    // A failed open also counts as done: it is not tried again, and later lookups get the stored
    // reason.
    std::call_once(m_opened, [this] {
        m_handle = ::dlopen(m_soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            char const* reason = ::dlerror();
            m_open_error = "cannot load " + m_soname + ": " + (reason ? reason : "unknown reason");
        }
    });
    if (!m_handle)
        return tl::unexpected(m_open_error);
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (!address)
        return tl::unexpected(m_soname + " has no " + name);
    return address;
}

void LazyLibrary::end_without(std::string const& reason)
{
    // The file only, because the next line writes the reason to standard error itself.
    log_to_file_only(LogLevel::Error, reason);
    std::fprintf(stderr, "%s\n", reason.c_str());
    // Ends at once, without running static destructors or exit handlers.
    std::_Exit(127);
}

}
