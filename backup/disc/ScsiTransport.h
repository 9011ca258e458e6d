// One way of carrying a SCSI command to a recorder and back: the command block, the data direction,
// the buffer and a time-out go in; the SCSI status and the sense data come out. The device layer
// (ScsiDevice.h) runs every command through one of these: SG_IO on a Linux optical drive
// (SgTransport.h) or the simulated MMC drive (SimulatedDrive.h).
#pragma once

#include <cstdint>
#include <string>

namespace oku::disc {

enum class ScsiDirection : uint8_t { None, In, Out };

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kScsiBusy = 0x08;
constexpr uint32_t kSenseBytes = 32;

struct ScsiOutcome {
    // The command reached the drive and the drive answered (with any status); false when the
    // transport could not deliver it (`error` says why).
    bool delivered = false;
    uint8_t status = kScsiGood;  // the SCSI status byte
    uint8_t sense[kSenseBytes]{};
    uint8_t senseLength = 0;
    int error = 0;  // errno when not delivered

    bool ok() const { return delivered && status == kScsiGood; }
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;

    // Opens the way to the drive; `exclusive` keeps others out while a disc is written. False with
    // `*error` (errno) set when it cannot be opened.
    virtual bool open(bool exclusive, int* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Runs one command on an open transport. `data` holds `length` bytes to send (Out) or room for
    // them (In).
    virtual ScsiOutcome execute(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data,
                                uint32_t length, uint32_t timeoutMs) = 0;
    // What the transport reaches, for messages: "/dev/sr0", "fake:/tmp/disc.img".
    virtual std::string name() const = 0;
};

// Sense data in either format (fixed 0x70/0x71 or descriptor 0x72/0x73); 0 when absent.
uint8_t senseKey(const uint8_t* sense, uint32_t length);
uint8_t senseCode(const uint8_t* sense, uint32_t length);       // additional sense code
uint8_t senseQualifier(const uint8_t* sense, uint32_t length);  // its qualifier

// Fixed-format sense data for a key, code and qualifier (what a drive returns).
void makeSense(uint8_t (&sense)[kSenseBytes], uint8_t key, uint8_t code, uint8_t qualifier);

}  // namespace oku::disc
