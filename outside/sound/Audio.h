// The sound library's Audio: sound blocks of recorders (one second of GSM 06.10 speech in 1,625 bytes,
// see GsmBlock.h) played through the machine's sound device, the operator's microphone captured and
// encoded into such blocks, and the search program's playback of stored blocks. Without a sound device
// the silent device takes the part, so callers keep their timing.
//
// Threads: playback runs on a thread of its own ("sound-out"), capture on another ("sound-in"), which
// calls OnCapture. A derived class stops capture (AudioIn_Stop) in its own destructor; nothing may call
// AudioIn_Stop or AudioOut_Stop from OnCapture. Everything else may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outside/sound/GsmBlock.h"
#include "outside/sound/SoundDevice.h"
#include "platform/ThreadSafety.h"

class Audio {
public:
    static constexpr int kBlockBytes = int(oku::sound::kBlockBytes);
    // Results of SearchSoundStart.
    enum SearchStart : int { kSoundReady = 0, kNoSoundDevice = 1, kNoCodec = 2 };

    using OutputMaker = std::function<std::unique_ptr<oku::sound::SoundOutput>(std::string& error)>;
    using InputMaker = std::function<std::unique_ptr<oku::sound::SoundInput>(std::string& error)>;

    Audio();
    virtual ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // The devices to open (tests); by default the device named by oku::sound::DeviceName.
    void SetDevices(OutputMaker output, InputMaker input);

    // The codec: 1 ready, 0 when it could not be made.
    int ACM_Initial();
    int ACM_Destroy();

    // Capture: every second of the input becomes a block handed to OnCapture. 1 running, 0 when there is
    // no codec or no input device (GetErrorText says why).
    int AudioIn_Start();
    int AudioIn_Stop();
    // Playback of the blocks given to RecvSound and SearchSoundPlay. 1 running, 0 when the output
    // device cannot be opened.
    int AudioOut_Start();
    int AudioOut_Stop();
    bool OutputRunning() const;

    // A block received from a recorder, played while the output runs; a few seconds at most wait, the
    // oldest are dropped beyond. 1 taken, 0 not (no output, no codec, a short block).
    int RecvSound(const uint8_t* block, int length = kBlockBytes);

    // Search-time playback: the codec and the output. kNoSoundDevice when no output device could be
    // opened (the silent device plays instead), kNoCodec when libgsm failed.
    int SearchSoundStart();
    // Plays one stored block (kBlockBytes); the player is busy until it has been played. 1, or 0 when
    // no output runs.
    int SearchSoundPlay(const uint8_t* block);
    bool IsSoundBusy() const;
    void SearchSoundQuit();

    // Why the last start failed.
    std::string GetErrorText() const;

protected:
    // A captured block, on the capture thread.
    virtual void OnCapture(const uint8_t* data, int length);

private:
    struct Block {
        std::vector<int16_t> samples;
        bool search = false;
    };
    bool Decode(const uint8_t* block, std::vector<int16_t>& samples);
    bool Queue(const uint8_t* block, bool search);
    int StartOutput(std::unique_ptr<oku::sound::SoundOutput> device) OKU_REQUIRES(m_Control);
    void OutputLoop(std::unique_ptr<oku::sound::SoundOutput> device);
    void CaptureLoop(std::unique_ptr<oku::sound::SoundInput> device);
    void SetError(const std::string& text);

    OutputMaker m_MakeOutput;
    InputMaker m_MakeInput;

    mutable oku::Mutex m_CodecLock;
    std::unique_ptr<oku::sound::GsmCodec> m_pCodec OKU_GUARDED_BY(m_CodecLock);

    mutable oku::Mutex m_Lock;
    oku::CondVar m_Changed;
    std::deque<Block> m_Queue OKU_GUARDED_BY(m_Lock);
    std::string m_Error OKU_GUARDED_BY(m_Lock);
    bool m_bOutputOn OKU_GUARDED_BY(m_Lock) = false;  // blocks are taken
    int m_nSearchPending OKU_GUARDED_BY(m_Lock) = 0;  // search blocks queued or playing
    std::atomic<bool> m_bOutputStop{false};
    std::atomic<bool> m_bInputStop{false};
    // The threads own their devices; the public calls start and join them under one control lock.
    mutable oku::Mutex m_Control;
    std::thread m_Output OKU_GUARDED_BY(m_Control);
    std::thread m_Input OKU_GUARDED_BY(m_Control);
};
