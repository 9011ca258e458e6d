/*
 * Converts UTF-8 names to UTF-16 and hands each call to the session or to the device record,
 * returning the engine's result as it comes. Both constructors tie the two together before any
 * other call can run. Entries have to be added before BuildImage, because a new entry marks the
 * image as not built.
 */
#include "backup/disc/CDiscBurner.h"

#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoNames.h"
#include "backup/disc/IsoWriter.h"
#include "backup/disc/ScsiCommands.h"

using oku::disc::utf8ToUtf16;

CDiscBurner::CDiscBurner() : m_pDevice(ScsiOpenDevices()), m_pSession(std::make_unique<IsoSession>()) {
    IsoAttachDevice(*m_pSession, *m_pDevice);
}

// The pointer must not be null, since the body dereferences it. A drive selected here is selected
// in the shared record.
CDiscBurner::CDiscBurner(std::shared_ptr<ScsiDevice> device)
    : m_pDevice(std::move(device)), m_pSession(std::make_unique<IsoSession>()) {
    oku::disc::linkDevice(*m_pSession, *m_pDevice);
}

// The session is reset and destroyed while the device record it is linked to is still held.
CDiscBurner::~CDiscBurner() {
    IsoResetSession(*m_pSession);
    m_pSession.reset();
}

IsoFolderEntry* CDiscBurner::AddDirectory(std::string_view parentPath, std::string_view name) {
    return IsoAddDirectory(*m_pSession, utf8ToUtf16(parentPath), utf8ToUtf16(name));
}

IsoFileEntry* CDiscBurner::AddDiskFile(std::string_view folderPath, const std::filesystem::path& diskPath) {
    return IsoAddDiskFile(*m_pSession, utf8ToUtf16(folderPath), diskPath);
}

// The entry stores the callback and the bare context pointer, so the caller has to keep the
// context alive until the image has been produced.
IsoFileEntry* CDiscBurner::AddCallbackFile(std::string_view folderPath, const oku::disc::FindData& find,
                                           IsoReadCallback callback, void* context) {
    return IsoAddCallbackFile(*m_pSession, utf8ToUtf16(folderPath), find, callback, context);
}

int CDiscBurner::BuildImage() {
    return IsoBuildImage(*m_pSession);
}

int CDiscBurner::StartWrite(IsoDoneCallback done, void* context) {
    return IsoStartWrite(*m_pSession, done, context);
}

int CDiscBurner::SelectDrive(int index) {
    return ScsiSelectDevice(*m_pDevice, index);
}

void CDiscBurner::Eject() {
    ScsiEject(*m_pDevice);
}

const char* CDiscBurner::GetDriveName(int index) const {
    return ScsiGetDeviceName(*m_pDevice, index);
}

int CDiscBurner::IsWritable() {
    return ScsiIsWritable(*m_pDevice);
}

uint32_t CDiscBurner::ImportSession(uint32_t number, std::string_view folderPath,
                                    oku::disc::ImportStatus* status, std::string* error) {
    // The number is passed on only after a full import; with any other status the result is 0,
    // whatever the engine left in it. A caller that needs the reason has to pass `status`.
    uint32_t used = 0;
    const auto s = oku::disc::importSession(*m_pSession, number, utf8ToUtf16(folderPath), &used, error);
    if (status) *status = s;
    return s == oku::disc::ImportStatus::Imported ? used : 0;
}

void CDiscBurner::Abort() {
    IsoAbort(*m_pSession);
}

void CDiscBurner::SetVolumeId(std::string_view id) {
    IsoSetVolumeId(*m_pSession, utf8ToUtf16(id));
}

uint8_t CDiscBurner::GetDriveCount() const {
    return ScsiGetDeviceCount(*m_pDevice);
}

uint32_t CDiscBurner::GetFreeBlocks() {
    return ScsiGetFreeBlocks(*m_pDevice);
}

uint32_t CDiscBurner::GetTotalSectors() const {
    return IsoGetTotalSectors(*m_pSession);
}

uint32_t CDiscBurner::GetWrittenSectors() const {
    return IsoGetWrittenSectors(*m_pSession);
}

// Only the session is reset; the device record is not touched.
void CDiscBurner::Reset() {
    IsoResetSession(*m_pSession);
}
