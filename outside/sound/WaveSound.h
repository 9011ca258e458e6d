// Playing a wave file from memory, the way a program sounds a short notice: PCM wave files (8- or 16-bit,
// mono or stereo, any rate) are brought to the sound device's 8 kHz mono and played on a thread of their
// own ("wave-sound") while the caller goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/ThreadSafety.h"

namespace oku::sound {

// The samples of a PCM wave file at 8 kHz mono; none for anything that is not one (every length and
// count of the file is checked against its size).
std::optional<std::vector<int16_t>> WaveSamples(std::span<const uint8_t> file);
// A PCM wave file (8 kHz, 16-bit mono) of a sine tone: a beep.
std::vector<uint8_t> ToneWave(int hz, int ms);

class WavePlayer {
public:
    WavePlayer() = default;
    ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // Starts playing the file on the device of DeviceName(); a sound still playing is let finish and
    // this one is not played. False when the file is no PCM wave file.
    bool Play(std::span<const uint8_t> file);
    uint64_t Played() const { return m_Played.load(); }

private:
    oku::Mutex m_Lock;
    std::thread m_Thread OKU_GUARDED_BY(m_Lock);
    std::atomic<bool> m_bBusy{false};
    std::atomic<uint64_t> m_Played{0};
};

}  // namespace oku::sound
