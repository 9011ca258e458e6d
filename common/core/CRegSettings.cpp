/*
 * Reads settings blocks and owner texts from a key store into fixed buffers, and gives out names
 * as views into them. Every access goes through Store(), which is the store given to the
 * constructor or else the machine's. The display block also needs a root path, so SetRoot(0) comes
 * before reading it. The read and write methods answer 1 for success and 0 for everything else.
 */
#include "common/core/CRegSettings.h"

#include <cstring>

#include "common/core/DialUpLock.h"
#include "platform/Cp949.h"
#include "platform/KeyStore.h"

namespace {
constexpr char kOwnerKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";

// A stored text value into a fixed field: up to its first NUL, cut on a character boundary.
bool readText(oku::KeyStore& store, const char* name, char (&field)[CRegSettings::kTextSize]) {
    auto value = store.read(kOwnerKey, name);
    // A missing value leaves the field as it was; ReadOwnerInfo's results depend on this.
    if (!value) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(value->data.data()), value->data.size());
    oku::copyToField(field, sizeof field, bytes.substr(0, bytes.find('\0')));
    return true;
}
}  // namespace

CRegSettings::CRegSettings()
    : m_SystemConfig{},
      m_CameraConfig{},
      m_UserConfig{},
      m_Display{},
      m_Other{},
      m_Organization{},
      m_Owner{},
      m_ProductId{} {}

CRegSettings::CRegSettings(oku::KeyStore& store) : CRegSettings() {
    // Only the address is kept, so the store must outlive this object.
    m_pStore = &store;
}

CRegSettings::~CRegSettings() = default;

CRegSettings& CRegSettings::Program() {
    static CRegSettings settings;
    return settings;
}

oku::KeyStore& CRegSettings::Store() {
    return m_pStore ? *m_pStore : oku::KeyStore::machine();
}

void CRegSettings::SetRoot(uint8_t selector) {
    m_RootSelector = selector;
    // Any selector but 0 empties the path, and ReadBlock then leaves the display block cleared.
    m_RootPath = selector == 0 ? oku::kClientRoot : "";
}

int CRegSettings::ReadBlock(int which) {
    switch (which) {
        case kSystemBlock:
            std::memset(m_SystemConfig, 0, sizeof m_SystemConfig);
            return 0;
        case kCameraBlock:
            std::memset(m_CameraConfig, 0, sizeof m_CameraConfig);
            return 0;
        case kUserBlock:
            std::memset(m_UserConfig, 0, sizeof m_UserConfig);
            return 0;
        case kDisplayBlock:
            // Cleared before the path is tested, so values from an earlier read do not survive
            // when there is no root.
            m_Display = {};
            if (m_RootPath.empty()) return 0;
            return Store().readBlock(m_RootPath + "Display", &m_Display, sizeof m_Display) ? 1 : 0;
        default:
            return 0;
    }
}

int CRegSettings::ReadClientBlock(void* buffer, size_t size, int which) {
    // The position in this table is the meaning of `which`: 0 is the system section, 1 the other
    // section and 2 to 6 the five network lists, so 4 reads kSectionNetworkList + 2.
    static constexpr int kSections[kClientBlockCount] = {
        oku::kSectionSystem,          oku::kSectionOther,           oku::kSectionNetworkList,
        oku::kSectionNetworkList + 1, oku::kSectionNetworkList + 2, oku::kSectionNetworkList + 3,
        oku::kSectionNetworkList + 4};
    if (!buffer) return 0;
    // Cleared before the range test, so a wrong `which` hands back zeros along with the 0. `size`
    // must not exceed the real buffer.
    std::memset(buffer, 0, size);
    if (which < 0 || which >= kClientBlockCount) return 0;
    return Store().readBlock(oku::kRegistrySections[kSections[which]].key, buffer, size) ? 1 : 0;
}

int CRegSettings::ReadOwnerInfo() {
    oku::KeyStore& store = Store();
    // The two texts are not read as a unit. Without an organisation the owner keeps its earlier
    // text; without an owner the result is 0 although the organisation has already been replaced.
    if (!readText(store, "RegisteredOrganization", m_Organization)) return 0;
    return readText(store, "RegisteredOwner", m_Owner) ? 1 : 0;
}

int CRegSettings::WriteOtherBlock(uint8_t* block, uint8_t dialUpInUse) {
    // The block is optional and only its first byte is touched. It takes the value as given while
    // the store gets a yes or no: 5 puts 5 in the block and sets the flag.
    if (block) block[0] = dialUpInUse;
    return oku::DialUpLock::writeFlag(Store(), dialUpInUse != 0) ? 1 : 0;
}

std::string_view CRegSettings::RecorderName() const {
    // The view points into m_SystemConfig, so copy the text before the next ReadBlock or the end
    // of this object.
    return oku::fieldText(reinterpret_cast<const char*>(m_SystemConfig + oku::dvr_system::kSiteTexts),
                          oku::dvr_system::kSiteTextsSize);
}

std::string_view CRegSettings::CameraTitle(int camera) const {
    // A number outside 0 to kCameraCount - 1 gives an empty title instead of reading beyond the
    // records, which lie back to back: camera 3 starts at 3 * kCameraRecordSize.
    if (camera < 0 || camera >= int(oku::kCameraCount)) return {};
    const uint8_t* record = m_CameraConfig + size_t(camera) * oku::kCameraRecordSize;
    return oku::fieldText(reinterpret_cast<const char*>(record + oku::camera_record::kTitle),
                          oku::camera_record::kTitleSize);
}
