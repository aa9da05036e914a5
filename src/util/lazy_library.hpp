#pragma once

#include <tl/expected.hpp>

#include <mutex>
#include <string>

namespace tavrel {

// A system library opened (dlopen) when it is first needed instead of by the dynamic loader
// at the program's start, so that a process that never needs it neither maps it nor pays for
// its relocations: libarchive and its compressors, needed only to unpack a skill pack, ICU,
// for case mapping and character classes, and libsodium, for the session's token and the
// offline sign-in. Opened once, never closed; any thread may ask for its symbols.
class LazyLibrary {
public:
    explicit LazyLibrary(std::string soname);
    LazyLibrary(LazyLibrary const&) = delete;
    LazyLibrary& operator=(LazyLibrary const&) = delete;

    // The address of `name`, the library opened first; when it cannot be opened or has no such
    // symbol, the loader's reason with the library's name.
    tl::expected<void*, std::string> symbol(char const* name);

    // Points `slot` at the function `name`; false, with the reason in `error`, when it cannot.
    // Nothing is done once `error` holds a reason, so a table of functions can be bound one
    // after the other and its first failure read at the end.
    template<typename F>
    bool bind(F*& slot, char const* name, std::string& error)
    {
        if (!error.empty())
            return false;
        auto found = symbol(name);
        if (!found) {
            error = std::move(found.error());
            return false;
        }
        slot = reinterpret_cast<F*>(*found);
        return true;
    }

    // For a library the program cannot do without: ends the program with status 127 and
    // `reason` in the log and on standard error, as the dynamic loader would have ended it at
    // its start.
    [[noreturn]] static void end_without(std::string const& reason);

private:
    std::string m_soname;
    std::once_flag m_opened;
    void* m_handle = nullptr;
    std::string m_open_error;
};

}

// The name of a C function as the library exports it, after the headers' own renaming (ICU
// appends its version: u_charType is u_charType_72).
#define TAVREL_SYMBOL_NAME(function) TAVREL_SYMBOL_TEXT(function)
#define TAVREL_SYMBOL_TEXT(function) #function
