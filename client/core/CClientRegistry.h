// The client's eleven settings blocks, kept in memory for the whole run, and the one class that moves
// a block between memory and the key store. Each block is stored whole as its key's default value,
// type REG_DWORD. Passwords are text in memory and protected in the store (SettingsPasswords.h).
//
// A stored password that cannot be read (the key file missing or damaged, another key, its entry
// changed in the store) is cleared in memory and kept as stored: saves write it back unchanged until a
// password is typed in its place or its entry changes, so the right key brings it back. The operator is
// told once (TakePasswordNotice). While stored forms depend on a missing key file, no new key is made:
// a save that would need one fails instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/core/FieldCipher.h"
#include "client/core/SettingsPasswords.h"
#include "common/core/ClientRegistryBlocks.h"
#include "common/core/SiteTable.h"

namespace oku {

class KeyStore;

struct ClientRegistryBlocks {
    ClientSystemSettings system{};
    MultiConnectBlock multiConnect{};
    DisplaySettings display{};
    SystemInfoSettings systemInfo{};
    OtherSettings other{};
    ScheduleSettings schedule{};
    SiteTable sites;  // sections 6-10

    // The content before anything is loaded: all zero, the alarm port 5824.
    void ResetToStartup();
    // A section's block; empty outside 0-10.
    std::span<uint8_t> section(int s);
};

class CClientRegistry {
public:
    CClientRegistry(ClientRegistryBlocks& blocks, KeyStore& store);
    virtual ~CClientRegistry();
    CClientRegistry(const CClientRegistry&) = delete;
    CClientRegistry& operator=(const CClientRegistry&) = delete;

    // Reads the section; when its key is missing, writes the block's defaults under it. 1, or 0 when
    // that write failed (the block in memory holds the defaults all the same).
    int LoadRegistrySection(int section);
    // Reads the stored block into memory: 1, or 0 when the key is missing (the block is unchanged). A
    // stored value shorter than the block fills its front and the rest keeps its content; a longer one
    // is cut to the block.
    int ReadRegistrySection(int section);
    // Stores the whole block: 1, or 0 when the store refused the write or, for sections 1 and 5, a
    // password could not be protected (not storable, see TypedPassword, or no key to protect it with);
    // the stored block is then unchanged.
    int SaveRegistrySection(int section);
    int WriteRegistrySection(int section) { return SaveRegistrySection(section); }
    // Section 3 first takes its defaults (all zero, byte 0 = 5); every other section is written with its
    // content in memory.
    int WriteDefaultSection(int section);

    // The main window's start: sections 0, 1, 2, 3, 5 and 6-10 loaded, then section 3 written back with
    // byte 1 cleared. 1 when every write succeeded.
    int LoadStartSections();

    // Stored password fields that could not be read: those of sections 1 and 5 as last read, and those
    // reported by AddUnreadablePasswords.
    int UnreadablePasswords() const;
    // True once per object, the first time it is asked while stored passwords could not be read: the
    // program tells the operator then ("stored passwords could not be read").
    bool TakePasswordNotice();
    // The installation key as last looked for.
    FieldCipher::KeyState PasswordKeyState() const { return m_KeyState; }
    // The cipher that opens stored forms when the key file is there and sound; never makes a key.
    const FieldCipher* ReadCipher();
    // Password fields of other stored data (the saved multi-connection groups) that could not be read.
    void AddUnreadablePasswords(int count) { m_nOtherUnreadable += count; }

private:
    void readPasswords(int section);
    template <typename Block>
    int saveProtected(int section, const Block& block);
    // The cipher for a save; a missing key is made only when no stored form depends on it (`keptForms`:
    // the forms of this save written back; the other password section as stored).
    const FieldCipher* CipherToProtect(int section, bool keptForms);
    std::vector<KeptPassword>& Kept(int section) {
        return section == kSectionMultiConnect ? m_KeptMulti : m_KeptSchedule;
    }

    ClientRegistryBlocks& m_Blocks;
    KeyStore& m_Store;
    std::optional<FieldCipher> m_Cipher;
    FieldCipher::KeyState m_KeyState = FieldCipher::KeyState::kReady;
    std::vector<KeptPassword> m_KeptMulti;
    std::vector<KeptPassword> m_KeptSchedule;
    int m_nOtherUnreadable = 0;
    bool m_bNoticeGiven = false;
};

}  // namespace oku
