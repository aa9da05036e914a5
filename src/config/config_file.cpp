#include "config/config_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace tavrel {

namespace {

Result<void> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(AppError::from_errno(errno));
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Result<void> write_file_synced(std::filesystem::path const& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(AppError::from_errno(errno));
    auto written = write_all(fd, text);
    if (written && ::fsync(fd) != 0)
        written = fail(AppError::from_errno(errno));
    if (::close(fd) != 0 && written)
        written = fail(AppError::from_errno(errno));
    return written;
}

Result<std::string> read_whole_file(std::filesystem::path const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(AppError::from_errno(errno));
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    bool failed = std::ferror(file);
    std::fclose(file);
    if (failed)
        return fail(AppError::io("Failed to read " + path.string()));
    return text;
}

}

std::filesystem::path config_temp_path(std::filesystem::path const& config_file)
{
    return std::filesystem::path(config_file).replace_extension("json.tmp");
}

Result<void> save_config_file(std::filesystem::path const& config_file, Config const& config)
{
    auto temp = config_temp_path(config_file);
    auto saved = write_file_synced(temp, write_config_json(config));
    if (saved && ::rename(temp.c_str(), config_file.c_str()) != 0)
        saved = fail(AppError::from_errno(errno));
    if (!saved) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
    }
    return saved;
}

Result<Config> load_or_create_config(std::filesystem::path const& config_file)
{
    std::error_code ec;
    if (!std::filesystem::exists(config_file, ec) || ec) {
        Config defaults = default_config();
        TRY(save_config_file(config_file, defaults));
        return defaults;
    }
    std::string text = TRY(read_whole_file(config_file));
    auto config = parse_config_json(text);
    if (!config) {
        std::cerr << "Warning: config.json is invalid, using defaults" << std::endl;
        return default_config();
    }
    return std::move(*config);
}

}
