// A private copy of some bytes with a caller's one-byte type and 32-bit key: the queued requests of a
// modem call, the pieces a serial line delivers, and the command connections the recorder side lists.
#pragma once

class CPacket {
public:
    // Copies `size` bytes from `data` (zeros when data is null). When the copy cannot be had the
    // packet holds no bytes (size 0, data null).
    CPacket(const unsigned char* data, unsigned long size, unsigned char type, long key);
    CPacket(const CPacket& other);
    CPacket& operator=(const CPacket& other);
    virtual ~CPacket();

    // Copies `length` bytes, four at a time, then the one to three left over; nothing when length is
    // not positive. The regions must not overlap.
    void memc(unsigned char* destination, const unsigned char* source, int length);

    long m_Key;             // the recorder side stores a peer address here; the modem code 0
    unsigned char m_Type;   // the recorder side stores the low byte of a connection type; the modem code 0
    unsigned long m_Size;   // bytes in m_Data
    unsigned char* m_Data;  // owned; released with free

private:
    void CopyFrom(const unsigned char* data, unsigned long size);
};
