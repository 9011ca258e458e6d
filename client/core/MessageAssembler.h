// Puts the messages a recorder sends in pieces back together. A message's first byte says its form:
// 1 a whole message (or, for a live frame, one piece of it: see below), 4 a piece with a last-piece
// flag, 5 a piece with an end marker. Pieces are joined per link and message: each sequence is keyed by
// the link that delivered it, the recorder slot, the code and the piece's key (the connection's pane
// tag, else the frame's camera or the piece's stream byte), so a whole message or another slot's
// pieces never cut a sequence short. What never completes is bounded: a sequence past the largest
// message, the oldest sequences past the pending limits, and sequences left untouched too long are
// dropped.
//
// Not thread-safe: the dispatcher calls it inside its dispatch section.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace oku::client {

enum class PieceForm : uint8_t {
    kWhole,       // a whole message
    kFramePiece,  // a form-1 live frame in pieces: data length + 15 bytes, the last byte its flag
    kFlagged,     // form 4: body, last-piece flag, stream byte
    kMarked,      // form 5: body, end marker (0xAAAA ends), stream byte
    kIgnored,     // too short for its form, or a form the recorder does not send
};

struct PieceInfo {
    PieceForm form = PieceForm::kIgnored;
    uint16_t code = 0;
    bool last = false;
    uint8_t key = 0;
    size_t bodyAt = 0;  // the bytes this piece contributes: [bodyAt, bodyEnd)
    size_t bodyEnd = 0;
};
// What a received message is; `tag` is the connection's pane tag (-1 on ordinary connections).
PieceInfo ClassifyPiece(std::span<const uint8_t> message, short tag);

class MessageAssembler {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t maxMessage = 4u << 20;        // a joined message past this is dropped
        size_t maxSequences = 64;            // sequences pending at once; the oldest goes first
        size_t maxPendingBytes = 16u << 20;  // bytes pending at once; the oldest sequences go first
        Clock::duration maxAge = std::chrono::seconds(10);  // a sequence untouched this long is dropped
    };
    enum class Result : uint8_t {
        kComplete,  // `complete` holds a whole message (form byte first)
        kPending,   // a piece was kept
        kIgnored,   // nothing to dispatch: an unknown form, an empty frame, a sequence dropped
    };

    MessageAssembler() = default;
    explicit MessageAssembler(const Limits& limits) : m_Limits(limits) {}

    // One received message of `slot` from `link` (identity only, never used otherwise). A whole
    // message, and a frame that comes in one piece, are given back as they are, without a copy;
    // joined messages live in the assembler until the next call.
    Result Add(const void* link, int slot, std::span<const uint8_t> message, short tag,
               std::span<const uint8_t>& complete, Clock::time_point now = Clock::now());

    // Forgets the pieces of a slot (it is dropped) or of a link (it ended).
    void DropSlot(int slot);
    void DropLink(const void* link);
    size_t PendingSequences() const { return m_Sequences.size(); }
    size_t PendingBytes() const { return m_PendingBytes; }
    // Sequences dropped so far because they grew too large, too many or too old.
    uint64_t Dropped() const { return m_Dropped; }

private:
    struct Sequence {
        const void* link;
        int slot;
        uint16_t code;
        uint8_t key;
        std::vector<uint8_t> bytes;  // the message being joined, head included
        Clock::time_point touched;
    };
    Sequence* Find(const void* link, int slot, uint16_t code, uint8_t key);
    Sequence& Open(const void* link, int slot, uint16_t code, uint8_t key, size_t headSize,
                   Clock::time_point now);
    void Erase(size_t index, bool dropped);
    void Prune(Clock::time_point now);

    Limits m_Limits;
    std::vector<Sequence> m_Sequences;  // few at a time: searched in order
    size_t m_PendingBytes = 0;
    uint64_t m_Dropped = 0;
    std::vector<uint8_t> m_Complete;  // the last joined message
};

}  // namespace oku::client
