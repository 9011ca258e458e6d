// Test helpers for the device layer and the write: a scripted transport that records every command, a
// recorder with a simulated drive, and reading a written session back from the medium file.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "backup/disc/IsoImport.h"
#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoWriter.h"
#include "backup/disc/ScsiCommands.h"
#include "backup/disc/ScsiDevice.h"
#include "backup/disc/SimulatedDrive.h"
#include "backup/disc/tests/IsoTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace oku::disc::testing {

inline ScsiOutcome good() {
    ScsiOutcome o;
    o.delivered = true;
    return o;
}

inline ScsiOutcome checkCondition(uint8_t key, uint8_t code, uint8_t qualifier = 0) {
    ScsiOutcome o = good();
    o.status = kScsiCheckCondition;
    makeSense(o.sense, key, code, qualifier);
    o.senseLength = 18;
    return o;
}

// "12 00 00 00 20 00" -> bytes.
inline std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    for (std::string byte; in >> byte;) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

struct Sent {
    std::vector<uint8_t> cdb;
    ScsiDirection direction;
    uint32_t length;
    std::vector<uint8_t> out;  // the data sent
};

// Answers every command as `answer` says (GOOD with no data when unset) and records it.
class ScriptedTransport : public ScsiTransport {
public:
    std::function<ScsiOutcome(const Sent&, uint8_t* data, uint32_t length)> answer;
    std::vector<Sent> sent;
    int opens = 0;
    bool refuseOpen = false;
    bool lastExclusive = false;

    bool open(bool exclusive, int* error) override {
        if (refuseOpen) {
            if (error) *error = EACCES;
            return false;
        }
        ++opens;
        open_ = true;
        lastExclusive = exclusive;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    ScsiOutcome execute(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data,
                        uint32_t length, uint32_t) override {
        Sent s{std::vector<uint8_t>(cdb, cdb + cdbLength), direction, length, {}};
        if (direction == ScsiDirection::Out && data) s.out.assign(data, data + length);
        sent.push_back(s);
        return answer ? answer(s, data, length) : good();
    }
    std::string name() const override { return "scripted"; }

private:
    bool open_ = false;
};

// A file tree: path below the root ("/" separated) -> bytes.
using Files = std::map<std::string, std::string>;

// Trees compared by name and bytes; a mismatch is shown by names and sizes.
inline ::testing::AssertionResult sameFiles(const Files& actual, const Files& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    auto list = [&](const Files& files, const Files& other) {
        std::string out;
        for (auto& [path, bytes] : files) {
            auto it = other.find(path);
            out += "  " + path + " (" + std::to_string(bytes.size()) + " bytes)" +
                   (it == other.end()     ? " only here"
                    : it->second != bytes ? " differs"
                                          : "") +
                   "\n";
        }
        return out;
    };
    return ::testing::AssertionFailure() << "got\n"
                                         << list(actual, expected) << "expected\n"
                                         << list(expected, actual);
}

// The files of the session at `start` on the medium file, read through the session's own Joliet tree.
inline Files readBack(const std::filesystem::path& medium, uint32_t start) {
    std::ifstream in(medium, std::ios::binary);
    auto readAt = [&](uint64_t at, size_t n) {
        std::string bytes(n, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    };
    auto sector = [&](uint32_t lba, uint8_t* out) {
        std::string s = readAt(uint64_t{lba} * kIsoSectorSize, kIsoSectorSize);
        if (s.size() != kIsoSectorSize) return false;
        std::memcpy(out, s.data(), kIsoSectorSize);
        return true;
    };
    ImportTree tree;
    std::string error;
    EXPECT_EQ(readJolietTree(sector, start, UINT32_MAX, tree, &error), ImportStatus::Imported) << error;
    Files out;
    std::vector<std::string> paths(tree.entries.size());
    for (size_t i = 0; i < tree.entries.size(); ++i) {
        const ImportEntry& e = tree.entries[i];
        std::string name = utf16ToUtf8(e.name);
        if (!e.folder && !name.empty() && name.back() == '.')
            name.pop_back();  // "README." stands for "README"
        paths[i] = e.parent < 0 ? name : paths[static_cast<size_t>(e.parent)] + "/" + name;
        if (!e.folder) out[paths[i]] = e.size ? readAt(uint64_t{e.extent} * kIsoSectorSize, e.size) : "";
    }
    return out;
}

// A recorder with a simulated drive, and burns of file trees onto it as the disc job does them.
struct Rig {
    oku::testing::TempRoot root;
    std::filesystem::path medium;
    std::shared_ptr<SimulatedDrive> drive;
    std::unique_ptr<ScsiDevice> dev = ScsiOpenDevices();
    IsoSession s;
    int burns = 0;

    // A drive with the medium at `at`, or a new one in the rig's own folder.
    explicit Rig(SimProfile profile, const std::filesystem::path& at = {}) {
        medium = at.empty() ? root.path() / "disc.img" : at;
        linkDevice(s, *dev);
        std::string error;
        drive = SimulatedDrive::load(medium, profile, &error);
        EXPECT_NE(drive, nullptr) << error;
        EXPECT_EQ(addDevice(*dev, drive, 'E', 1, 0, 0), 0);
        EXPECT_EQ(ScsiSelectDevice(*dev, 0), 1);
        s.job.timings.retryDelay = std::chrono::milliseconds(1);
        s.job.timings.readyPoll = std::chrono::milliseconds(1);
    }

    // Reset, import, the files as disk files, build. The import's outcome.
    ImportStatus prepare(const Files& files) {
        IsoResetSession(s);
        IsoSetVolumeId(s, u"dvr-backup");
        uint32_t used = 0;
        std::string error;
        ImportStatus imported = importSession(s, 0, u"\\", &used, &error);
        auto dir = root.path() / ("src" + std::to_string(++burns));
        for (auto& [path, bytes] : files) {
            writeFile(dir / path, bytes);
            IsoFolderEntry* folder = s.root;
            std::string rest = path;
            for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1))
                folder = addFolder(s, *folder, utf8ToUtf16(rest.substr(0, slash)));
            EXPECT_NE(addDiskFile(s, *folder, dir / path), nullptr) << path;
        }
        EXPECT_EQ(IsoBuildImage(s), 1);
        return imported;
    }

    struct Done {
        std::mutex m;
        std::condition_variable cv;
        int calls = 0;
        int result = -1;
        static void callback(int result, void* context) {
            auto* d = static_cast<Done*>(context);
            std::lock_guard lock(d->m);
            ++d->calls;
            d->result = result;
            d->cv.notify_all();
        }
    };

    // Starts the prepared write and waits for its end: the done callback's result, or -1 when the
    // write did not start (no callback may follow then).
    int write() {
        Done done;
        if (!IsoStartWrite(s, &Done::callback, &done)) {
            waitWrite(s.job);
            EXPECT_EQ(done.calls, 0);
            return -1;
        }
        waitWrite(s.job);
        std::lock_guard lock(done.m);
        EXPECT_EQ(done.calls, 1);
        return done.result;
    }

    int burn(const Files& files) {
        prepare(files);
        return write();
    }

    // The opcodes sent to the drive since the last call.
    std::vector<uint8_t> opcodes() {
        std::vector<uint8_t> out;
        for (auto& c : drive->commands()) out.push_back(c[0]);
        drive->clearCommands();
        return out;
    }
};

}  // namespace oku::disc::testing
