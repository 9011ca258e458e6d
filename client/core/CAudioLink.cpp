/*
 * Carries sound both ways between the local devices and a recorder. Recorder blocks enter through
 * PlayBlock and go to the sound library; captured blocks arrive in OnCapture, are framed by
 * AudioBlockRequest and leave through the live client. Two atomic flags gate these paths
 * separately from the devices, so blocks are dropped while a flag is down. StartDevices must
 * succeed before either path carries sound.
 */
#include "client/core/CAudioLink.h"

#include "client/core/CLiveClient.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/LinkTypes.h"
#include "platform/Bytes.h"

namespace oku::client {

std::vector<uint8_t> AudioBlockRequest(std::span<const uint8_t> captured) {
    constexpr size_t kTrailer = 4;
    std::vector<uint8_t> m = oku::link::MakeRequest(1, kCodeAudioBlock, captured);
    // The length counts the trailer that follows the sound, whose bytes mean nothing.
    m.resize(m.size() + kTrailer, 0);
    // Rewritten because the message has grown since MakeRequest. For 100 captured bytes the
    // message is 111 bytes and this field 107, as it leaves out its own four.
    oku::bytes::storeLe32(m.data(), uint32_t(m.size() - 4));
    return m;
}

SoundStateReport SoundStateText(uint8_t state, const std::string& deviceError) {
    switch (state) {
        case 1:
            return {1107, {}, true};
        case 2:
            return {1108, {}, true};
        case 3:
            return {0, deviceError.empty() ? std::string("Sound device error!") : deviceError, true};
        case 4:
            return {0, {}, false};
        case 5:
            return {0, "Sound Quit ERR!", true};
        case 6:
            return {
                0, "Can't execute this Client'sound!!  Because of already execution of another Client'Sound.",
                true};
        default:
            return {1106, {}, true};
    }
}

}  // namespace oku::client

CAudioLink::CAudioLink(CLiveClient* link) : m_pLink(link) {}

CAudioLink::~CAudioLink() {
    // Lowered first so that a block captured during the shutdown is not sent; the codec goes last,
    // after both devices that use it.
    m_bCapture.store(false);
    AudioIn_Stop();
    AudioOut_Stop();
    if (m_bCodecReady) ACM_Destroy();
}

int CAudioLink::StartDevices() {
    if (!m_bCodecReady) {
        if (!ACM_Initial()) return 0;
        m_bCodecReady = true;
    }
    if (!AudioIn_Start()) return 0;
    const int out = AudioOut_Start();
    // The flags rise only once both devices have started; until then OnCapture and PlayBlock
    // discard their blocks.
    if (out) {
        m_bPlay.store(true);
        m_bCapture.store(true);
    }
    return out;
}

int CAudioLink::StopDevices() {
    m_bPlay.store(false);
    m_bCapture.store(false);
    AudioOut_Stop();
    const int in = AudioIn_Stop();
    // An open codec makes the result 1 whatever AudioIn_Stop returned. Clearing the flag lets the
    // next StartDevices open the codec again and keeps the destructor from closing it twice.
    if (m_bCodecReady) {
        ACM_Destroy();
        m_bCodecReady = false;
        return 1;
    }
    return in;
}

int CAudioLink::PausePlayback() {
    // Lowered before the output stops, so later blocks are turned away; ResumePlayback goes the
    // other way round, device first.
    m_bPlay.store(false);
    return AudioOut_Stop() ? 1 : 0;
}

int CAudioLink::ResumePlayback() {
    if (!AudioOut_Start()) return 0;
    m_bPlay.store(true);
    return 1;
}

int CAudioLink::PlayBlock(std::span<const uint8_t> block) {
    if (!m_bPlay.load()) return 0;
    const int taken = RecvSound(block.data(), int(block.size()));
    if (taken) m_Played.fetch_add(1);
    return taken;
}

void CAudioLink::OnCapture(const uint8_t* data, int length) {
    // The length test must precede the cast to size_t, where a negative value would become a huge
    // span.
    if (!m_bCapture.load() || !m_pLink || length <= 0) return;
    const auto message = oku::client::AudioBlockRequest({data, size_t(length)});
    if (m_pLink->Send(message.data(), message.size(), oku::link::kTypeAudioCommand, nullptr) > 0)
        m_Sent.fetch_add(1);
}
