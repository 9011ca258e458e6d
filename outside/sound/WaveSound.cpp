/*
 * Reads PCM wave files into 8 kHz mono samples, makes such files from a sine, and plays them in
 * the background. WavePlayer::Play parses in the caller's thread, so a bad file is refused at
 * once, then hands the samples to a new thread that opens the device and writes them. The busy
 * flag admits one sound at a time, and the lock guards the thread handle.
 */
#include "outside/sound/WaveSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "outside/sound/GsmBlock.h"
#include "outside/sound/SoundDevice.h"
#include "platform/Bytes.h"
#include "platform/Log.h"
#include "platform/Thread.h"

namespace oku::sound {

namespace {
constexpr size_t kMaxSeconds = 30;  // a notice, not a recording
}

std::optional<std::vector<int16_t>> WaveSamples(std::span<const uint8_t> file) {
    using oku::bytes::loadLe16;
    using oku::bytes::loadLe32;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    unsigned channels = 0, rate = 0, bits = 0;
    std::span<const uint8_t> data;
    // Walks the chunks and skips unknown ones. The loop needs 8 bytes for a chunk header, and the
    // size check subtracts from what is left, so a huge size cannot wrap around.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = loadLe32(file.data() + at + 4);
        if (size > file.size() - at - 8) return std::nullopt;
        const uint8_t* body = file.data() + at + 8;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the body, hence the minimum.
            if (size < 16 || loadLe16(body) != 1) return std::nullopt;  // PCM only
            channels = loadLe16(body + 2);
            rate = loadLe32(body + 4);
            bits = loadLe16(body + 14);
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            data = {body, size};
        }
        // Chunks are padded to an even length: a 5-byte body moves on by 14 bytes.
        at += 8 + size + (size & 1);
    }
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 1000 || rate > 192000 ||
        data.empty())
        return std::nullopt;
    const size_t frameBytes = channels * bits / 8;
    // A partial frame at the end is dropped by the division.
    const size_t frames = std::min(data.size() / frameBytes, size_t(rate) * kMaxSeconds);
    auto sample = [&](size_t frame) {
        const uint8_t* p = data.data() + frame * frameBytes;
        // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512. For
        // stereo only the first channel is read.
        return bits == 16 ? int16_t(loadLe16(p)) : int16_t((int(p[0]) - 128) << 8);
    };
    const size_t out = frames * size_t(kSampleRate) / rate;
    std::vector<int16_t> samples(out);
    // Picks the nearest earlier frame without filtering: at 22,050 Hz, output sample 4 takes frame
    // 11. Rates below 8 kHz repeat frames.
    for (size_t i = 0; i < out; ++i)
        samples[i] = sample(std::min(frames - 1, i * rate / size_t(kSampleRate)));
    return samples;
}

std::vector<uint8_t> ToneWave(int hz, int ms) {
    using oku::bytes::storeLe16;
    using oku::bytes::storeLe32;
    // 50 ms gives 400 samples, so a file of 844 bytes with its 44-byte header.
    const size_t samples = size_t(std::clamp(ms, 0, 10000)) * size_t(kSampleRate) / 1000;
    std::vector<uint8_t> file(44 + samples * 2);
    uint8_t* p = file.data();
    std::memcpy(p, "RIFF", 4);
    storeLe32(p + 4, uint32_t(file.size() - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    storeLe32(p + 16, 16);
    storeLe16(p + 20, 1);  // PCM
    storeLe16(p + 22, 1);
    storeLe32(p + 24, uint32_t(kSampleRate));
    storeLe32(p + 28, uint32_t(kSampleRate) * 2);
    storeLe16(p + 32, 2);
    storeLe16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    storeLe32(p + 40, uint32_t(samples * 2));
    constexpr double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < samples; ++i)
        storeLe16(p + 44 + 2 * i, uint16_t(int16_t(8000 * std::sin(kTwoPi * hz * double(i) / kSampleRate))));
    return file;
}

WavePlayer::~WavePlayer() {
    // The playing thread uses this object, so it must end first. It never takes m_Lock, so joining
    // under the lock cannot deadlock.
    MutexLock g(m_Lock);
    if (m_Thread.joinable()) m_Thread.join();
}

bool WavePlayer::Play(std::span<const uint8_t> file) {
    auto samples = WaveSamples(file);
    if (!samples) return false;
    if (m_bBusy.exchange(true)) return true;
    MutexLock g(m_Lock);
    // The previous thread has cleared the busy flag but is still joinable, and assigning over a
    // joinable std::thread would terminate the program.
    if (m_Thread.joinable()) m_Thread.join();
    m_Played.fetch_add(1);
    // The samples move into the thread, so the caller's file may go away once Play returns.
    m_Thread = oku::startThread("wave-sound", [this, pcm = std::move(*samples)] {
        std::string error;
        if (auto out = OpenOutput(DeviceName(), error))
            out->Write(pcm.data(), pcm.size());
        else
            OKU_LOG_INFO("sound", "no device for a wave sound: %s", error.c_str());
        m_bBusy.store(false);
    });
    return true;
}

}  // namespace oku::sound
