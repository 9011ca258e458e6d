// The client's eleven settings blocks, kept in memory for the whole run, and the one class that moves
// a block between memory and the key store. Each block is stored whole as its key's default value,
// type REG_DWORD. Passwords are text in memory and protected in the store (SettingsPasswords.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "client/core/FieldCipher.h"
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
    // Stores the whole block: 1, or 0 when the store refused the write.
    int SaveRegistrySection(int section);
    int WriteRegistrySection(int section) { return SaveRegistrySection(section); }
    // Section 3 first takes its defaults (all zero, byte 0 = 5); every other section is written with its
    // content in memory.
    int WriteDefaultSection(int section);

    // The main window's start: sections 0, 1, 2, 3, 5 and 6-10 loaded, then section 3 written back with
    // byte 1 cleared. 1 when every write succeeded.
    int LoadStartSections();

    // Password fields that the last read of section 1 or 5 could not open and so cleared.
    int UnreadablePasswords() const { return m_nUnreadablePasswords; }

private:
    const FieldCipher* cipher();
    template <typename Block>
    int saveProtected(const char* key, const Block& block);

    ClientRegistryBlocks& m_Blocks;
    KeyStore& m_Store;
    std::optional<FieldCipher> m_Cipher;
    bool m_bCipherTried = false;
    int m_nUnreadablePasswords = 0;
};

}  // namespace oku
