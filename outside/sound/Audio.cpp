/*
 * Plays GSM sound blocks and captures sound into them, with one thread for each direction. Queue
 * decodes a block on the caller's thread and OutputLoop writes its samples to the device;
 * CaptureLoop reads samples, encodes them and hands the block to OnCapture. m_Control puts starts
 * and stops one after another, m_Lock guards the queue and the error text, and m_CodecLock guards
 * the one codec both directions share. ACM_Initial has to succeed before blocks can be queued or
 * capture started.
 */
#include "outside/sound/Audio.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/Thread.h"

using oku::MutexLock;
namespace sound = oku::sound;

namespace {
constexpr size_t kChunk = sound::kSampleRate / 10;  // stop requests are seen within 100 ms
constexpr size_t kMostQueued = 3;                   // received blocks waiting: at most three seconds
}  // namespace

Audio::Audio()
    : m_MakeOutput([](std::string& error) { return sound::OpenOutput(sound::DeviceName(), error); }),
      m_MakeInput([](std::string& error) { return sound::OpenInput(sound::DeviceName(), error); }) {}

Audio::~Audio() {
    AudioIn_Stop();
    AudioOut_Stop();
}

void Audio::SetDevices(OutputMaker output, InputMaker input) {
    MutexLock c(m_Control);
    if (output) m_MakeOutput = std::move(output);
    if (input) m_MakeInput = std::move(input);
}

void Audio::SetError(const std::string& text) {
    OKU_LOG_WARN("sound", "%s", text.c_str());
    MutexLock g(m_Lock);
    m_Error = text;
}

std::string Audio::GetErrorText() const {
    MutexLock g(m_Lock);
    return m_Error;
}

int Audio::ACM_Initial() {
    MutexLock g(m_CodecLock);
    if (m_pCodec) return 1;
    auto codec = std::make_unique<sound::GsmCodec>();
    if (!codec->Ready()) {
        // SetError takes m_Lock, so the codec lock is let go first and the two are not nested.
        g.unlock();
        SetError("the GSM codec could not be set up");
        return 0;
    }
    m_pCodec = std::move(codec);
    return 1;
}

// Once the codec is gone Queue refuses further blocks, and a running CaptureLoop ends when it
// comes to encode its next one.
int Audio::ACM_Destroy() {
    MutexLock g(m_CodecLock);
    m_pCodec.reset();
    return 1;
}

// --- playback ---------------------------------------------------------------------------------------

int Audio::AudioOut_Start() {
    MutexLock c(m_Control);
    if (m_Output.joinable()) return 1;
    std::string error;
    std::unique_ptr<sound::SoundOutput> device = m_MakeOutput(error);
    if (!device) {
        SetError("the sound output could not be opened: " + error);
        return 0;
    }
    return StartOutput(std::move(device));
}

// Both callers hold m_Control and have seen that no output thread is joinable. m_bOutputOn is set
// before the thread starts, so Queue accepts blocks as soon as this returns.
int Audio::StartOutput(std::unique_ptr<sound::SoundOutput> device) {
    m_bOutputStop = false;
    {
        MutexLock g(m_Lock);
        m_bOutputOn = true;
    }
    m_Output =
        oku::startThread("sound-out", [this, d = std::move(device)]() mutable { OutputLoop(std::move(d)); });
    return 1;
}

int Audio::AudioOut_Stop() {
    MutexLock c(m_Control);
    if (!m_Output.joinable()) return 1;
    {
        MutexLock g(m_Lock);
        m_bOutputStop = true;
        m_bOutputOn = false;
        m_Queue.clear();
        m_nSearchPending = 0;
        m_Changed.notify_all();
    }
    // m_Lock is free by now because OutputLoop needs it to see the stop and leave. m_Control stays
    // held, which OutputLoop does not take.
    m_Output.join();
    return 1;
}

bool Audio::OutputRunning() const {
    MutexLock g(m_Lock);
    return m_bOutputOn;
}

void Audio::OutputLoop(std::unique_ptr<sound::SoundOutput> device) {
    for (;;) {
        Block block;
        {
            MutexLock g(m_Lock);
            m_Changed.wait(m_Lock, [&]() OKU_REQUIRES(m_Lock) { return m_bOutputStop || !m_Queue.empty(); });
            if (m_bOutputStop) return;
            block = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        for (size_t at = 0; at < block.samples.size() && !m_bOutputStop; at += kChunk) {
            const size_t n = std::min(kChunk, block.samples.size() - at);
            if (device->Write(block.samples.data() + at, n)) continue;
            // A device that fails mid-way gives way to the silent one, so the timing holds.
            SetError("the sound output failed; the silent device plays instead");
            device = std::make_unique<sound::SilentOutput>();
            device->Write(block.samples.data() + at, n);
        }
        if (block.search) {
            MutexLock g(m_Lock);
            // AudioOut_Stop may have zeroed the count while this block was playing, so it is
            // tested before it is lowered.
            if (m_nSearchPending > 0) --m_nSearchPending;
        }
    }
}

// False means there is no codec. A block that fails to decode still returns true, so it keeps its
// length of time in the playback.
bool Audio::Decode(const uint8_t* block, std::vector<int16_t>& samples) {
    samples.resize(sound::kBlockSamples);
    MutexLock g(m_CodecLock);
    if (!m_pCodec) return false;
    if (!m_pCodec->Decode(block, samples.data()))
        OKU_LOG_DEBUG("sound", "a sound block did not decode; silence is played in its place");
    return true;
}

// Search blocks do not give way to received ones. With received R1, search S and received R2
// waiting, a new received block drops R1 and leaves S, R2 and itself; three waiting search blocks
// would all stay and the queue would grow to four.
bool Audio::Queue(const uint8_t* block, bool search) {
    if (!block) return false;
    Block b;
    b.search = search;
    if (!Decode(block, b.samples)) return false;
    MutexLock g(m_Lock);
    if (!m_bOutputOn) return false;
    // Received sound keeps its delay short: the oldest received blocks give way.
    if (!search)
        for (auto it = m_Queue.begin(); m_Queue.size() >= kMostQueued && it != m_Queue.end();)
            it = it->search ? std::next(it) : m_Queue.erase(it);
    if (search) ++m_nSearchPending;
    m_Queue.push_back(std::move(b));
    m_Changed.notify_all();
    return true;
}

int Audio::RecvSound(const uint8_t* block, int length) {
    if (length < kBlockBytes) return 0;
    return Queue(block, false) ? 1 : 0;
}

// After kNoSoundDevice playback still runs, on the silent device, so search blocks are accepted
// and IsSoundBusy turns false as they finish.
int Audio::SearchSoundStart() {
    if (!ACM_Initial()) return kNoCodec;
    if (AudioOut_Start()) return kSoundReady;
    MutexLock c(m_Control);
    // AudioOut_Start has let go of m_Control, so another thread may have started the output since;
    // that one is kept.
    if (!m_Output.joinable()) StartOutput(std::make_unique<sound::SilentOutput>());
    return kNoSoundDevice;
}

int Audio::SearchSoundPlay(const uint8_t* block) {
    return Queue(block, true) ? 1 : 0;
}

// Stays true until the last search block has been played, not just taken from the queue, or
// playback is stopped.
bool Audio::IsSoundBusy() const {
    MutexLock g(m_Lock);
    return m_nSearchPending > 0;
}

void Audio::SearchSoundQuit() {
    AudioOut_Stop();
    ACM_Destroy();
}

// --- capture ----------------------------------------------------------------------------------------

int Audio::AudioIn_Start() {
    {
        MutexLock g(m_CodecLock);
        if (!m_pCodec) {
            g.unlock();
            SetError("the GSM codec is not set up");
            return 0;
        }
    }
    MutexLock c(m_Control);
    if (m_Input.joinable()) return 1;
    std::string error;
    std::unique_ptr<sound::SoundInput> device = m_MakeInput(error);
    if (!device) {
        SetError("the sound input could not be opened: " + error);
        return 0;
    }
    m_bInputStop = false;
    m_Input =
        oku::startThread("sound-in", [this, d = std::move(device)]() mutable { CaptureLoop(std::move(d)); });
    return 1;
}

int Audio::AudioIn_Stop() {
    MutexLock c(m_Control);
    if (!m_Input.joinable()) return 1;
    m_bInputStop = true;
    m_Input.join();
    return 1;
}

void Audio::CaptureLoop(std::unique_ptr<sound::SoundInput> device) {
    std::vector<int16_t> samples(sound::kBlockSamples);
    uint8_t block[sound::kBlockBytes];
    while (!m_bInputStop) {
        for (size_t at = 0; at < samples.size() && !m_bInputStop; at += kChunk) {
            if (device->Read(samples.data() + at, std::min(kChunk, samples.size() - at))) continue;
            SetError("the sound input failed");
            return;
        }
        // A stop can leave the samples partly filled, so they are dropped, not encoded.
        if (m_bInputStop) return;
        {
            MutexLock g(m_CodecLock);
            if (!m_pCodec) return;
            m_pCodec->Encode(samples.data(), block);
        }
        OnCapture(block, kBlockBytes);
    }
}

// Called on the capture thread with no lock of this class held by it. An implementation must not
// call AudioIn_Stop, which would wait for its own thread, and must copy the bytes to keep them,
// since the next block overwrites them.
void Audio::OnCapture(const uint8_t*, int) {}
