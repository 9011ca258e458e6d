/*
 * Turns the entries of one device record into a list of recorders and hands out targets for them.
 * Discover opens the record, lets discovery fill it and keeps the entries that have text, each
 * under its index in the record; Target looks that index up again. The list and its targets share
 * ownership of the record, so a target stays usable after the list is gone. They also share the
 * record's single selection, so a target selects its own recorder before it asks the drive
 * anything.
 */
#include "backup/core/DiscRecorders.h"

#include "backup/disc/ScsiCommands.h"

namespace oku::backup {

namespace {

// One recorder of a shared device record; the record selects one recorder at a time.
class EngineDiscTarget : public DiscTarget {
public:
    EngineDiscTarget(std::shared_ptr<ScsiDevice> device, int index, std::string name)
        : m_pDevice(std::move(device)), m_nIndex(index), m_Name(std::move(name)) {}

    std::string Name() const override { return m_Name; }

    int Select() override {
        if (ScsiSelectDevice(*m_pDevice, m_nIndex) != 1) return kCannotWrite;
        return ScsiIsWritable(*m_pDevice) ? kReady : kNotWritable;
    }

    int CheckCapacity(uint64_t bytes) override {
        if (ScsiSelectDevice(*m_pDevice, m_nIndex) != 1 || !ScsiIsWritable(*m_pDevice)) return kMediaNotReady;
        // Widened before multiplying, since a disc of 2,298,496 blocks holds more bytes than 32
        // bits can count. With the reserve, 700,000,000 bytes need 710,240,000, so 346,797 free
        // blocks.
        const uint64_t room = uint64_t(ScsiGetFreeBlocks(*m_pDevice)) * 2048;
        return bytes + kDiscReserve <= room ? kCapacityOk : kNoRoom;
    }

    std::shared_ptr<ScsiDevice> Device() const override { return m_pDevice; }
    int Index() const override { return m_nIndex; }

private:
    std::shared_ptr<ScsiDevice> m_pDevice;
    int m_nIndex;
    std::string m_Name;
};

}  // namespace

std::string DiscRecorders::NameOf(const std::string& entryText, const std::string& device) {
    // The text is "host:target:lun,letter: " and then the vendor (8 characters), a blank and the
    // product (16 characters) as the drive gave them.
    // Runs of blanks become one, none at either end.
    auto trimmed = [](const std::string& s) {
        std::string out;
        for (char ch : s) {
            if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
        }
        // Runs are already collapsed, so at most one blank is left at the end.
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    std::string name;
    // The colons between the ids have no blank after them, so the first match ends the prefix.
    if (const size_t colon = entryText.find(": "); colon != std::string::npos) {
        const std::string ids = entryText.substr(colon + 2);
        const std::string vendor = trimmed(ids.substr(0, 8));
        // substr throws when its start lies past the end, hence the size check for short texts.
        const std::string product = ids.size() > 9 ? trimmed(ids.substr(9, 16)) : std::string();
        name = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
    }
    if (name.empty()) return device;
    return name + " (" + device + ")";
}

std::shared_ptr<DiscRecorders> DiscRecorders::Discover() {
    return Discover(oku::disc::systemDiscoveryPaths());
}

std::shared_ptr<DiscRecorders> DiscRecorders::Discover(const oku::disc::DiscoveryPaths& paths) {
    auto recorders = std::make_shared<DiscRecorders>();
    recorders->m_pDevice = std::shared_ptr<ScsiDevice>(ScsiOpenDevices());
    oku::disc::discoverDevices(*recorders->m_pDevice, paths);
    const ScsiDevice& dev = *recorders->m_pDevice;
    for (int i = 0; i < ScsiGetDeviceCount(dev); ++i) {
        const ScsiDeviceEntry& e = dev.list[size_t(i)];
        if (e.text.empty()) continue;  // answered, but not as a recorder
        recorders->m_List.push_back({i, NameOf(e.text, e.transport ? e.transport->name() : std::string())});
    }
    return recorders;
}

std::shared_ptr<DiscTarget> DiscRecorders::Target(int index) {
    // Compares record indexes, not list positions: if entry 0 was skipped, the first listed
    // recorder has index 1.
    for (const DiscRecorderInfo& r : m_List)
        if (r.index == index) return std::make_shared<EngineDiscTarget>(m_pDevice, index, r.name);
    return nullptr;
}

}  // namespace oku::backup
