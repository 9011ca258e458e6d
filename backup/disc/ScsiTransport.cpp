/*
 * Reads the key, code and qualifier out of SCSI sense data and builds fixed-format sense data from
 * them. The three readers ask formatOf first, since the two formats keep these values at different
 * offsets, and answer 0 for data too short or of an unknown kind. makeSense writes the layout they
 * read back.
 */
#include "backup/disc/ScsiTransport.h"

#include <cstring>

namespace oku::disc {

namespace {

enum class SenseFormat { None, Fixed, Descriptor };

SenseFormat formatOf(const uint8_t* sense, uint32_t length) {
    // Four bytes are enough for the descriptor format, whose values lie in bytes 1 to 3; fixed
    // ones reach further, hence fixedByte's own check.
    if (!sense || length < 4) return SenseFormat::None;
    // The top bit is a validity flag, not part of the response code: 0xF0 is read as 0x70.
    switch (sense[0] & 0x7F) {
        case 0x70:
        case 0x71:
            return SenseFormat::Fixed;
        case 0x72:
        case 0x73:
            return SenseFormat::Descriptor;
        default:
            return SenseFormat::None;
    }
}

// A fixed-format byte, when the sense data reaches it.
uint8_t fixedByte(const uint8_t* sense, uint32_t length, uint32_t at) {
    return at < length ? sense[at] : 0;
}

}  // namespace

uint8_t senseKey(const uint8_t* sense, uint32_t length) {
    switch (formatOf(sense, length)) {
        case SenseFormat::Fixed:
            return fixedByte(sense, length, 2) & 0x0F;
        case SenseFormat::Descriptor:
            return sense[1] & 0x0F;
        default:
            return 0;
    }
}

uint8_t senseCode(const uint8_t* sense, uint32_t length) {
    switch (formatOf(sense, length)) {
        case SenseFormat::Fixed:
            return fixedByte(sense, length, 12);
        case SenseFormat::Descriptor:
            return sense[2];
        default:
            return 0;
    }
}

uint8_t senseQualifier(const uint8_t* sense, uint32_t length) {
    switch (formatOf(sense, length)) {
        case SenseFormat::Fixed:
            return fixedByte(sense, length, 13);
        case SenseFormat::Descriptor:
            return sense[3];
        default:
            return 0;
    }
}

void makeSense(uint8_t (&sense)[kSenseBytes], uint8_t key, uint8_t code, uint8_t qualifier) {
    std::memset(sense, 0, sizeof sense);
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = 10;  // additional length: bytes 8-17
    sense[12] = code;
    sense[13] = qualifier;
}

}  // namespace oku::disc
