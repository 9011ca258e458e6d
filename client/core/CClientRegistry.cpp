#include "client/core/CClientRegistry.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#include "client/core/SettingsPasswords.h"
#include "platform/KeyStore.h"
#include "platform/Win32Types.h"

namespace oku {

void ClientRegistryBlocks::ResetToStartup() {
    *this = ClientRegistryBlocks{};
    system.alarmPort = kDefaultAlarmPort;
}

std::span<uint8_t> ClientRegistryBlocks::section(int s) {
    auto bytes = [](auto& block) { return std::span(reinterpret_cast<uint8_t*>(&block), sizeof block); };
    switch (s) {
        case kSectionSystem:
            return bytes(system);
        case kSectionMultiConnect:
            return bytes(multiConnect);
        case kSectionDisplay:
            return bytes(display);
        case kSectionSystemInfo:
            return bytes(systemInfo);
        case kSectionOther:
            return bytes(other);
        case kSectionSchedule:
            return bytes(schedule);
        default:
            if (s >= kSectionNetworkList && s < kSectionNetworkList + SiteTable::kLists)
                return bytes(sites.lists[s - kSectionNetworkList]);
            return {};
    }
}

CClientRegistry::CClientRegistry(ClientRegistryBlocks& blocks, KeyStore& store)
    : m_Blocks(blocks), m_Store(store) {}

CClientRegistry::~CClientRegistry() = default;

const FieldCipher* CClientRegistry::cipher() {
    if (!m_bCipherTried) {
        m_Cipher = FieldCipher::installation();
        m_bCipherTried = m_Cipher.has_value();  // a key that could not be had is tried again next time
    }
    return m_Cipher ? &*m_Cipher : nullptr;
}

int CClientRegistry::LoadRegistrySection(int section) {
    if (ReadRegistrySection(section)) return 1;
    return WriteDefaultSection(section);
}

int CClientRegistry::ReadRegistrySection(int section) {
    auto block = m_Blocks.section(section);
    if (block.empty()) return 0;
    auto v = m_Store.read(kRegistrySections[section].key);
    if (!v) return 0;
    std::memcpy(block.data(), v->data.data(), std::min(block.size(), v->data.size()));
    if (section == kSectionMultiConnect)
        m_nUnreadablePasswords = RevealPasswords(m_Blocks.multiConnect, cipher());
    if (section == kSectionSchedule) m_nUnreadablePasswords = RevealPasswords(m_Blocks.schedule, cipher());
    return 1;
}

template <typename Block>
int CClientRegistry::saveProtected(const char* key, const Block& block) {
    // The stored copy carries the protected forms; memory keeps the texts.
    Block stored = block;
    bool ok = ProtectPasswords(stored, cipher()) && m_Store.writeBlock(key, &stored, sizeof stored);
    ::explicit_bzero(&stored, sizeof stored);
    return ok ? 1 : 0;
}

int CClientRegistry::SaveRegistrySection(int section) {
    auto block = m_Blocks.section(section);
    if (block.empty()) return 0;
    const char* key = kRegistrySections[section].key;
    if (section == kSectionMultiConnect) return saveProtected(key, m_Blocks.multiConnect);
    if (section == kSectionSchedule) return saveProtected(key, m_Blocks.schedule);
    return m_Store.writeBlock(key, block.data(), block.size()) ? 1 : 0;
}

int CClientRegistry::WriteDefaultSection(int section) {
    if (section == kSectionSystemInfo) {
        m_Blocks.systemInfo = SystemInfoSettings{};
        m_Blocks.systemInfo.bytes[0] = kSystemInfoDefaultByte0;
    }
    return SaveRegistrySection(section);
}

int CClientRegistry::LoadStartSections() {
    int ok = 1;
    for (int s :
         {kSectionSystem, kSectionMultiConnect, kSectionDisplay, kSectionSystemInfo, kSectionSchedule})
        ok &= LoadRegistrySection(s);
    for (int s = kSectionNetworkList; s < kSectionNetworkList + SiteTable::kLists; ++s)
        ok &= LoadRegistrySection(s);
    m_Blocks.systemInfo.bytes[1] = 0;
    ok &= SaveRegistrySection(kSectionSystemInfo);
    return ok;
}

}  // namespace oku
