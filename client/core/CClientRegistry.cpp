/*
 * Moves each settings section between its block in memory and its key in the store, with the
 * section number picking both. Loading copies the stored bytes over the block and, for the two
 * password sections, then opens the protected fields. Saving those sections works on a separate
 * copy that gets protected, so the block in memory keeps its text. Forms that could not be opened
 * wait in a list per section, filled by a read and written back by a save, so a password section
 * has to be read before it is saved. Both directions share one cipher, looked up on first need.
 */
#include "client/core/CClientRegistry.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "client/core/SettingsPasswords.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"
#include "platform/Win32Types.h"

namespace oku {

void ClientRegistryBlocks::ResetToStartup() {
    *this = ClientRegistryBlocks{};
    system.alarmPort = kDefaultAlarmPort;
}

// The span views the live block, so writing through it changes the settings themselves. Callers
// use the empty span as the sign of a bad section number.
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
            // The site lists sit behind the fixed sections: with the first list at section 6,
            // section 8 gives lists[2].
            if (s >= kSectionNetworkList && s < kSectionNetworkList + SiteTable::kLists)
                return bytes(sites.lists[s - kSectionNetworkList]);
            return {};
    }
}

CClientRegistry::CClientRegistry(ClientRegistryBlocks& blocks, KeyStore& store)
    : m_Blocks(blocks), m_Store(store) {}

CClientRegistry::~CClientRegistry() = default;

const FieldCipher* CClientRegistry::ReadCipher() {
    // Looked for again while missing, so a key put back during the run is found.
    if (!m_Cipher) m_Cipher = FieldCipher::installed(&m_KeyState);
    // The pointer leads into m_Cipher, so it must not outlive this object.
    return m_Cipher ? &*m_Cipher : nullptr;
}

const FieldCipher* CClientRegistry::CipherToProtect(int section, bool keptForms) {
    if (const FieldCipher* c = ReadCipher()) return c;
    // Only a missing key may be replaced by a new one. A key file that is there but unusable ends
    // here, as do forms kept from this section, because a new key could not open what the old one
    // protected.
    if (m_KeyState != FieldCipher::KeyState::kMissing || keptForms) return nullptr;
    const int other = section == kSectionMultiConnect ? kSectionSchedule : kSectionMultiConnect;
    // The other password section is judged by what the store holds, since its block in memory may
    // not be loaded yet and carries text rather than protected forms.
    if (auto v = m_Store.read(kRegistrySections[other].key)) {
        // The scratch blocks start zeroed, so a stored value shorter than the block leaves zeros
        // behind it for the check.
        auto otherStored = std::make_unique<ClientRegistryBlocks>();
        auto block = otherStored->section(other);
        std::memcpy(block.data(), v->data.data(), std::min(block.size(), v->data.size()));
        if (other == kSectionMultiConnect ? HoldsProtectedPasswords(otherStored->multiConnect)
                                          : HoldsProtectedPasswords(otherStored->schedule))
            return nullptr;
    }
    m_Cipher = FieldCipher::installation();
    if (m_Cipher) m_KeyState = FieldCipher::KeyState::kReady;
    return m_Cipher ? &*m_Cipher : nullptr;
}

int CClientRegistry::UnreadablePasswords() const {
    // Each read replaces its section's list, so reading a section twice does not count its
    // passwords twice. The count for other data only grows.
    return static_cast<int>(m_KeptMulti.size() + m_KeptSchedule.size()) + m_nOtherUnreadable;
}

bool CClientRegistry::TakePasswordNotice() {
    // Asking while nothing is unreadable does not use up the notice; a later read that finds such
    // a password can still raise it.
    if (m_bNoticeGiven || UnreadablePasswords() == 0) return false;
    m_bNoticeGiven = true;
    return true;
}

int CClientRegistry::LoadRegistrySection(int section) {
    // A section number outside the range fails in both steps and gives 0.
    if (ReadRegistrySection(section)) return 1;
    return WriteDefaultSection(section);
}

int CClientRegistry::ReadRegistrySection(int section) {
    auto block = m_Blocks.section(section);
    // This test comes before the key table is indexed, so a bad section number never reaches the
    // table.
    if (block.empty()) return 0;
    auto v = m_Store.read(kRegistrySections[section].key);
    if (!v) return 0;
    std::memcpy(block.data(), v->data.data(), std::min(block.size(), v->data.size()));
    ::explicit_bzero(v->data.data(), v->data.size());
    // At this point the password fields still hold the stored forms; they have to be opened before
    // the block is used.
    if (section == kSectionMultiConnect || section == kSectionSchedule) readPasswords(section);
    return 1;
}

void CClientRegistry::readPasswords(int section) {
    const char* key = kRegistrySections[section].key;
    auto forms = m_Store.read(key, kPasswordFormsValue);
    // This is only a view into forms, which must live until RevealPasswords returns. Without a
    // recorded value it stays empty.
    std::span<const uint8_t> recorded;
    if (forms) recorded = forms->data;
    PasswordReading r = section == kSectionMultiConnect
                            ? RevealPasswords(m_Blocks.multiConnect, recorded, ReadCipher())
                            : RevealPasswords(m_Blocks.schedule, recorded, ReadCipher());
    // The list must be in place before the save further down, which takes the forms to write back
    // from it.
    Kept(section) = std::move(r.unreadable);
    if (!Kept(section).empty())
        OKU_LOG_WARN("client", "%zu stored password(s) of %s could not be read (key %s)",
                     Kept(section).size(), key,
                     m_KeyState == FieldCipher::KeyState::kReady     ? "present"
                     : m_KeyState == FieldCipher::KeyState::kMissing ? "missing"
                                                                     : "unusable");
    // Forms from before the entry binding are read that way once and stored again bound to their entry.
    if (r.openedByName > 0 && !SaveRegistrySection(section))
        OKU_LOG_WARN("client", "passwords of %s could not be stored again bound to their entries", key);
}

// Tries first with the key already present, if there is one, and asks for a new key only when
// ProtectPasswords reports that it needs one. The second try starts again from a fresh copy of the
// block, because the first may have changed some fields.
template <typename Block>
int CClientRegistry::saveProtected(int section, const Block& block) {
    const char* key = kRegistrySections[section].key;
    // The stored copy carries the protected forms; memory keeps the texts.
    auto stored = std::make_unique<Block>(block);
    // A working copy: it replaces the section's list only after the write succeeded, so a failed
    // save loses no kept form.
    std::vector<KeptPassword> kept = Kept(section);
    std::vector<uint8_t> forms;
    ProtectResult r = ProtectPasswords(*stored, ReadCipher(), kept, forms);
    if (r == ProtectResult::kNeedsKey) {
        if (const FieldCipher* c = CipherToProtect(section, !kept.empty())) {
            *stored = block;
            r = ProtectPasswords(*stored, c, kept, forms);
        }
    }
    // The block and the record of its forms are read back as a pair, so one transaction writes
    // both. Nothing is written unless protection finished.
    bool ok = r == ProtectResult::kDone && m_Store.transaction([&] {
        return m_Store.writeBlock(key, stored.get(), sizeof(Block)) &&
               m_Store.write(key, kPasswordFormsValue, REG_BINARY, forms);
    });
    ::explicit_bzero(stored.get(), sizeof(Block));
    if (ok) {
        Kept(section) = std::move(kept);
        return 1;
    }
    OKU_LOG_WARN("client", "%s not saved: %s", key,
                 r == ProtectResult::kNotStorable ? "a password is not storable"
                 : r == ProtectResult::kNeedsKey
                     ? "no usable password key (stored passwords depend on the missing one)"
                 : r == ProtectResult::kFailed ? "a password could not be protected"
                                               : "the key store refused the write");
    return 0;
}

int CClientRegistry::SaveRegistrySection(int section) {
    auto block = m_Blocks.section(section);
    if (block.empty()) return 0;
    if (section == kSectionMultiConnect) return saveProtected(section, m_Blocks.multiConnect);
    if (section == kSectionSchedule) return saveProtected(section, m_Blocks.schedule);
    // Sections without passwords go to the store byte for byte.
    return m_Store.writeBlock(kRegistrySections[section].key, block.data(), block.size()) ? 1 : 0;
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
    // This has to follow the load, which would otherwise bring the stored byte back.
    m_Blocks.systemInfo.bytes[1] = 0;
    ok &= SaveRegistrySection(kSectionSystemInfo);
    return ok;
}

}  // namespace oku
