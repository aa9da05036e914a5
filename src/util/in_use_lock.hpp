#pragma once

#include <filesystem>

namespace tavrel {

// A file or folder that a running program is still working on (a download, an unpacking)
// holds an advisory lock (flock) on an open descriptor of it; one that no program holds
// is what a crash left behind.
class InUseLock {
public:
    // Holds the lock on `fd` (not owned) until the lock is destroyed or `fd` is closed.
    static bool hold(int fd);
    // Opens `path` (a file or a folder, links not followed; a missing file is created when
    // `create_file`) and holds the lock; held() is false when it could not.
    explicit InUseLock(std::filesystem::path const& path, bool create_file = false);
    ~InUseLock();
    InUseLock(InUseLock const&) = delete;
    InUseLock& operator=(InUseLock const&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Removes `path` (with all it holds) unless a program holds its lock; true when removed.
bool remove_when_unused(std::filesystem::path const& path);

}
