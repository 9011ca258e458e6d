/*
 * Carries SCSI commands to a Linux device with the SG_IO ioctl. execute builds the request with
 * makeSgRequest, repeats the ioctl while a signal interrupts it, and hands the header the kernel
 * filled in to readSgAnswer, which sorts the result into a delivered answer or an errno. Those two
 * helpers touch no device, so they work without a drive. open must succeed before execute, which
 * otherwise answers EBADF.
 */
#include "backup/disc/SgTransport.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace oku::disc {

namespace {

// Driver status codes (its low four bits) and the adapter's time-out.
constexpr unsigned kDriverSense = 0x08;
constexpr unsigned kDriverTimeOut = 0x06;
constexpr unsigned kHostTimeOut = 0x03;

}  // namespace

SgTransport::SgTransport(std::filesystem::path device) : path_(std::move(device)) {}

SgTransport::~SgTransport() {
    close();
}

bool SgTransport::open(bool exclusive, int* error) {
    close();
    // Non-blocking, so that a drive without a medium opens too.
    device_ = oku::File::openDevice(path_, oku::Access::kReadWrite, exclusive);
    // Only a refusal of write access is worth a second try for reading alone; after other errors,
    // such as EBUSY, errno goes straight to the caller.
    if (!device_ && (errno == EACCES || errno == EROFS))
        device_ = oku::File::openDevice(path_, oku::Access::kRead, exclusive);
    if (!device_) {
        if (error) *error = errno;
        return false;
    }
    return true;
}

void SgTransport::close() {
    device_.close();
}

sg_io_hdr_t makeSgRequest(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data,
                          uint32_t length, uint32_t timeoutMs, uint8_t* sense) {
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.cmd_len = cdbLength;
    h.cmdp = const_cast<unsigned char*>(cdb);
    h.mx_sb_len = kSenseBytes;
    h.sbp = sense;
    h.timeout = timeoutMs;
    switch (direction) {
        case ScsiDirection::In:
            h.dxfer_direction = SG_DXFER_FROM_DEV;
            break;
        case ScsiDirection::Out:
            h.dxfer_direction = SG_DXFER_TO_DEV;
            break;
        case ScsiDirection::None:
            h.dxfer_direction = SG_DXFER_NONE;
            break;
    }
    // Without a buffer the length is forced to zero too, so the kernel is not given a count with a
    // null pointer.
    if (direction == ScsiDirection::None || !data) length = 0;
    h.dxfer_len = length;
    h.dxferp = length ? data : nullptr;
    return h;
}

ScsiOutcome readSgAnswer(const sg_io_hdr_t& h, int ioctlResult, int error) {
    ScsiOutcome out;
    if (ioctlResult < 0) {
        out.error = error ? error : EIO;
        return out;
    }
    if (h.sbp && h.sb_len_wr > 0) {
        out.senseLength = static_cast<uint8_t>(std::min<unsigned>(h.sb_len_wr, kSenseBytes));
        std::memcpy(out.sense, h.sbp, out.senseLength);
    }
    // The adapter or the driver failed the command without the drive's answer.
    unsigned driver = h.driver_status & 0x0F;
    // Sense data under another driver code still counts as the drive's answer: with no host error,
    // driver 0x02 with 18 sense bytes goes on, while 0x02 with none ends as EIO.
    if (h.host_status != 0 || driver == kDriverTimeOut ||
        (driver != 0 && driver != kDriverSense && out.senseLength == 0)) {
        out.error = h.host_status == kHostTimeOut || driver == kDriverTimeOut ? ETIMEDOUT : EIO;
        return out;
    }
    out.delivered = true;
    out.status = h.status;
    // A good status with a non-zero sense key is turned into a check condition, so that ok() does
    // not hide what the drive reported.
    if (out.status == kScsiGood && out.senseLength > 0 && driver == kDriverSense &&
        senseKey(out.sense, out.senseLength) != 0) {
        out.status = kScsiCheckCondition;
    }
    return out;
}

ScsiOutcome SgTransport::execute(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction,
                                 uint8_t* data, uint32_t length, uint32_t timeoutMs) {
    if (!device_) {
        ScsiOutcome out;
        out.error = EBADF;
        return out;
    }
    uint8_t sense[kSenseBytes]{};
    sg_io_hdr_t h = makeSgRequest(cdb, cdbLength, direction, data, length, timeoutMs, sense);
    int rc;
    do {
        rc = ::ioctl(device_.fd(), SG_IO, &h);
    } while (rc < 0 && errno == EINTR);
    return readSgAnswer(h, rc, rc < 0 ? errno : 0);
}

}  // namespace oku::disc
