/*
 * Keeps two configuration images per page, one edited and one as copied in, and merges changed
 * pages into the slot. CopyIn must come first, as it makes both images equal; Load and Store then
 * run the page's form over the edited one. WriteBackPages finally compares the two images over the
 * page's ranges, copies those ranges and gathers what to send.
 */
#include "client/core/SetupDriver.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace oku::client::setup {
namespace {

std::vector<std::span<uint8_t>> SectionsOf(RecorderConfig& c) {
    return {c.section(kTagSystem), c.section(kTagCameras), c.section(kTagSensors), c.section(kTagUsers)};
}

std::vector<std::span<const uint8_t>> SectionsOf(const RecorderConfig& c) {
    return {c.section(kTagSystem), c.section(kTagCameras), c.section(kTagSensors), c.section(kTagUsers)};
}

std::span<const uint8_t> RangeOf(const RecorderConfig& c, const ByteRange& r) {
    auto s = c.section(r.block + 1);
    // The size is compared with the room left after the offset, so a huge size cannot wrap: offset
    // 10 and size 5 in a 12-byte section gives 5 > 2, hence an empty span.
    if (r.offset > s.size() || r.size > s.size() - r.offset) return {};
    return s.subspan(r.offset, r.size);
}

}  // namespace

RecorderPage::RecorderPage()
    : m_Config(std::make_unique<RecorderConfig>()), m_Original(std::make_unique<RecorderConfig>()) {}

RecorderPage::~RecorderPage() = default;

void RecorderPage::AddChange(ConfigChangeFlags& flags, unsigned& sections) const {
    flags.bytes[FlagIndex()] = 1;
    sections |= Sections();
}

void RecorderPage::CopyIn(const RecorderConfig& slot) {
    *m_Config = slot;
    *m_Original = slot;
    m_bModified = 0;
}

bool RecorderPage::Modified() const {
    if (m_bModified) return true;
    for (const ByteRange& r : Ranges()) {
        // A range outside its section is empty on both sides and so counts as unchanged.
        auto a = RangeOf(*m_Config, r), b = RangeOf(*m_Original, r);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
    }
    return false;
}

void RecorderPage::WriteBack(RecorderConfig& slot) const {
    for (const ByteRange& r : Ranges()) {
        auto from = RangeOf(*m_Config, r);
        auto to = slot.section(r.block + 1);
        if (from.empty() || r.offset + r.size > to.size()) continue;
        std::memcpy(to.data() + r.offset, from.data(), from.size());
    }
}

FormValues RecorderPage::Load() const {
    // The pointer yields a non-const image even in a const method; as_const selects the read-only
    // overload.
    const auto blocks = SectionsOf(std::as_const(*m_Config));
    return PageForm().Load(blocks);
}

FormRefusal RecorderPage::Store(const FormValues& values) {
    const auto blocks = SectionsOf(*m_Config);
    return PageForm().Store(values, blocks);
}

ConfigWriteBack WriteBackPages(std::span<RecorderPage* const> pages, RecorderConfig& slot) {
    ConfigWriteBack out;
    // Where the ranges of two changed pages overlap, the later page wins.
    for (RecorderPage* p : pages) {
        if (!p || !p->Modified()) continue;
        p->WriteBack(slot);
        p->AddChange(out.flags, out.sections);
    }
    return out;
}

bool SensorPagesShown(uint32_t model) {
    return model != 0x20000000 && model != 0x20000100;
}

}  // namespace oku::client::setup
