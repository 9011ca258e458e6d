// Where sound goes and comes from: 8 kHz 16-bit mono samples written to an output or read from an
// input, through ALSA, or the silent device, which takes and gives samples at the pace a sound card
// would (or at once, for tests) and never fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace oku::sound {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Blocks until the device has taken the samples; false when it failed.
    virtual bool Write(const int16_t* samples, size_t count) = 0;
    // Whether it is the silent device.
    virtual bool Silent() const { return false; }
};

class SoundInput {
public:
    virtual ~SoundInput() = default;
    // Blocks until `count` samples were captured; false when it failed.
    virtual bool Read(int16_t* samples, size_t count) = 0;
    virtual bool Silent() const { return false; }
};

// The device name of the program's sound: OKU_SOUND_DEVICE, else ALSA's "default"; "silent" is the
// silent device; "tone" the silent output with a capture of a steady 1 kHz tone (tests); "no-input" the
// silent output on a machine without a capture device.
std::string DeviceName();
inline constexpr char kSilentDevice[] = "silent";
inline constexpr char kToneDevice[] = "tone";
inline constexpr char kNoInputDevice[] = "no-input";
inline constexpr double kToneHz = 1000;

// Whether the machine has a capture device under that name (ALSA: one capture card at least).
bool HasInputDevice(const std::string& name);

// An ALSA device by PCM name (or the silent device by its name); null with the reason in `error` when it
// cannot be opened.
std::unique_ptr<SoundOutput> OpenOutput(const std::string& name, std::string& error);
std::unique_ptr<SoundInput> OpenInput(const std::string& name, std::string& error);

// The silent output: drops the samples (after handing them to `tap`, when given) and, in real time,
// returns only when a sound card would have played them.
class SilentOutput : public SoundOutput {
public:
    using Tap = std::function<void(const int16_t* samples, size_t count)>;
    explicit SilentOutput(bool realTime = true, Tap tap = {});
    bool Write(const int16_t* samples, size_t count) override;
    bool Silent() const override { return true; }

private:
    bool m_bRealTime;
    Tap m_Tap;
    std::chrono::steady_clock::time_point m_Due{};
};

// The silent input: silence, or what `source` makes, at the pace of a sound card in real time.
class SilentInput : public SoundInput {
public:
    using Source = std::function<void(int16_t* samples, size_t count)>;
    explicit SilentInput(bool realTime = true, Source source = {});
    bool Read(int16_t* samples, size_t count) override;
    bool Silent() const override { return true; }

private:
    bool m_bRealTime;
    Source m_Source;
    std::chrono::steady_clock::time_point m_Due{};
};

}  // namespace oku::sound
