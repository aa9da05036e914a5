#pragma once

#include <filesystem>
#include <string>

namespace tavrel::test {

// A fresh directory under the build tree that stands in for $HOME; removed on destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(TempHome const&) = delete;
    TempHome& operator=(TempHome const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path data_root() const { return m_path / ".tavrel"; }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the scope; restores the old value afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, char const* value);
    ~ScopedEnv();

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

std::string read_file(std::filesystem::path const&);
void write_file(std::filesystem::path const&, std::string const& content);

}
