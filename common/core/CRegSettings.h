// The one settings object of the search and backup programs: it reads the client's shared blocks
// (site rows, display order, dial-up flag) and holds the texts that describe the recorder being shown
// (site texts, camera titles, owner and organisation) for prints and trailers. Locally these come from
// this machine; after a remote log-in the main window overwrites them with the recorder's own.
//
// Every read is bounded by its target: a stored value longer than the target is cut to it. The object
// has no lock: it belongs to the GUI thread, and link threads post what they received to that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/ClientRegistryBlocks.h"
#include "common/core/RecorderConfigLayout.h"

namespace oku {
class KeyStore;
}

class CRegSettings {
public:
    // ReadBlock: 0-2 only clear the recorder's blocks, 3 reads the display block below the root.
    enum Block : int { kSystemBlock = 0, kCameraBlock = 1, kUserBlock = 2, kDisplayBlock = 3 };
    // ReadClientBlock: always below "Software\ZUR_Iduviv\"; 2-6 are "NetworkList" to "NetworkList4".
    enum ClientBlock : int {
        kClientSystem = 0,
        kClientOther = 1,
        kClientNetworkList = 2,
        kClientBlockCount = 7
    };

    static constexpr size_t kTextSize = 128;
    static constexpr size_t kProductIdSize = 30;

    // Reads the machine's settings store (the one of the current OKU_ROOT, looked up at each use).
    CRegSettings();
    // Reads `store`, which must outlive the object.
    explicit CRegSettings(oku::KeyStore& store);
    virtual ~CRegSettings();
    CRegSettings(const CRegSettings&) = delete;
    CRegSettings& operator=(const CRegSettings&) = delete;

    // The program's one instance, on the machine's store.
    static CRegSettings& Program();

    // 0 selects the client root "Software\ZUR_Iduviv\"; another selector leaves no root, so
    // ReadBlock(3) finds nothing.
    void SetRoot(uint8_t selector);
    const std::string& RootPath() const { return m_RootPath; }

    // 1 when the block was read, 0 otherwise; the target is zeroed first either way.
    int ReadBlock(int which);
    // Reads a client block into `buffer` (zeroed first over `size`): 1 when the key exists, else 0.
    int ReadClientBlock(void* buffer, size_t size, int which);
    // The machine's registered organisation and owner ("Software\Microsoft\Windows NT\CurrentVersion",
    // values "RegisteredOrganization" and "RegisteredOwner"), each cut to 127 bytes on a character
    // boundary. 1 when both were read; a text not read keeps its value.
    int ReadOwnerInfo();
    // Sets byte 0 of the 100-byte `block` to the flag and stores the flag in the shared Other block
    // without touching its other bytes, which other programs own (read, change, write under the store's
    // lock). 1 on success, 0 when the store could not be written.
    int WriteOtherBlock(uint8_t* block, uint8_t dialUpInUse);

    // The recorder name: the text at byte 4 of the system block, up to its NUL (at most 128 bytes).
    std::string_view RecorderName() const;
    // A camera's title (0-15), up to its NUL (at most 128 bytes); empty for another camera number.
    std::string_view CameraTitle(int camera) const;

    uint8_t m_RootSelector = 0;
    uint8_t m_SystemConfig[oku::kDvrSystemConfigSize];
    uint8_t m_CameraConfig[oku::kDvrCameraConfigSize];
    uint8_t m_UserConfig[oku::kDvrUserConfigSize];
    oku::DisplaySettings m_Display;
    oku::OtherSettings m_Other;
    char m_Organization[kTextSize];
    char m_Owner[kTextSize];
    char m_ProductId[kProductIdSize];

private:
    oku::KeyStore& Store();

    oku::KeyStore* m_pStore = nullptr;  // null: the machine's store
    std::string m_RootPath;
};
