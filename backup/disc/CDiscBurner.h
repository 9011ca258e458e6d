// The one object through which the backup program reaches the disc engine: it owns a session (the
// image and its write) and the device record of the recorders, ties them together and offers one call
// for each engine operation the disc backup job uses. It adds no logic of its own.
//
// Used from one thread (the job's), except Abort and the progress getters, which any thread may call
// while a write runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "backup/disc/IsoImage.h"
#include "backup/disc/IsoImport.h"
#include "backup/disc/IsoSession.h"
#include "backup/disc/ScsiDevice.h"

class CDiscBurner {
public:
    // A device record of its own, with the machine's recorders discovered.
    CDiscBurner();
    // The recorders of an existing device record (already discovered), shared with its other users.
    explicit CDiscBurner(std::shared_ptr<ScsiDevice> device);
    ~CDiscBurner();
    CDiscBurner(const CDiscBurner&) = delete;
    CDiscBurner& operator=(const CDiscBurner&) = delete;

    // Names are UTF-8; image paths are backslash-separated, "\" the root.
    IsoFolderEntry* AddDirectory(std::string_view parentPath, std::string_view name);
    IsoFileEntry* AddDiskFile(std::string_view folderPath, const std::filesystem::path& diskPath);
    IsoFileEntry* AddCallbackFile(std::string_view folderPath, const oku::disc::FindData& find,
                                  IsoReadCallback callback, void* context);
    int BuildImage();
    // 1 started (the done callback follows once), 0 stopped before the start.
    int StartWrite(IsoDoneCallback done, void* context);
    int SelectDrive(int index);
    void Eject();
    const char* GetDriveName(int index) const;
    int IsWritable();
    // The session number imported (0: none) and, through `status`, how the import went.
    uint32_t ImportSession(uint32_t number, std::string_view folderPath,
                           oku::disc::ImportStatus* status = nullptr, std::string* error = nullptr);
    void Abort();
    void SetVolumeId(std::string_view id);
    uint8_t GetDriveCount() const;
    uint32_t GetFreeBlocks();
    uint32_t GetTotalSectors() const;
    uint32_t GetWrittenSectors() const;
    void Reset();

    // The image, for adding entries below a folder entry.
    IsoSession& Session() { return *m_pSession; }
    ScsiDevice& Device() { return *m_pDevice; }

private:
    std::shared_ptr<ScsiDevice> m_pDevice;  // outlives the session's writes
    std::unique_ptr<IsoSession> m_pSession;
};
