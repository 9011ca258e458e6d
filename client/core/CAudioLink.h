// OkuClient's live sound and two-way audio over the sound library: the recorder's sound blocks played,
// the operator's microphone captured and sent to the recorder on the slot's sound command connection
// (type 25), and the texts the operator sees when audio ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/core/LiveCodes.h"
#include "outside/sound/Audio.h"

class CLiveClient;

namespace oku::client {

// A captured block as the client sends it: u32 length + 7, u8 1, u16 350, the bytes, then 4 bytes of 0
// (length + 11 bytes in all).
std::vector<uint8_t> AudioBlockRequest(std::span<const uint8_t> captured);

// What the operator is told when audio ends with `state`: a ClientSkin string (stringId), a fixed text,
// or nothing (state 4, audio switched off on purpose). State 3 shows the sound library's own text.
struct SoundStateReport {
    int stringId = 0;
    std::string text;
    bool shown = true;
};
SoundStateReport SoundStateText(uint8_t state, const std::string& deviceError);

}  // namespace oku::client

class CAudioLink : public Audio {
public:
    // `link` carries the captured blocks (the slot's sound connections); it outlives the object.
    explicit CAudioLink(CLiveClient* link);
    ~CAudioLink() override;

    // Codec (once), capture, then playback; playback enabled and capture running on success. Nonzero on
    // success.
    int StartDevices();
    // Playback disabled, capture stopped, the devices and the codec closed. Nonzero on success.
    int StopDevices();
    // The search program plays: playback stops until ResumePlayback.
    int PausePlayback();
    int ResumePlayback();
    void EnablePlayback() { m_bPlay.store(true); }
    void DisablePlayback() { m_bPlay.store(false); }
    void StopCapture() { m_bCapture.store(false); }
    bool PlaybackEnabled() const { return m_bPlay.load(); }
    // A block of the recorder's sound; played only while playback is enabled.
    int PlayBlock(std::span<const uint8_t> block);
    uint64_t BlocksSent() const { return m_Sent.load(); }
    uint64_t BlocksPlayed() const { return m_Played.load(); }

protected:
    void OnCapture(const uint8_t* data, int length) override;

private:
    CLiveClient* m_pLink;
    bool m_bCodecReady = false;
    std::atomic<bool> m_bPlay{false};
    std::atomic<bool> m_bCapture{false};
    std::atomic<uint64_t> m_Sent{0};
    std::atomic<uint64_t> m_Played{0};
};
