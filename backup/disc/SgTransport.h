// SCSI commands to a Linux optical drive (/dev/srN) through the SG_IO request of the sg driver. The
// device is opened for reading and writing, else for reading only; opened exclusively while a disc is
// written, so that nothing mounts or claims the drive meanwhile.
#pragma once

#include <scsi/sg.h>

#include <filesystem>

#include "backup/disc/ScsiTransport.h"
#include "platform/File.h"

namespace oku::disc {

class SgTransport : public ScsiTransport {
public:
    explicit SgTransport(std::filesystem::path device);
    ~SgTransport() override;

    bool open(bool exclusive, int* error) override;
    void close() override;
    bool isOpen() const override { return device_.valid(); }
    ScsiOutcome execute(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data,
                        uint32_t length, uint32_t timeoutMs) override;
    std::string name() const override { return path_.string(); }

private:
    std::filesystem::path path_;
    oku::File device_;
};

// The SG_IO request for one command; `sense` must hold kSenseBytes.
sg_io_hdr_t makeSgRequest(const uint8_t* cdb, uint8_t cdbLength, ScsiDirection direction, uint8_t* data,
                          uint32_t length, uint32_t timeoutMs, uint8_t* sense);
// What the request's answer says: `ioctlResult` and `error` (errno) are those of the ioctl call.
ScsiOutcome readSgAnswer(const sg_io_hdr_t& request, int ioctlResult, int error);

}  // namespace oku::disc
