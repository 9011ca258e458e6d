// CClientMainDlg::DispatchPacket without the window: everything a recorder sends to OkuClient, on the
// thread of the link that delivered it, one message at a time inside the dispatch section. Pieces are
// joined per link and message (MessageAssembler); each complete message acts on the window's state
// (MainWindowModel) by its code: login results, live frames (handed to the decoding pipeline), camera
// status, control-lock replies, sensor and relay states, configuration refresh, alarms, the call-back
// request and sound. It never touches a widget, shows no box and waits for nothing: what belongs to the
// window's thread goes to the DispatchOwner, which posts it there.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "client/core/MainWindowModel.h"
#include "client/core/MessageAssembler.h"

class CLiveClient;
class CDialLink;
class CAnswerLink;

namespace oku::client {

class LivePipeline;
class RecorderLinkState;

// The window's side of the dispatcher. Every call comes from a link thread inside the dispatch section
// and must only hand the news on (post), never wait.
class DispatchOwner {
public:
    virtual ~DispatchOwner();
    virtual void PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) = 0;
    // A warning box with a ClientSkin string.
    virtual void WarnLater(int stringId) = 0;
    // The recorder of the slot refused the login: the warning with the refusal's ClientSkin string.
    virtual void LoginRefused(int slot, int stringId) { WarnLater(stringId); }
    // A login was accepted: the view, split and buttons of the slot are to follow (its state is set).
    virtual void LoginAccepted(int slot) = 0;
    // A configuration refresh arrived: the same for the new configuration.
    virtual void ConfigRefreshed(int slot) = 0;
    // Loss marks, shown cameras or titles of the current slot changed, or a pane is to show the
    // fast-image notice (ReceiveDispatcher::TakeViewChanges). Told once until the changes are taken.
    virtual void ViewChanged() = 0;
    // The relay states or rights of a slot changed.
    virtual void RelaysChanged(int slot) = 0;
    // The recorder's frames follow another transfer speed: the slot's site row is to keep it.
    virtual void SpeedFollowed(int slot, uint8_t speed) = 0;
    // A recorder that called the client back asks for the login on the call, showing `camera`.
    virtual void CallbackRequested(int slot, uint8_t camera) = 0;
    // The camera whose sound the recorder sends changed.
    virtual void SoundCameraChanged() = 0;
    // A block of the recorder's sound (1,625 bytes) while live sound runs.
    virtual void SoundBlock(std::span<const uint8_t> block) = 0;
    // The recorder's site-map answer (380 or 400), the whole message from its form byte.
    virtual void SiteMapAnswer(int slot, std::vector<uint8_t> message);
};

// The largest message a recorder sends the client, by its code: live frames up to the link's limit,
// the site-map picture up to 4 MiB, anything else 256 KiB (a configuration is 57,075 bytes).
uint32_t ClientMessageLimit(uint8_t kind, uint16_t code);

class ReceiveDispatcher {
public:
    // What changed in the view since the window last looked.
    enum ViewChange : uint32_t {
        kViewMarks = 1,      // loss marks, shown cameras, titles of the current slot
        kViewFastImage = 2,  // panes to show the fast-image notice
    };
    struct ViewChanges {
        uint32_t what = 0;
        uint16_t fastImagePanes = 0;  // bit n: pane n
    };
    struct Stats {
        uint64_t messages = 0;
        uint64_t frames = 0;       // complete live frames of any slot
        uint64_t framesShown = 0;  // frames handed to the pipeline to be drawn
        uint64_t badFrames = 0;    // frames whose lengths, camera, pane or size do not hold
    };

    ReceiveDispatcher(MainWindowModel& window, DispatchOwner& owner, LivePipeline& pipeline);

    // The main window's dispatcher: `slot` is the link's tag (0-7; the two-way audio links'
    // 5 + slot is outside the slot arrays and only carries sound), `tag` the connection's pane or -1.
    // 1 keeps the connection, 0 has it closed (a refused login, a refused sound connection).
    int DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, const uint8_t* data,
                       size_t length, int slot, short tag);

    // The window thread, holding the dispatch section: a dropped slot's pieces go.
    void DropSlot(int slot) OKU_REQUIRES(m_W.DispatchSection());
    // The dispatch section under the name the checks above give it (the window's own, recursive).
    RecursiveMutex& Section() OKU_RETURN_CAPABILITY(m_W.DispatchSection()) { return m_W.DispatchSection(); }
    // The window thread: what changed since the last call.
    ViewChanges TakeViewChanges();
    Stats GetStats() const;
    MessageAssembler& Assembler() OKU_REQUIRES(m_W.DispatchSection()) { return m_Assembler; }

    // The camera-loss marks and shown flags a slot's recorder gives its cameras: loss for a camera in
    // use the user may see whose bit of `mask` is clear. Shown: in use and, without a per-camera
    // restriction for the user, not covert, with one, not blocked.
    static void CameraFlags(const RecorderConfig& config, uint32_t userIndex, uint32_t mask,
                            std::array<uint8_t, kCameras>* loss, std::array<uint8_t, kCameras>* shown);

private:
    struct From {
        CLiveClient* link;
        CDialLink* dial;
        CAnswerLink* answer;
        RecorderLinkState* state;
        int slot;
        short tag;
    };
    // The message's verdict; `keepAlive` cleared when it must not count as heard from the recorder.
    int Handle(const From& f, std::span<const uint8_t> m, bool& keepAlive)
        OKU_REQUIRES(m_W.DispatchSection());
    int LoginReply(const From& f, std::span<const uint8_t> m, bool& keepAlive)
        OKU_REQUIRES(m_W.DispatchSection());
    void SetMultiPanes(int slot, uint32_t userIndex) OKU_REQUIRES(m_W.DispatchSection());
    void LiveFrame(const From& f, std::span<const uint8_t> m, bool& keepAlive)
        OKU_REQUIRES(m_W.DispatchSection());
    void CameraStatus(const From& f, uint32_t mask) OKU_REQUIRES(m_W.DispatchSection());
    void ControlLockReply(const From& f, std::span<const uint8_t> m) OKU_REQUIRES(m_W.DispatchSection());
    void IoState(const From& f, std::span<const uint8_t> m) OKU_REQUIRES(m_W.DispatchSection());
    void ConfigRefresh(const From& f, std::span<const uint8_t> m) OKU_REQUIRES(m_W.DispatchSection());
    void AlarmNotice(const From& f, std::span<const uint8_t> m) OKU_REQUIRES(m_W.DispatchSection());
    int Sound(const From& f, uint16_t code, std::span<const uint8_t> m, bool& keepAlive)
        OKU_REQUIRES(m_W.DispatchSection());
    // Sets the loss marks of the delivering slot from a camera mask (the view's when it is the current
    // slot, else the ones it gets back when it is switched to).
    void UpdateLossMarks(const From& f, uint32_t mask) OKU_REQUIRES(m_W.DispatchSection());
    // The slot's loss marks and shown cameras from its configuration, the user and the camera mask.
    void ReadCameraFlags(int slot, uint32_t userIndex, uint32_t mask) OKU_REQUIRES(m_W.DispatchSection());
    void RecomputeRelayRight(const From& f) OKU_REQUIRES(m_W.DispatchSection());
    void Send(const From& f, const std::vector<uint8_t>& request);
    void Changed(uint32_t what, uint16_t fastImagePanes = 0);

    MainWindowModel& m_W;
    DispatchOwner& m_Owner;
    LivePipeline& m_Pipeline;
    MessageAssembler m_Assembler OKU_GUARDED_BY(m_W.DispatchSection());
    std::atomic<uint32_t> m_ViewChanges{0};
    std::atomic<uint16_t> m_FastImagePanes{0};
    std::atomic<uint64_t> m_Messages{0}, m_Frames{0}, m_FramesShown{0}, m_BadFrames{0};
};

}  // namespace oku::client
