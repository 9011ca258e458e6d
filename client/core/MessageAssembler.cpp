/*
 * Sorts received messages into whole ones and pieces, and joins pieces until the last arrives. Add
 * is the way in: ClassifyPiece reads the form, code, key and body range, Find or Open gives the
 * sequence, and the joined bytes move to m_Complete. m_PendingBytes follows the sizes held in
 * m_Sequences, so code that grows or removes a sequence must change both. Prune runs after a piece
 * is kept, not on a timer.
 */
#include "client/core/MessageAssembler.h"

#include <algorithm>

#include "client/core/LiveCodes.h"
#include "client/core/LiveFrames.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

namespace oku::client {

namespace {

constexpr size_t kHead = 3;  // form byte and code
constexpr uint16_t kEndMarker = 0xAAAA;
constexpr size_t kFrameLengthAt = 10;  // the frame's data length in a live-frame head

}  // namespace

PieceInfo ClassifyPiece(std::span<const uint8_t> m, short tag) {
    PieceInfo p;
    const size_t n = m.size();
    if (n < kHead) return p;
    p.code = oku::bytes::loadLe16(m.data() + 1);
    const uint8_t form = m[0];
    // These two are whole whatever their form byte says.
    if (p.code == kCodeAlarmNotice || p.code == kCodeAudioBlock || form == 1) {
        p.form = PieceForm::kWhole;
        p.bodyAt = kHead;
        p.bodyEnd = n;
        // The size check comes first: it keeps m[4] and the length field inside the message and
        // the subtraction from wrapping. With 100 data bytes a 115-byte message is a piece with a
        // trailing flag; a 114-byte one stays whole.
        if (form == 1 && p.code == kCodeLiveFrame && n >= kLiveFrameDataAt + 1 && m[4] < 16 &&
            oku::bytes::loadLe32(m.data() + kFrameLengthAt) == n - kLiveFrameDataAt - 1) {
            p.form = PieceForm::kFramePiece;
            p.last = m[n - 1] == 1;
            p.key = tag >= 0 ? static_cast<uint8_t>(tag) : m[4];
            p.bodyAt = kLiveFrameDataAt;
            p.bodyEnd = n - 1;
        }
        return p;
    }
    // Two trailer bytes follow the body, so 5 bytes is the least and gives an empty body; form 5
    // below has three and needs 6.
    if (form == 4 && n >= kHead + 2) {
        p.form = PieceForm::kFlagged;
        p.last = m[n - 2] == 1;
        p.key = tag >= 0 ? static_cast<uint8_t>(tag) : m[n - 1];
        p.bodyAt = kHead;
        p.bodyEnd = n - 2;
    } else if (form == 5 && n >= kHead + 3) {
        p.form = PieceForm::kMarked;
        p.last = oku::bytes::loadLe16(m.data() + n - 3) == kEndMarker;
        p.key = tag >= 0 ? static_cast<uint8_t>(tag) : m[n - 1];
        p.bodyAt = kHead;
        p.bodyEnd = n - 3;
    }
    return p;
}

MessageAssembler::Sequence* MessageAssembler::Find(const void* link, int slot, uint16_t code, uint8_t key) {
    for (Sequence& s : m_Sequences)
        if (s.link == link && s.slot == slot && s.code == code && s.key == key) return &s;
    return nullptr;
}

// Takes the bytes off the pending total and logs while the entry still exists; the erase then
// shifts later entries, so held pointers and indexes past it go stale.
void MessageAssembler::Erase(size_t index, bool dropped) {
    m_PendingBytes -= m_Sequences[index].bytes.size();
    if (dropped) {
        ++m_Dropped;
        OKU_LOG_DEBUG("client", "pieces of code %u from slot %d dropped (%zu bytes)", m_Sequences[index].code,
                      m_Sequences[index].slot, m_Sequences[index].bytes.size());
    }
    m_Sequences.erase(m_Sequences.begin() + static_cast<std::ptrdiff_t>(index));
}

void MessageAssembler::Prune(Clock::time_point now) {
    // Backwards, so an erase moves only entries already looked at.
    for (size_t i = m_Sequences.size(); i-- > 0;)
        if (now - m_Sequences[i].touched > m_Limits.maxAge) Erase(i, true);
    // The oldest go first while the sequences or their bytes are past the limits.
    auto oldest = [this] {
        return static_cast<size_t>(std::min_element(m_Sequences.begin(), m_Sequences.end(),
                                                    [](const Sequence& a, const Sequence& b) {
                                                        return a.touched < b.touched;
                                                    }) -
                                   m_Sequences.begin());
    };
    // The empty test keeps min_element from giving end(), which Erase would then index.
    while (!m_Sequences.empty() &&
           (m_Sequences.size() > m_Limits.maxSequences || m_PendingBytes > m_Limits.maxPendingBytes))
        Erase(oldest(), true);
}

MessageAssembler::Sequence& MessageAssembler::Open(const void* link, int slot, uint16_t code, uint8_t key,
                                                   size_t headSize, Clock::time_point now) {
    // The head is zero bytes for now, filled in when the message completes. The push may move the
    // vector, so Sequence pointers taken earlier are no longer valid.
    m_Sequences.push_back(Sequence{link, slot, code, key, std::vector<uint8_t>(headSize), now});
    m_PendingBytes += headSize;
    return m_Sequences.back();
}

MessageAssembler::Result MessageAssembler::Add(const void* link, int slot, std::span<const uint8_t> message,
                                               short tag, std::span<const uint8_t>& complete,
                                               Clock::time_point now) {
    complete = {};
    const PieceInfo p = ClassifyPiece(message, tag);
    if (p.form == PieceForm::kIgnored) return Result::kIgnored;
    if (p.form == PieceForm::kWhole) {
        complete = message;
        return Result::kComplete;
    }
    const bool frame = p.form == PieceForm::kFramePiece;
    const size_t headSize = frame ? kLiveFrameDataAt : kHead;
    const std::span<const uint8_t> body = message.subspan(p.bodyAt, p.bodyEnd - p.bodyAt);
    Sequence* s = Find(link, slot, p.code, p.key);
    // A frame in one piece needs no joining.
    if (!s && p.last && frame) {
        if (body.empty()) return Result::kIgnored;
        // Only the flag byte is cut: the piece's head already has form 1 and the right length.
        complete = message.first(message.size() - 1);
        return Result::kComplete;
    }
    // Empty frame pieces add nothing and are not kept.
    if (frame && body.empty() && !p.last) return Result::kIgnored;
    if (!s) s = &Open(link, slot, p.code, p.key, headSize, now);
    const size_t index = static_cast<size_t>(s - m_Sequences.data());
    // Checked before the append, head counted: with the default limit of 4194304, 4194300 bytes
    // held and a body of 10 drop the sequence and this piece.
    if (s->bytes.size() + body.size() > m_Limits.maxMessage) {
        Erase(index, true);
        return Result::kIgnored;
    }
    s->bytes.insert(s->bytes.end(), body.begin(), body.end());
    m_PendingBytes += body.size();
    s->touched = now;
    if (!p.last) {
        Prune(now);
        return Result::kPending;
    }
    // The total is lowered before the swap, since afterwards s->bytes is the previous message's
    // buffer; Erase here would subtract that size.
    m_PendingBytes -= s->bytes.size();
    m_Complete.swap(s->bytes);
    m_Sequences.erase(m_Sequences.begin() + static_cast<std::ptrdiff_t>(index));
    const size_t gathered = m_Complete.size() - headSize;
    if (gathered == 0) return Result::kIgnored;
    if (frame) {
        // The last piece's head, the joined length; the form is that of a whole message.
        std::copy_n(message.begin(), kLiveFrameDataAt, m_Complete.begin());
        m_Complete[0] = 1;
        // A piece's head gives its own length only: pieces of 1000, 1000 and 500 bytes become
        // 2500.
        oku::bytes::storeLe32(m_Complete.data() + kFrameLengthAt, static_cast<uint32_t>(gathered));
    } else {
        m_Complete[0] = message[0];
        oku::bytes::storeLe16(m_Complete.data() + 1, p.code);
    }
    complete = m_Complete;
    return Result::kComplete;
}

void MessageAssembler::DropSlot(int slot) {
    for (size_t i = m_Sequences.size(); i-- > 0;)
        if (m_Sequences[i].slot == slot) Erase(i, false);
}

// Links are matched by address, so pieces left behind could join those of a later link at the same
// address.
void MessageAssembler::DropLink(const void* link) {
    for (size_t i = m_Sequences.size(); i-- > 0;)
        if (m_Sequences[i].link == link) Erase(i, false);
}

}  // namespace oku::client
