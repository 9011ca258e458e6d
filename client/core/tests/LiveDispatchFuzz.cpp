// Fuzzes what recorders send to the client's dispatcher: random messages and pieces of them, from any
// of the links, for any slot (the sound links' slots beyond the eight included) and connection tag,
// joined and dispatched into a model with a TCP, a modem and a multi-connection slot, live frames
// decoded. No input may crash, and what is kept between messages stays within its bounds.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "DispatchTesting.h"

namespace {

dispatchtest::Rig& TheRig() {
    static dispatchtest::Rig rig;
    rig.owner->keep = false;
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        for (int s = 0; s < 3; ++s) rig.model->CamerasShown(s, dispatchtest::kAllPanes);
    }
    return rig;
}

// Joining keeps within its limits. The dispatcher's model is the rig's, so its lock is the one taken
// here (the analysis cannot tell that the two names are one lock).
void CheckAssembler(oku::client::ReceiveDispatcher& dispatcher,
                    dispatchtest::Rig& rig) OKU_NO_THREAD_SAFETY_ANALYSIS {
    oku::RecursiveLock g(rig.model->DispatchSection());
    const auto& a = dispatcher.Assembler();
    if (a.PendingSequences() > oku::client::MessageAssembler::Limits{}.maxSequences ||
        a.PendingBytes() > oku::client::MessageAssembler::Limits{}.maxPendingBytes + (64u << 10))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dispatchtest::Rig& rig = TheRig();
    if (size < 1) return 0;
    // The first byte: the slot shown, and whether the set-up sheet is open.
    rig.model->SwitchSlot(data[0] % 3);
    if (data[0] >> 7)
        rig.model->SetupSheetOpened();
    else
        rig.model->SetupSheetClosed();
    ++data;
    --size;
    oku::client::ReceiveDispatcher dispatcher(*rig.model, *rig.owner, *rig.pipeline);
    while (size >= 2) {
        // Per message: slot (low four bits), link (next two), a tag byte when bit 6 is set, a length
        // byte (255: two more bytes), the bytes.
        const uint8_t head = data[0];
        size_t at = 1;
        short tag = -1;
        if (head & 0x40) tag = short(data[at++] & 0x1F);
        if (at >= size) break;
        size_t length = data[at++];
        if (length == 255 && at + 2 <= size) {
            length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
        }
        length = std::min(length, size - at);
        const int via = (head >> 4) & 3;
        std::vector<uint8_t> message(data + at, data + at + length);
        dispatcher.DispatchPacket(via == 1 ? nullptr : rig.live.get(), via == 1 ? rig.dial.get() : nullptr,
                                  via == 2 ? rig.answer.get() : nullptr, message.data(), message.size(),
                                  head & 0x0F, tag);
        data += at + length;
        size -= at + length;
    }
    CheckAssembler(dispatcher, rig);
    rig.pipeline->RunPending();
    rig.pipeline->TakePictures();
    if (rig.pipeline->BuffersHeld() > size_t(oku::client::LivePipeline::kPanes) * 12) std::abort();
    // The answers the modem links queued would only go out on a call: new links now and then.
    if (rig.dial->QueuedRequests() + rig.answer->QueuedRequests() > 1000) {
        rig.dial = std::make_unique<CDialLink>(*rig.owner);
        rig.answer = std::make_unique<CAnswerLink>(*rig.owner);
    }
    return 0;
}
