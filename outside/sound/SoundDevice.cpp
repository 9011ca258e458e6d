#include "outside/sound/SoundDevice.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "outside/sound/GsmBlock.h"
#include "platform/LoadedLibrary.h"
#include "platform/Log.h"

namespace oku::sound {

namespace {

using Clock = std::chrono::steady_clock;
// A quarter of a second, which is 2,000 samples at 8 kHz.
constexpr unsigned kLatencyMicroseconds = 250000;

// ALSA writes its own complaints to standard error; ours go to the log.
void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    // Checked before formatting, so a message nobody will see costs little. Text beyond 511
    // characters is cut off by vsnprintf.
    if (!oku::log::enabled(oku::log::Level::Debug, "sound")) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    OKU_LOG_DEBUG("sound", "alsa %s:%d %s: %s (%d)", file, line, function, text, err);
}

// ALSA is loaded at the first device opened: a program that plays no sound never loads it.
struct Alsa {
    decltype(&::snd_lib_error_set_handler) setErrorHandler = nullptr;
    decltype(&::snd_pcm_open) open = nullptr;
    decltype(&::snd_pcm_set_params) setParams = nullptr;
    decltype(&::snd_strerror) strerror = nullptr;
    decltype(&::snd_pcm_close) close = nullptr;
    decltype(&::snd_pcm_drop) drop = nullptr;
    decltype(&::snd_pcm_recover) recover = nullptr;
    decltype(&::snd_pcm_writei) writei = nullptr;
    decltype(&::snd_pcm_readi) readi = nullptr;
    std::string error;  // why ALSA could not be used; empty when it can
};

// Runs the lookup once, even when several threads open devices together, and keeps the outcome:
// after a failure each later open reports the same error without another attempt.
const Alsa& LoadedAlsa() {
    static const Alsa alsa = [] {
        Alsa a;
        static oku::LoadedLibrary library;
        std::string& e = a.error;
        // The chain stops at the first function not found, so the pointers after it stay null.
        // Callers must check `error` before using any of them.
        const bool ok =
            library.Open({"libasound.so.2"}, e) &&
            library.Find(a.setErrorHandler, "snd_lib_error_set_handler", e) &&
            library.Find(a.open, "snd_pcm_open", e) && library.Find(a.setParams, "snd_pcm_set_params", e) &&
            library.Find(a.strerror, "snd_strerror", e) && library.Find(a.close, "snd_pcm_close", e) &&
            library.Find(a.drop, "snd_pcm_drop", e) && library.Find(a.recover, "snd_pcm_recover", e) &&
            library.Find(a.writei, "snd_pcm_writei", e) && library.Find(a.readi, "snd_pcm_readi", e);
        if (ok) {
            // OpenPcm and HasInputDevice read an empty error as success, so text left in it by the
            // lookups must not remain.
            e.clear();
            a.setErrorHandler(AlsaMessage);
        } else {
            OKU_LOG_WARN("sound", "no sound device: %s", e.c_str());
        }
        return a;
    }();
    return alsa;
}

// Opens a PCM for 8 kHz 16-bit mono; null with the reason in `error`.
snd_pcm_t* OpenPcm(const std::string& name, snd_pcm_stream_t stream, std::string& error) {
    const Alsa& alsa = LoadedAlsa();
    if (!alsa.error.empty()) {
        error = alsa.error;
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    int rc = alsa.open(&pcm, name.c_str(), stream, 0);
    // The arguments after the access mode are one channel, the rate, and permission for ALSA to
    // resample, which lets a card without a native 8 kHz mode be used.
    if (rc >= 0)
        rc = alsa.setParams(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                            kLatencyMicroseconds);
    if (rc < 0) {
        error = std::string(alsa.strerror(rc));
        // The open may have succeeded and only the parameters been refused; the handle would then
        // leak without this close.
        if (pcm) alsa.close(pcm);
        return nullptr;
    }
    return pcm;
}

// An open PCM: samples move through it in full, an underrun or overrun recovered from on the way.
class AlsaPcm {
public:
    // Takes ownership of an open PCM, which must not be null; copying is deleted so that it is
    // closed once.
    explicit AlsaPcm(snd_pcm_t* pcm) : m_pPcm(pcm) {}
    ~AlsaPcm() {
        LoadedAlsa().drop(m_pPcm);
        LoadedAlsa().close(m_pPcm);
    }
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // `io` is ALSA's writei or readi; false when the device failed.
    template <class Samples, class Io>
    bool Transfer(Samples* samples, size_t count, Io io, const char* what) {
        // ALSA may move fewer samples than asked. With count 8000 and a first return of 2000, the
        // pointer advances by 2000 and the next call asks for the remaining 6000. For mono, one
        // ALSA frame is one sample, so `n` needs no conversion.
        while (count > 0) {
            snd_pcm_sframes_t n = io(m_pPcm, samples, count);
            if (n == -EAGAIN) continue;
            // Nothing moved in a failed call, so after a recovery the same samples are tried
            // again. The last argument of recover keeps ALSA from printing its own message.
            if (n < 0) {
                // An underrun, an overrun or a suspend is recovered from; anything else ends the device.
                if (LoadedAlsa().recover(m_pPcm, int(n), 1) < 0) {
                    OKU_LOG_WARN("sound", "%s failed: %s", what, LoadedAlsa().strerror(int(n)));
                    return false;
                }
                continue;
            }
            samples += n;
            count -= size_t(n);
        }
        return true;
    }

private:
    snd_pcm_t* m_pPcm;
};

class AlsaOutput : public SoundOutput {
public:
    explicit AlsaOutput(snd_pcm_t* pcm) : m_Pcm(pcm) {}
    bool Write(const int16_t* samples, size_t count) override {
        return m_Pcm.Transfer(samples, count, LoadedAlsa().writei, "output");
    }

private:
    AlsaPcm m_Pcm;
};

class AlsaInput : public SoundInput {
public:
    explicit AlsaInput(snd_pcm_t* pcm) : m_Pcm(pcm) {}
    bool Read(int16_t* samples, size_t count) override {
        return m_Pcm.Transfer(samples, count, LoadedAlsa().readi, "capture");
    }

private:
    AlsaPcm m_Pcm;
};

// Sleeps until a sound card would be done with `count` more samples; a device left idle starts over.
void Pace(Clock::time_point& due, size_t count) {
    const auto now = Clock::now();
    if (due < now) due = now;
    due += std::chrono::microseconds(int64_t(count) * 1000000 / kSampleRate);
    std::this_thread::sleep_until(due);
}

}  // namespace

std::string DeviceName() {
    const char* name = std::getenv("OKU_SOUND_DEVICE");
    // A variable that is set but empty counts as unset.
    return name && *name ? name : "default";
}

// Probes by opening the device for capture and closing it again. The non-blocking mode makes a
// device in use answer at once instead of holding up the caller. The reserved names are settled
// without touching ALSA.
bool HasInputDevice(const std::string& name) {
    if (name == kNoInputDevice) return false;
    if (name == kSilentDevice || name == kToneDevice) return true;
    const Alsa& alsa = LoadedAlsa();
    if (!alsa.error.empty()) return false;
    snd_pcm_t* pcm = nullptr;
    if (alsa.open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
    alsa.close(pcm);
    return true;
}

std::unique_ptr<SoundOutput> OpenOutput(const std::string& name, std::string& error) {
    // All three reserved names play silently; they differ only in what OpenInput gives for them.
    if (name == kSilentDevice || name == kToneDevice || name == kNoInputDevice)
        return std::make_unique<SilentOutput>();
    snd_pcm_t* pcm = OpenPcm(name, SND_PCM_STREAM_PLAYBACK, error);
    if (!pcm) return nullptr;
    return std::make_unique<AlsaOutput>(pcm);
}

std::unique_ptr<SoundInput> OpenInput(const std::string& name, std::string& error) {
    if (name == kSilentDevice) return std::make_unique<SilentInput>();
    if (name == kToneDevice) {
        // The position lives on the heap so that it carries on from one read to the next, and
        // copies of the std::function share it.
        auto next = std::make_shared<int64_t>(0);
        return std::make_unique<SilentInput>(true, [next](int16_t* samples, size_t count) {
            // Taking the position modulo 8,000 keeps the sine's argument small, and the wrap is
            // seamless because 1,000 whole cycles fit in a second. One cycle is 8 samples, so
            // sample 2 is at the peak of 8000.
            constexpr double kTwoPi = 6.283185307179586;
            for (size_t i = 0; i < count; ++i, ++*next)
                samples[i] =
                    int16_t(8000 * std::sin(kTwoPi * kToneHz * double(*next % kSampleRate) / kSampleRate));
        });
    }
    if (name == kNoInputDevice) {
        error = "no capture device";
        return nullptr;
    }
    snd_pcm_t* pcm = OpenPcm(name, SND_PCM_STREAM_CAPTURE, error);
    if (!pcm) return nullptr;
    return std::make_unique<AlsaInput>(pcm);
}

SilentOutput::SilentOutput(bool realTime, Tap tap) : m_bRealTime(realTime), m_Tap(std::move(tap)) {}

// The tap gets the samples before the wait, so a listener has them at once while the caller is
// held until they would have been played.
bool SilentOutput::Write(const int16_t* samples, size_t count) {
    if (m_Tap) m_Tap(samples, count);
    if (m_bRealTime) Pace(m_Due, count);
    return true;
}

SilentInput::SilentInput(bool realTime, Source source) : m_bRealTime(realTime), m_Source(std::move(source)) {}

bool SilentInput::Read(int16_t* samples, size_t count) {
    // Waits before filling, as a microphone delivers samples only after the time they cover has
    // passed.
    if (m_bRealTime) Pace(m_Due, count);
    if (m_Source)
        m_Source(samples, count);
    else
        std::fill(samples, samples + count, int16_t(0));
    return true;
}

}  // namespace oku::sound
