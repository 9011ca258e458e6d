// A simulated MMC recorder behind the ScsiTransport interface, for tests, for `oku-disc burn
// --drive fake:FILE` and for a volume-table drive that names a medium (X.medium=FILE:kind). Its medium
// is the file FILE, sector n at byte n x 2,048 (sparse), so that an image reader such as
// `xorriso -indev FILE` reads each session at its address; the medium's state (profile, tracks,
// sessions, closed or not) lives beside it in FILE.state. The state is saved at every track and session
// step, so a writer that is killed leaves what a real disc would: its track open, recorded as far as
// the medium file goes. An open of the drive takes up a state another program wrote meanwhile.
//
// It emulates CD-R, CD-RW, DVD-R and DVD+R: blank, appendable and closed discs, tracks at once on CD
// and DVD+R, a reserved track written session at once on DVD-R, sessions and the next writable
// address, and the write-once rule: a write anywhere but at the next writable address fails with
// ILLEGAL REQUEST, "invalid address for write" (5/21/02). A new session starts after a gap of lead-out
// and lead-in sectors, at a multiple of 32 sectors, where xorriso's scan for sessions
// (-rom_toc_scan emul_wide) finds it.
//
// Faults can be injected: NOT READY for the next k commands, one UNIT ATTENTION "medium may have
// changed", a medium error when a chosen sector is written, and slow writes.
//
// Thread-safe: one lock around every command and query.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/disc/ScsiTransport.h"
#include "platform/File.h"
#include "platform/ThreadSafety.h"

namespace oku::disc {

// The medium's MMC profile number.
enum class SimProfile : uint16_t { CdR = 0x09, CdRw = 0x0A, DvdR = 0x11, DvdPlusR = 0x1B };

std::optional<SimProfile> simProfileByName(std::string_view name);  // cdr, cdrw, dvdr, dvdplusr
const char* simProfileName(SimProfile p);
uint32_t simCapacity(SimProfile p);  // sectors of a blank disc

struct SimTrack {
    uint32_t start = 0;
    uint32_t reserved = 0;  // blocks reserved by RESERVE TRACK; 0 for a track at once
    uint32_t written = 0;   // sectors recorded from the start
    uint16_t session = 0;
    bool closed = false;
};

// What the medium holds, for tests and messages.
struct SimMedium {
    SimProfile profile = SimProfile::CdR;
    uint32_t capacity = 0;
    std::vector<SimTrack> tracks;
    uint16_t closedSessions = 0;
    bool discClosed = false;
};

class SimulatedDrive : public ScsiTransport {
public:
    // The medium in `file`: loaded when the file and its state exist (a given profile must then match),
    // a blank disc of `profile` (CD-R when none) when the file does not exist. None with `error` set
    // when a file exists without its state, the state is damaged, or the profiles differ.
    static std::shared_ptr<SimulatedDrive> load(const std::filesystem::path& file,
                                                std::optional<SimProfile> profile, std::string* error);
    // "fake:FILE" or "fake:FILE:cdr|cdrw|dvdr|dvd+r" (dvdplusr too); FILE holds no colon, and any other
    // kind after one is refused.
    static std::shared_ptr<SimulatedDrive> fromDriveName(std::string_view name, std::string* error);
    // The same without "fake:" ("FILE" or "FILE:kind"), a relative FILE taken below `base` when given.
    static std::shared_ptr<SimulatedDrive> fromMedium(std::string_view medium,
                                                      const std::filesystem::path& base, std::string* error);

    ~SimulatedDrive() override;

    bool open(bool exclusive, int* error) override;
    void close() override;
    bool isOpen() const override;
    ScsiOutcome execute(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data,
                        uint32_t length, uint32_t timeoutMs) override;
    std::string name() const override;

    // Faults. `opcode` limits NOT READY to one command (-1: any command).
    void failNotReady(int times, int opcode = -1);
    void failUnitAttentionOnce();
    void failMediumErrorAt(uint32_t lba);
    void setWriteDelay(std::chrono::milliseconds delay);
    // After an immediate SYNCHRONIZE CACHE or CLOSE TRACK/SESSION, NOT READY ("long write in
    // progress") for the next `commands` commands, as a drive that finishes in the background.
    void setBusyAfterImmediate(int commands);
    // Mode page variants: an 8-byte block descriptor before the pages; the write parameters page's
    // length byte.
    void setBlockDescriptor(bool on);
    void setWritePageLength(uint8_t length);

    // Closes any open track and session and the disc: nothing more can be written.
    void closeDisc();

    SimMedium medium() const;
    // The CDBs run so far, in order.
    std::vector<std::vector<uint8_t>> commands() const;
    void clearCommands();
    int opens() const;
    int exclusiveOpens() const;
    // Last write parameters received: write type and multi-session field.
    uint8_t writeType() const;
    uint8_t multiSession() const;

private:
    SimulatedDrive(std::filesystem::path file, oku::File medium);
    struct Reply;

    std::string stateLocked() const OKU_REQUIRES(m_);
    void adoptLocked(SimMedium m, std::string fileText) OKU_REQUIRES(m_);
    void reloadLocked() OKU_REQUIRES(m_);
    bool saveLocked(std::string* error) const OKU_REQUIRES(m_);
    Reply run(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data, uint32_t length)
        OKU_REQUIRES(m_);
    SimTrack* openTrack() OKU_REQUIRES(m_);
    uint32_t nextStart() const OKU_REQUIRES(m_);
    bool isRecorded(uint32_t lba, uint32_t count) const OKU_REQUIRES(m_);
    bool isCd() const OKU_REQUIRES(m_);
    void closeOpenTrack() OKU_REQUIRES(m_);
    void closeSessionLocked() OKU_REQUIRES(m_);

    Reply inquiry(uint8_t* data, uint32_t length, const uint8_t* cdb) OKU_REQUIRES(m_);
    Reply readToc(const uint8_t* cdb, uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply getConfiguration(const uint8_t* cdb, uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply readDiscInfo(const uint8_t* cdb, uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply readTrackInfo(const uint8_t* cdb, uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply modeSense(const uint8_t* cdb, uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply modeSelect(const uint8_t* cdb, const uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply read10(const uint8_t* cdb, uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply write10(const uint8_t* cdb, const uint8_t* data, uint32_t length) OKU_REQUIRES(m_);
    Reply syncCache(const uint8_t* cdb) OKU_REQUIRES(m_);
    Reply reserveTrack(const uint8_t* cdb) OKU_REQUIRES(m_);
    Reply closeTrackSession(const uint8_t* cdb) OKU_REQUIRES(m_);

    mutable oku::Mutex m_;
    const std::filesystem::path file_;
    oku::File mediumFile_ OKU_GUARDED_BY(m_);
    SimMedium medium_ OKU_GUARDED_BY(m_);
    bool open_ OKU_GUARDED_BY(m_) = false;
    bool exclusive_ OKU_GUARDED_BY(m_) = false;
    int opens_ OKU_GUARDED_BY(m_) = 0;
    int exclusiveOpens_ OKU_GUARDED_BY(m_) = 0;
    std::vector<std::vector<uint8_t>> log_ OKU_GUARDED_BY(m_);

    // Write parameters page.
    uint8_t writeType_ OKU_GUARDED_BY(m_) = 1;
    uint8_t multiSession_ OKU_GUARDED_BY(m_) = 0;
    uint8_t trackMode_ OKU_GUARDED_BY(m_) = 4;
    uint8_t blockType_ OKU_GUARDED_BY(m_) = 8;
    bool testWrite_ OKU_GUARDED_BY(m_) = false;
    bool underrunProtection_ OKU_GUARDED_BY(m_) = false;
    uint8_t pageLength_ OKU_GUARDED_BY(m_) = 0x32;
    bool blockDescriptor_ OKU_GUARDED_BY(m_) = false;

    mutable std::string saved_ OKU_GUARDED_BY(m_);  // the state last written or taken up
    mutable std::string seen_ OKU_GUARDED_BY(m_);   // the state file's text last written or read
    int notReady_ OKU_GUARDED_BY(m_) = 0;
    int busy_ OKU_GUARDED_BY(m_) = 0;  // long write in progress after an immediate command
    int notReadyOpcode_ OKU_GUARDED_BY(m_) = -1;
    bool unitAttention_ OKU_GUARDED_BY(m_) = false;
    std::optional<uint32_t> mediumError_ OKU_GUARDED_BY(m_);
    std::chrono::milliseconds writeDelay_ OKU_GUARDED_BY(m_){0};
    int busyAfterImmediate_ OKU_GUARDED_BY(m_) = 0;
};

}  // namespace oku::disc
