// The test lookup server: answers address questions by recorder ID from a table of `ID ADDRESS` lines,
// and lists that table as the dynamic list. The protocol carries no port: a Dynamic site keeps its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/lookup/LookupProtocol.h"
#include "platform/ThreadSafety.h"

namespace oku::lookupd {

struct DirectoryEntry {
    std::string id;
    lookup::Address address{};
};

// The table: one `ID ADDRESS` line per recorder (ID 4-12 bytes, a dotted IPv4 address; 0.0.0.0 for a
// recorder without an address); blank lines and lines starting with '#' are skipped.
class LookupDirectory {
public:
    // False with the line and the reason in `error`.
    bool Load(const std::filesystem::path& file, std::string& error);
    bool Parse(const std::string& text, std::string& error);

    const std::vector<DirectoryEntry>& Entries() const { return entries_; }
    const DirectoryEntry* Find(const std::string& id) const;

    // The answer to one question; empty for a question the server does not know (the connection is
    // then closed without an answer). IDs unknown to the table get "Invalid ID"; the dynamic list pages
    // the whole table, 200 a page, the last page numbered 0xFFFF; the static list and the group list
    // are empty, and no group is known.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& question) const;

private:
    std::vector<DirectoryEntry> entries_;
    std::map<std::string, size_t> byId_;
};

struct DaemonOptions {
    std::string bind = "127.0.0.1";
    int port = lookup::kServerPort;  // 0 picks a free port
    bool silent = false;             // accept connections, never answer
};

class LookupDaemon {
public:
    LookupDaemon(LookupDirectory directory, DaemonOptions options);
    ~LookupDaemon();
    LookupDaemon(const LookupDaemon&) = delete;
    LookupDaemon& operator=(const LookupDaemon&) = delete;

    // Listens and starts the server's thread ("lookupd"). False with the reason in `error`.
    bool Open(std::string& error);
    // Ends the thread and closes every connection; joins.
    void Shutdown();
    int Port() const { return port_; }

    // Every question received, in order (for tests).
    std::vector<std::vector<uint8_t>> Questions() const;

private:
    void Run();
    void Serve(int fd);

    const LookupDirectory directory_;
    const DaemonOptions options_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> held_;  // silent mode: connections kept open unanswered (server thread only)
    mutable Mutex mutex_;
    std::vector<std::vector<uint8_t>> questions_ OKU_GUARDED_BY(mutex_);
};

}  // namespace oku::lookupd
