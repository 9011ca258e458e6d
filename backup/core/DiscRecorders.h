// CD/DVD recorders as backup targets: the recorders the disc engine finds on the machine, listed by
// their names, and the chosen one's checks (can it write, is there room). Every call may talk to a
// drive and wait for it, so none of them runs on the window's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/disc/ScsiDevice.h"

namespace oku::backup {

// A recorder chosen as the target of a backup.
class DiscTarget {
public:
    // Select: the recorder answers and its medium takes a session (kReady), answers but the medium
    // cannot be written (kNotWritable), or cannot be used (kCannotWrite).
    enum Selection : int { kCannotWrite = 0, kNotWritable = 1, kReady = 2 };
    // CheckCapacity: room for the bytes, no writable medium, or too little room.
    enum Capacity : int { kCapacityOk = 0, kMediaNotReady = 1, kNoRoom = 2 };
    // Room kept free on a disc beyond the backup itself: the viewer, the folders, the file system.
    static constexpr uint64_t kDiscReserve = 10'240'000;

    virtual ~DiscTarget() = default;
    // As the user sees it: vendor, product and the device ("PLEXTOR DVDR PX-716A (/dev/sr0)").
    virtual std::string Name() const = 0;
    virtual int Select() = 0;
    virtual int CheckCapacity(uint64_t bytes) = 0;
    // The device record the recorder is on and its index there, for writing to it; none for a target
    // that cannot be written.
    virtual std::shared_ptr<ScsiDevice> Device() const { return nullptr; }
    virtual int Index() const { return -1; }
};

struct DiscRecorderInfo {
    int index = -1;
    std::string name;
};

// The machine's recorders, found once.
class DiscRecorders {
public:
    // Discovery over `paths` (the machine's when not given).
    static std::shared_ptr<DiscRecorders> Discover();
    static std::shared_ptr<DiscRecorders> Discover(const oku::disc::DiscoveryPaths& paths);

    // The drives that answered as recorders.
    const std::vector<DiscRecorderInfo>& List() const { return m_List; }
    // A target on recorder `index` of the list; null for another number.
    std::shared_ptr<DiscTarget> Target(int index);

    // "vendor product (device)" from a device entry's text and its transport's name.
    static std::string NameOf(const std::string& entryText, const std::string& device);

private:
    std::shared_ptr<ScsiDevice> m_pDevice;
    std::vector<DiscRecorderInfo> m_List;
};

}  // namespace oku::backup
