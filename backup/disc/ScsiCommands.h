// MMC commands, one small function each, run on the selected recorder through ScsiExecute, and the
// medium queries built on them. CDB and parameter fields are big-endian as MMC has them; replies kept
// in the device are converted to host order where the device holds them as numbers.
//
// Each command gives 1 on success, else 0; the sense data stays in the device (ScsiDevice.h).
#pragma once

#include <cstdint>
#include <ctime>

#include "backup/disc/ScsiDevice.h"

int ScsiTestUnitReady(ScsiDevice& dev);
int ScsiRewindUnit(ScsiDevice& dev);
// 32 bytes of INQUIRY data into `data`.
int ScsiInquiry(ScsiDevice& dev, uint8_t* data);
// Loads the medium and starts the unit.
int ScsiStartStopUnit(ScsiDevice& dev, bool immediate);
// Flushes the cache, allows removal and opens the tray.
int ScsiEject(ScsiDevice& dev, bool immediate = false);
int ScsiAllowRemoval(ScsiDevice& dev);
// Blocks of the first capacity descriptor into `*blocks`.
int ScsiReadFormatCapacities(ScsiDevice& dev, uint32_t* blocks);
// `count` sectors of 2,048 bytes.
int ScsiRead10(ScsiDevice& dev, uint32_t lba, uint16_t count, uint8_t* data);
int ScsiWrite10(ScsiDevice& dev, uint32_t lba, uint16_t count, const uint8_t* data);
int ScsiSyncCache(ScsiDevice& dev, bool immediate);
int ScsiReadToc(ScsiDevice& dev, bool msf, uint8_t format, uint8_t trackOrSession, uint8_t* data,
                uint8_t length);
// The one feature `feature` (and the current profile in the header).
int ScsiGetConfiguration(ScsiDevice& dev, uint16_t feature, uint8_t* data, uint16_t length);
int ScsiReadDiscInfo(ScsiDevice& dev, uint8_t* data, uint16_t length);
// READ TRACK INFORMATION of a track number into dev.track.
int ScsiReadTrackInfo(ScsiDevice& dev, uint8_t track);
int ScsiReserveTrack(ScsiDevice& dev, uint32_t blocks);
int ScsiModeSelect10(ScsiDevice& dev, uint8_t* data, uint16_t length);
int ScsiModeSense10(ScsiDevice& dev, uint8_t page, bool defaults, uint8_t* data, uint16_t length);
// Closes the incomplete track (`session` false) or the session.
int ScsiCloseTrackSession(ScsiDevice& dev, bool session, bool immediate);
// Keeps the buffer's length and its blank length in the device.
int ScsiReadBufferCapacity(ScsiDevice& dev);
// A 28-byte performance descriptor.
int ScsiSetStreaming(ScsiDevice& dev, const uint8_t* descriptor);
// Speed factors of 176 kB/s; 0 asks for the drive's maximum.
int ScsiSetCdSpeed(ScsiDevice& dev, uint8_t readFactor, uint8_t writeFactor);
int ScsiSendDvdStructure(ScsiDevice& dev, uint8_t format, uint8_t* data, uint16_t length);

// The medium in the drive; DISC_NONE when no query answers.
DiscType ScsiGetDiscType(ScsiDevice& dev);
// Builds the write parameters page for the medium and sends it: 1 when MODE SELECT succeeded.
int ScsiSetWriteParameters(ScsiDevice& dev, bool testWrite, bool underrunProtection, bool leaveOpen,
                           DiscType type);
// Non-zero when the medium can take a new track.
int ScsiIsWritable(ScsiDevice& dev);
// Free 2,048-byte blocks of the medium; 0 when unknown.
uint32_t ScsiGetFreeBlocks(ScsiDevice& dev);
// Number of the last complete session; 0 when none or unknown.
uint8_t ScsiLastCompleteSession(ScsiDevice& dev);
// The capabilities page and whether the drive offers buffer underrun protection.
void ScsiReadCapabilities(ScsiDevice& dev);
// DVD-R: the time stamp of the recording (UTC start of the write).
int ScsiSendTimestamp(ScsiDevice& dev, std::time_t start);
// DVD-R: streaming performance for the write.
int ScsiSetDvdStreaming(ScsiDevice& dev, uint32_t totalSectors, uint32_t readSize, uint32_t writeSize);

namespace oku::disc {

// DVD-R and DVD-RW: written session at once, prepared with streaming, a time stamp and a reservation.
bool isDvdDashR(DiscType type);

}  // namespace oku::disc
