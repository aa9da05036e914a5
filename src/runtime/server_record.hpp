#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrel {

// What identifies one running llama-server exactly, for the record that lets a later run
// end a server that a crashed run left behind: the process id alone could name any process
// by then, so the boot, the process's start time (field 22 of /proc/PID/stat), its
// executable and the port it was told to use must all match.
struct ServerRecord {
    uint32_t pid = 0;
    uint64_t start_time = 0;
    uint16_t port = 0;
    std::string boot_id;
    std::string executable;

    bool operator==(ServerRecord const&) const = default;
};

// The program that started a server: its pid and start time, so that a later run can tell
// whether that program still runs (its server is then its own, not a leftover).
struct ServerOwner {
    uint32_t pid = 0;
    uint64_t start_time = 0;

    bool operator==(ServerOwner const&) const = default;
};

// This process, as a server's owner.
ServerOwner this_program();

// The record of a process as /proc shows it now; nothing when it is gone.
std::optional<ServerRecord> describe_process(uint32_t pid, uint16_t port);

// Written to a temporary file and renamed; a failure only means no record. A record
// without an owner counts as one whose owner is gone.
void write_server_record(std::filesystem::path const& file, ServerRecord const&,
    std::optional<ServerOwner> owner = std::nullopt);
std::optional<ServerRecord> read_server_record(std::filesystem::path const& file);
std::optional<ServerOwner> read_server_owner(std::filesystem::path const& file);
void remove_server_record(std::filesystem::path const& file);

enum class StaleServer { None, Ended, LeftAlone };

// At start-up: when the program that started the recorded server still runs (another
// process than this one, same start time), the server is that program's: it is left alone
// with its record. Otherwise, when the record names a process that is still exactly that
// server (same boot, start time, executable and --port), kills it and waits (up to `limit`)
// until it is gone; any other process is left alone, and the record is removed.
StaleServer end_recorded_server(std::filesystem::path const& file,
    std::chrono::milliseconds limit = std::chrono::seconds(5));

}
