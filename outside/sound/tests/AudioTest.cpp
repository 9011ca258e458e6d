#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "outside/sound/Audio.h"
#include "outside/sound/GsmBlock.h"
#include "outside/sound/SoundDevice.h"
#include "outside/sound/WaveSound.h"
#include "outside/sound/testing/ToneCheck.h"
#include "platform/ThreadSafety.h"
#include "platform/testing/WaitFor.h"

namespace sound = oku::sound;

namespace {

using sound::testing::kPi;

// A tone of `hz` at 8 kHz, continuing from sample `from`.
void Tone(int16_t* out, size_t count, double hz, int64_t from = 0) {
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(8000 * std::sin(2 * kPi * hz * double(from + int64_t(i)) / sound::kSampleRate));
}

// The samples are the tone of 1 kHz: far stronger there than at its neighbours.
void ExpectKiloHertz(const int16_t* s, size_t count) {
    EXPECT_TRUE(sound::testing::IsKiloHertz(s, count));
}

std::vector<uint8_t> ToneBlock(sound::GsmCodec& codec, int64_t from = 0) {
    std::vector<int16_t> pcm(sound::kBlockSamples);
    Tone(pcm.data(), pcm.size(), 1000, from);
    std::vector<uint8_t> block(sound::kBlockBytes);
    codec.Encode(pcm.data(), block.data());
    return block;
}

}  // namespace

// One second of a 1 kHz tone is 25 frames of 65 bytes and decodes, block after block, to a 1 kHz tone.
TEST(GsmBlock, OneSecondOfToneRoundTrips) {
    sound::GsmCodec encoder, decoder;
    ASSERT_TRUE(encoder.Ready());
    std::vector<int16_t> out(sound::kBlockSamples);
    for (int second = 0; second < 2; ++second) {
        const std::vector<uint8_t> block = ToneBlock(encoder, int64_t(second) * sound::kBlockSamples);
        ASSERT_TRUE(decoder.Decode(block.data(), out.data()));
        // The decoder settles within its first frames.
        ExpectKiloHertz(out.data() + 320, out.size() - 320);
    }
    // Silence stays (almost) silent.
    sound::GsmCodec fresh;
    std::vector<int16_t> quiet(sound::kBlockSamples, 0);
    std::vector<uint8_t> block(sound::kBlockBytes);
    fresh.Encode(quiet.data(), block.data());
    ASSERT_TRUE(fresh.Decode(block.data(), out.data()));
    for (size_t i = 320; i < out.size(); ++i) ASSERT_LT(std::abs(out[i]), 64) << i;
}

namespace {
// What an output received.
struct Heard {
    oku::Mutex lock;
    std::vector<int16_t> samples OKU_GUARDED_BY(lock);

    Audio::OutputMaker Maker(bool realTime = false) {
        return [this, realTime](std::string&) {
            return std::make_unique<sound::SilentOutput>(realTime, [this](const int16_t* s, size_t n) {
                oku::MutexLock g(lock);
                samples.insert(samples.end(), s, s + n);
            });
        };
    }
    std::vector<int16_t> Take() {
        oku::MutexLock g(lock);
        return samples;
    }
};
}  // namespace

// Search-time playback: a stored block plays through the output and the player is busy until it has;
// without a sound device the silent device plays in real time and the start says so.
TEST(Audio, SearchSoundPlaysBlocksAndIsBusyUntilPlayed) {
    sound::GsmCodec codec;
    const std::vector<uint8_t> block = ToneBlock(codec);

    Heard heard;
    Audio audio;
    audio.SetDevices(heard.Maker(), {});
    EXPECT_EQ(audio.SearchSoundPlay(block.data()), 0);  // nothing runs yet
    ASSERT_EQ(audio.SearchSoundStart(), Audio::kSoundReady);
    ASSERT_EQ(audio.SearchSoundPlay(block.data()), 1);
    ASSERT_TRUE(oku::testing::waitFor([&] { return !audio.IsSoundBusy(); }));
    const std::vector<int16_t> out = heard.Take();
    ASSERT_EQ(out.size(), size_t(sound::kBlockSamples));
    ExpectKiloHertz(out.data() + 320, out.size() - 320);
    audio.SearchSoundQuit();
    EXPECT_EQ(audio.SearchSoundPlay(block.data()), 0);

    Audio lone;
    lone.SetDevices(
        [](std::string& error) {
            error = "no such device";
            return std::unique_ptr<sound::SoundOutput>();
        },
        {});
    EXPECT_EQ(lone.SearchSoundStart(), Audio::kNoSoundDevice);
    EXPECT_NE(lone.GetErrorText().find("no such device"), std::string::npos);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(lone.SearchSoundPlay(block.data()), 1);
    EXPECT_TRUE(lone.IsSoundBusy());
    ASSERT_TRUE(oku::testing::waitFor([&] { return !lone.IsSoundBusy(); }));
    // A second of sound takes a second on the silent device as on a sound card.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
}

// Received blocks play while the output runs; a short block or a stopped output takes nothing.
TEST(Audio, ReceivedBlocksPlayWhileTheOutputRuns) {
    sound::GsmCodec codec;
    const std::vector<uint8_t> block = ToneBlock(codec);
    Heard heard;
    Audio audio;
    audio.SetDevices(heard.Maker(), {});
    ASSERT_EQ(audio.ACM_Initial(), 1);
    EXPECT_EQ(audio.RecvSound(block.data()), 0);
    ASSERT_EQ(audio.AudioOut_Start(), 1);
    EXPECT_EQ(audio.RecvSound(block.data(), Audio::kBlockBytes - 1), 0);
    ASSERT_EQ(audio.RecvSound(block.data()), 1);
    ASSERT_TRUE(oku::testing::waitFor([&] { return heard.Take().size() == size_t(sound::kBlockSamples); }));
    EXPECT_EQ(audio.AudioOut_Stop(), 1);
    EXPECT_EQ(audio.RecvSound(block.data()), 0);
    EXPECT_FALSE(audio.OutputRunning());
}

namespace {
// A client's audio object: captured blocks are kept.
class Capture : public Audio {
public:
    ~Capture() override { AudioIn_Stop(); }
    std::vector<std::vector<uint8_t>> Blocks() {
        oku::MutexLock g(m_Lock);
        return m_Blocks;
    }

protected:
    void OnCapture(const uint8_t* data, int length) override {
        oku::MutexLock g(m_Lock);
        m_Blocks.emplace_back(data, data + length);
    }

private:
    oku::Mutex m_Lock;
    std::vector<std::vector<uint8_t>> m_Blocks OKU_GUARDED_BY(m_Lock);
};
}  // namespace

// A 1 kHz tone at the capture device arrives as blocks of 1,625 bytes that decode to a 1 kHz tone;
// capture needs the codec and an input device.
TEST(Audio, CapturedSoundBecomesBlocks) {
    Capture audio;
    int64_t at = 0;
    audio.SetDevices({}, [&at](std::string&) {
        return std::make_unique<sound::SilentInput>(false, [&at](int16_t* s, size_t n) {
            Tone(s, n, 1000, at);
            at += int64_t(n);
        });
    });
    EXPECT_EQ(audio.AudioIn_Start(), 0);  // no codec yet
    ASSERT_EQ(audio.ACM_Initial(), 1);
    ASSERT_EQ(audio.AudioIn_Start(), 1);
    ASSERT_TRUE(oku::testing::waitFor([&] { return audio.Blocks().size() >= 2; }));
    EXPECT_EQ(audio.AudioIn_Stop(), 1);
    sound::GsmCodec decoder;
    std::vector<int16_t> pcm(sound::kBlockSamples);
    for (const std::vector<uint8_t>& b : audio.Blocks()) {
        ASSERT_EQ(b.size(), sound::kBlockBytes);
        ASSERT_TRUE(decoder.Decode(b.data(), pcm.data()));
        ExpectKiloHertz(pcm.data() + 320, pcm.size() - 320);
    }

    Capture deaf;
    deaf.SetDevices({}, [](std::string& error) {
        error = "no capture device";
        return std::unique_ptr<sound::SoundInput>();
    });
    ASSERT_EQ(deaf.ACM_Initial(), 1);
    EXPECT_EQ(deaf.AudioIn_Start(), 0);
    EXPECT_NE(deaf.GetErrorText().find("no capture device"), std::string::npos);
}

namespace {

// A PCM wave file: `channels` of 16-bit samples at `rate`, `frames` of a 1 kHz tone.
std::vector<uint8_t> WaveFile(uint16_t format, uint16_t channels, uint32_t rate, uint32_t frames) {
    std::vector<uint8_t> f;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(t[i]));
    };
    const uint32_t data = frames * channels * 2;
    tag("RIFF");
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            put(uint16_t(int16_t(8000 * std::sin(2 * kPi * 1000 * double(i) / rate))), 2);
    return f;
}

}  // namespace

// Wave files come to 8 kHz mono with their sound; anything else, or a chunk longer than the file, is no
// wave at all.
TEST(WaveSound, SamplesAtEightKilohertzAndRefusals) {
    for (auto [channels, rate] : {std::pair{1, 22050}, std::pair{2, 44100}, std::pair{1, 8000}}) {
        const auto s = sound::WaveSamples(WaveFile(1, uint16_t(channels), uint32_t(rate), uint32_t(rate)));
        ASSERT_TRUE(s) << channels << " " << rate;
        EXPECT_EQ(s->size(), size_t(sound::kSampleRate)) << rate;
        ExpectKiloHertz(s->data(), s->size());
    }
    auto truncated = WaveFile(1, 1, 8000, 800);
    truncated.resize(truncated.size() - 10);
    const std::vector<uint8_t> cases[] = {WaveFile(3, 1, 8000, 800), truncated, {'R', 'I', 'F', 'F'}, {}};
    for (const auto& c : cases) EXPECT_FALSE(sound::WaveSamples(c));
    // A beep is a wave file of its own: 50 ms of 1 kHz are 400 samples that read as that tone.
    const auto beep = sound::WaveSamples(sound::ToneWave(1000, 50));
    ASSERT_TRUE(beep);
    EXPECT_EQ(beep->size(), 400u);
    ExpectKiloHertz(beep->data(), beep->size());
}
