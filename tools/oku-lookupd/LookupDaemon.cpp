/*
 * Answers recorder lookups over TCP from a table held in memory. Open binds the socket and starts
 * one thread; its loop in Run accepts a connection, and Serve reads one question, records it and
 * sends what the directory answers. The directory is constant once the daemon exists and is read
 * without a lock, while the record of questions is shared with callers under the mutex. Shutdown
 * signals the wake descriptor, which both the accepting and the reading poll watch, and joins the
 * thread before it closes any descriptor.
 */
#include "tools/oku-lookupd/LookupDaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Thread.h"

namespace oku::lookupd {

using namespace oku::lookup;

// A file that cannot be read leaves the present table as it was; one that fails in Parse does not.
bool LookupDirectory::Load(const std::filesystem::path& file, std::string& error) {
    const auto bytes = oku::readWholeFile(file, 16u << 20);
    if (!bytes) {
        error = file.string() + ": cannot be read";
        return false;
    }
    return Parse(std::string(bytes->begin(), bytes->end()), error);
}

bool LookupDirectory::Parse(const std::string& text, std::string& error) {
    entries_.clear();
    byId_.clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string id, address, extra;
        // Skipped lines still count, so the number in a message matches the file.
        if (!(words >> id) || id[0] == '#') continue;
        DirectoryEntry entry;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!idLengthFits(id)) return fail("the ID \"" + id + "\" is not 4 to 12 bytes");
        if (!(words >> address) || !parseAddressText(address, entry.address))
            return fail("no IPv4 address after the ID");
        // A remark after the address is refused too: '#' starts a comment only as the first
        // character of the first word.
        if (words >> extra) return fail("more than an ID and an address");
        if (byId_.count(id)) return fail("the ID \"" + id + "\" is listed twice");
        entry.id = id;
        // The index is taken before the push, so it is that of the new entry. Indexes stay right
        // when the vector grows, where pointers would not.
        byId_[id] = entries_.size();
        entries_.push_back(std::move(entry));
    }
    return true;
}

// The ID must match byte for byte, case included. The pointer holds until the table is next loaded
// or parsed.
const DirectoryEntry* LookupDirectory::Find(const std::string& id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &entries_[it->second];
}

namespace {

// Count and page follow the type byte as 32-bit little-endian numbers: page 258 is sent as 02 01
// 00 00.
void appendListPage(std::vector<uint8_t>& out, uint8_t type, uint32_t count, uint32_t page) {
    out.push_back(type);
    uint8_t header[kListHeaderSize];
    bytes::storeLe32(header, count);
    bytes::storeLe32(header + 4, page);
    out.insert(out.end(), header, header + sizeof header);
}

}  // namespace

std::vector<uint8_t> LookupDirectory::Answer(const std::vector<uint8_t>& q) const {
    if (q.empty()) return {};
    std::vector<uint8_t> out;
    switch (q[0]) {
        case kAskAddress:
        case kAskAddressSecond: {
            // All bytes after the type are the ID, so padding or a terminator would make it
            // unknown.
            const DirectoryEntry* e = Find(std::string(q.begin() + 1, q.end()));
            if (!e) return {kReplyInvalidId};
            if (e->address == Address{}) return {kReplyNoAddress};
            out.push_back(kReplyDynamicAddress);
            out.insert(out.end(), e->address.begin(), e->address.end());
            return out;
        }
        case kAskMembers:
            return {kReplyInvalidId};
        case kAskGroups:
        case kAskStaticList:
        case kAskDynamicList: {
            if (q.size() < 3) return {};
            const uint16_t page = bytes::loadLe16(q.data() + 1);
            if (q[0] != kAskDynamicList) {
                appendListPage(out, q[0] == kAskGroups ? kReplyGroupList : kReplyStaticList, 0, page);
                return out;
            }
            const size_t first = size_t{page} * kMaxListRecords;
            // With 450 entries and 200 a page, page 2 starts at 400 and carries 50. Page 3 would
            // start at 600, and the comparison keeps the subtraction from wrapping.
            const size_t count =
                first < entries_.size() ? std::min<size_t>(kMaxListRecords, entries_.size() - first) : 0;
            // A table of exactly 400 ends with page 1, with no empty page after it. An empty
            // table, or a page past the end, also answers as the last page.
            const bool last = first + count >= entries_.size();
            appendListPage(out, kReplyDynamicList, static_cast<uint32_t>(count),
                           last ? kLastDynamicPage : page);
            for (size_t i = first; i < first + count; ++i) {
                // Zeroed first, so a short ID is padded up to the address at offset 12. An ID of
                // 12 bytes fills its field and has no terminator.
                uint8_t record[kLookupEntrySize] = {};
                std::memcpy(record, entries_[i].id.data(), entries_[i].id.size());
                std::memcpy(record + 12, entries_[i].address.data(), 4);
                out.insert(out.end(), record, record + sizeof record);
            }
            return out;
        }
        default:
            return {};
    }
}

LookupDaemon::LookupDaemon(LookupDirectory directory, DaemonOptions options)
    : directory_(std::move(directory)), options_(std::move(options)) {}

LookupDaemon::~LookupDaemon() {
    Shutdown();
}

bool LookupDaemon::Open(std::string& error) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(options_.port));
    if (options_.port < 0 || options_.port > 65535 ||
        ::inet_pton(AF_INET, options_.bind.c_str(), &at.sin_addr) != 1) {
        error = "bad address to listen on";
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listenFd_ >= 0) ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        // The text is made before Shutdown, whose close calls may change errno.
        error = std::string("cannot listen: ") + std::strerror(errno);
        Shutdown();
        return false;
    }
    // With port 0 the system chooses, so the real port is read back for Port().
    socklen_t len = sizeof at;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = "cannot make the wake descriptor";
        Shutdown();
        return false;
    }
    // Started last, since the thread polls both descriptors from its first step.
    thread_ = oku::startThread("lookupd", [this] { Run(); });
    return true;
}

// Also cleans up after a failed Open, and a second call finds nothing left to do. The join comes
// before the closes: the thread might otherwise poll a number already reused for another
// descriptor, and held_ belongs to it until it ends.
void LookupDaemon::Shutdown() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) ::close(fd);
    held_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

std::vector<std::vector<uint8_t>> LookupDaemon::Questions() const {
    MutexLock lock(mutex_);
    return questions_;
}

void LookupDaemon::Run() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake count is never read off, so it stays readable: it ends a Serve in progress and
        // then this loop as well.
        if (p[1].revents & POLLIN) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (options_.silent) {
            // Kept open so that the client waits for an answer instead of seeing the connection
            // close.
            held_.push_back(fd);
            continue;
        }
        // Connections are served one after another, so a slow client delays the next.
        Serve(fd);
        ::close(fd);
    }
}

// Reads one question: it has no length prefix, so a question that carries an ID is taken as complete
// once it is at its longest or nothing more comes for a moment.
void LookupDaemon::Serve(int fd) {
    using Clock = std::chrono::steady_clock;
    // One limit for the whole question, however many pieces it comes in.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    std::vector<uint8_t> q;
    for (;;) {
        // Only the type byte is wanted at first; it then sets the bounds. An address question runs
        // from 5 to 13 bytes: with an 8-byte ID it has 9, past the least, and ends after 100 ms of
        // quiet.
        size_t least = 1, most = 1;
        if (!q.empty()) {
            switch (q[0]) {
                case kAskAddress:
                case kAskAddressSecond:
                    least = 1 + kMinIdLength, most = 1 + kMaxIdLength;
                    break;
                case kAskMembers:
                    least = 3 + kMinIdLength, most = 3 + kMaxIdLength;
                    break;
                case kAskGroups:
                case kAskDynamicList:
                case kAskStaticList:
                    least = most = 3;
                    break;
                default:
                    // An unknown type ends the reading at once and gets an empty answer.
                    least = most = q.size();
                    break;
            }
        }
        if (q.size() >= most) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const int wait = q.size() >= least ? 100 : static_cast<int>(left);
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = ::poll(p, 2, wait);
        if (n < 0 && errno == EINTR) continue;
        // Quiet or a shutdown ends only the reading; what has arrived is still recorded and
        // answered.
        if (n <= 0 || (p[1].revents & POLLIN)) break;
        uint8_t buffer[64];
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, most - q.size()), 0);
        if (got <= 0) break;
        q.insert(q.end(), buffer, buffer + got);
    }
    if (q.empty()) return;
    {
        // Recorded before the answer goes out, so a client that has its answer finds its question
        // in Questions().
        MutexLock lock(mutex_);
        questions_.push_back(q);
    }
    const std::vector<uint8_t> answer = directory_.Answer(q);
    size_t sent = 0;
    while (sent < answer.size()) {
        // send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace oku::lookupd
