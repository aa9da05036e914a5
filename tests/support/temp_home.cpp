/*
 * Gives a test its own directory and environment, both undone by destructors, and reads and writes
 * whole files. The environment belongs to the process, so nested overrides of one variable must
 * end in reverse order to bring the first value back.
 */
#include "support/temp_home.hpp"

#include "util/file_text.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tavrel::test {

TempHome::TempHome()
{
    auto base = std::filesystem::path(TAVREL_BUILD_DIR) / "test-homes";
    std::filesystem::create_directories(base);
    // mkdtemp overwrites the six X characters in place, so this string holds the real path
    // afterwards.
    std::string pattern = (base / "home-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempHome::~TempHome()
{
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(std::string name, char const* value)
    : m_name(std::move(name))
{
    // Copied because setenv may invalidate the pointer. m_had tells a variable that was set but
    // empty from one that was not set.
    if (char const* old = std::getenv(m_name.c_str())) {
        m_had = true;
        m_old = old;
    }
    if (value)
        setenv(m_name.c_str(), value, 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::string read_file(std::filesystem::path const& path)
{
    return read_file_text(path);
}

void write_file(std::filesystem::path const& path, std::string const& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}
