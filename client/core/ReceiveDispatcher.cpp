/*
 * Takes the bytes a link delivers, joins them into complete messages and acts on each by its code.
 * Control runs from the packet entry through the assembler to one handler, which updates the
 * shared window model and then passes news to the owner or pictures to the decoding pipeline. Two
 * results travel back separately: the verdict decides whether the connection stays open, and the
 * keep-alive flag whether the slot counts as heard. View changes collect in atomic bits that the
 * window takes later, so many messages can share one notification.
 */
#include "client/core/ReceiveDispatcher.h"

#include <cstring>

#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "client/core/ClientMessages.h"
#include "client/core/LiveCodes.h"
#include "client/core/LiveFrames.h"
#include "client/core/LivePipeline.h"
#include "client/core/LoginReply.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteValue.h"
#include "client/core/SlotConnect.h"
#include "libs/link/LinkMessage.h"
#include "platform/Bytes.h"
#include "platform/Log.h"

namespace oku::client {

namespace {

constexpr size_t kSoundBlockSize = 1625;
// The colour and pan/tilt blocks of a control-lock reply follow the form byte, the two-byte code
// and three more bytes, hence offset 6.
constexpr size_t kColourBlocksAt = 6;
constexpr size_t kPtzBlockSize = 4;

bool SlotInRange(int slot) {
    return slot >= 0 && slot < kSlots;
}

}  // namespace

// The limit depends on the code alone; the first argument is not used.
uint32_t ClientMessageLimit(uint8_t, uint16_t code) {
    switch (code) {
        case kCodeLiveFrame:
            return 16u << 20;
        case kCodeSiteMapImage:
            return 4u << 20;
        default:
            return 256u << 10;
    }
}

DispatchOwner::~DispatchOwner() = default;
// Does nothing by default, so an owner that shows no site map need not override it.
void DispatchOwner::SiteMapAnswer(int, std::vector<uint8_t>) {}

ReceiveDispatcher::ReceiveDispatcher(MainWindowModel& window, DispatchOwner& owner, LivePipeline& pipeline)
    : m_W(window), m_Owner(owner), m_Pipeline(pipeline) {}

int ReceiveDispatcher::DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer,
                                      const uint8_t* data, size_t length, int slot, short tag) {
    // Held until the return, so the handlers run one at a time and `complete` is used up before
    // another packet can reach the assembler.
    RecursiveLock g(m_W.DispatchSection());
    if (answer)
        m_W.ModemCallAnswered(true);
    else if (dial)
        m_W.ModemCallAnswered(false);
    // A call without data still records the modem call state above, but is not counted as a
    // message.
    if (!data) return 1;
    m_Messages.fetch_add(1, std::memory_order_relaxed);
    RecorderLinkState* state = link;
    if (dial) state = dial;
    if (answer) state = answer;
    // The link's address serves only as a key that keeps the pieces of different connections
    // apart.
    const void* from = link   ? static_cast<const void*>(link)
                       : dial ? static_cast<const void*>(dial)
                              : static_cast<const void*>(answer);
    std::span<const uint8_t> complete;
    const auto r = m_Assembler.Add(from, slot, {data, length}, tag, complete);
    int verdict = 1;
    bool keepAlive = true;
    if (r == MessageAssembler::Result::kComplete)
        verdict = Handle(From{link, dial, answer, state, slot, tag}, complete, keepAlive);
    // A piece that completes nothing leaves keepAlive set, so a large message arriving slowly
    // still counts as a sign of life. Slots beyond the arrays are left out.
    if (keepAlive && SlotInRange(slot)) m_W.MessageHeard(slot);
    return verdict;
}

// Needs at least three bytes in `m`: the form byte and the little-endian code are read before any
// length check. Each case or handler then checks the length it needs. An unknown form or code is
// ignored and the connection kept.
int ReceiveDispatcher::Handle(const From& f, std::span<const uint8_t> m, bool& keepAlive) {
    const uint8_t form = m[0];
    const uint16_t code = oku::bytes::loadLe16(m.data() + 1);
    if (form != 1 && form != 4 && form != 5) return 1;
    // The sound connections come with the slot's entry 5 + slot, outside the slot arrays: sound only.
    if (code == kCodeAudioControl || code == kCodeAudioBlock || code == kCodeAudioStop) {
        // An out-of-range slot is let through only for a CLiveClient link; the sound handler does
        // not use the slot.
        if (!SlotInRange(f.slot) && !f.link) return 1;
        return Sound(f, code, m, keepAlive);
    }
    // From here on the handlers may index the slot arrays without checking again.
    if (!SlotInRange(f.slot)) return 1;
    switch (code) {
        case kLoginReplyCode:
            return LoginReply(f, m, keepAlive);
        case kCodeLiveFrame:
            LiveFrame(f, m, keepAlive);
            break;
        case kCodeCameraStatus:
            // The mask takes bytes 3 to 6, so a shorter message is dropped and also gets no
            // keep-alive answer.
            if (m.size() >= 7) CameraStatus(f, oku::bytes::loadLe32(m.data() + 3));
            break;
        case kCodeControlLock:
            ControlLockReply(f, m);
            break;
        case kCodeIoState:
            IoState(f, m);
            break;
        case kConfigRefreshCode:
            ConfigRefresh(f, m);
            break;
        case kCodeAlarmNotice:
            AlarmNotice(f, m);
            break;
        case kCodeCallback:
            // Only a recorder that called over the modem asks for the login on its call; on a TCP link
            // the request would drop every connection for a call that does not exist.
            if (f.link) {
                OKU_LOG_WARN("client", "slot %d: a call-back request on a TCP link is ignored", f.slot);
                break;
            }
            if (m.size() >= 4) m_Owner.CallbackRequested(f.slot, m[3]);
            break;
        case kCodeSiteMapItems:
        case kCodeSiteMapImage:
            // The window reads them; a multi-connection slot asks for no map.
            if (m_W.SlotKind(f.slot) != kLinkMulti)
                m_Owner.SiteMapAnswer(f.slot, std::vector<uint8_t>(m.begin(), m.end()));
            break;
        default:
            break;
    }
    return 1;
}

// `loss` is only written for cameras in use that the user may see, so the caller fills it with the
// existing marks first; `shown` is written for every camera. With mask 0x5 and no restriction,
// cameras 0 and 2 in use get loss 0 and camera 1 in use gets 1. The covert flag affects `shown`
// but not `loss`.
void ReceiveDispatcher::CameraFlags(const RecorderConfig& config, uint32_t userIndex, uint32_t mask,
                                    std::array<uint8_t, kCameras>* loss,
                                    std::array<uint8_t, kCameras>* shown) {
    const ConstRecordRef user = config.user(static_cast<int>(userIndex));
    const bool restricted = user.u8(user_record::kHideCameras) != 0;
    for (int n = 0; n < kCameras; ++n) {
        const ConstRecordRef camera = config.camera(n);
        const bool inUse = camera.u8(camera_record::kInUse) != 0;
        const bool blocked = user.u8(user_record::kHiddenCamera + size_t(n)) != 0;
        if (loss && inUse && (!restricted || !blocked)) (*loss)[size_t(n)] = (mask >> n & 1) ? 0 : 1;
        if (shown)
            (*shown)[size_t(n)] =
                inUse && (restricted ? !blocked : camera.u8(camera_record::kHidden) == 0) ? 1 : 0;
    }
}

// Starts from the present marks because CameraFlags skips some cameras. The window is told only if
// a mark really changed on the current slot, so repeated status messages cause no redraw.
void ReceiveDispatcher::UpdateLossMarks(const From& f, uint32_t mask) {
    const std::array<uint8_t, kCameras> before = m_W.LossMarks(f.slot);
    std::array<uint8_t, kCameras> marks = before;
    CameraFlags(m_W.Config(f.slot), f.state->m_UserIndex.load(), mask, &marks, nullptr);
    m_W.CamerasLost(f.slot, marks);
    if (marks != before && f.slot == m_W.CurrentSlot()) Changed(kViewMarks);
}

// Stores both sets without telling the window; the callers report the change once their other
// updates are done.
void ReceiveDispatcher::ReadCameraFlags(int slot, uint32_t userIndex, uint32_t mask) {
    std::array<uint8_t, kCameras> marks = m_W.LossMarks(slot);
    std::array<uint8_t, kCameras> shown{};
    CameraFlags(m_W.Config(slot), userIndex, mask, &marks, &shown);
    m_W.CamerasLost(slot, marks);
    m_W.CamerasShown(slot, shown);
}

// There are three ways out: a reply that yields no outcome is ignored, a refusal returns 0 to
// close the connection, and an accepted login fills in the slot's camera flags before the owner
// hears of it.
int ReceiveDispatcher::LoginReply(const From& f, std::span<const uint8_t> m, bool& keepAlive) {
    const bool modem = f.link == nullptr;
    const auto outcome = ApplyLoginReply(m_W, *f.state, f.slot, modem, f.answer != nullptr, m);
    if (!outcome) return 1;
    const auto s = size_t(f.slot);
    if (!outcome->accepted) {
        // The refused slot is given up; the connection that brought the refusal closes.
        if (m_W.SlotKind(s) != kLinkMulti) m_Owner.PostToWindow(WM_LINK_LOST, f.slot, 1);
        m_Owner.LoginRefused(f.slot, outcome->refusalText);
        keepAlive = false;
        return 0;
    }
    const uint32_t user = f.state->m_UserIndex.load();
    m_W.RelayReportsForgotten(f.slot);
    if (m_W.SlotKind(s) == kLinkMulti) {
        SetMultiPanes(f.slot, user);
    } else {
        LoginReplyHead head{};
        // Copied out because the bytes after the request head have no guaranteed alignment for the
        // struct.
        std::memcpy(&head, m.data() + oku::link::kRequestHeadSize, sizeof head);
        ReadCameraFlags(f.slot, user, head.cameraMask);
    }
    if (f.slot == m_W.CurrentSlot()) Changed(kViewMarks);
    if (!outcome->modemRequest.empty()) {
        // A TCP link has neither a dial nor an answer pointer, so the outcome may hold a modem
        // request only for a modem connection.
        RecorderModemLink* link = f.dial ? static_cast<RecorderModemLink*>(f.dial) : f.answer;
        link->QueueRequest(outcome->modemRequest.data(), outcome->modemRequest.size());
    }
    m_Owner.RelaysChanged(f.slot);
    m_Owner.LoginAccepted(f.slot);
    return 1;
}

// Maps the cameras of the connection entry now starting to panes of the shared view; a negative
// pane means that camera has no place there. If entry 1 has its camera 0 on pane 4, that camera's
// shown flag and title go to pane 4. With no valid starting entry nothing changes.
void ReceiveDispatcher::SetMultiPanes(int slot, uint32_t userIndex) {
    const int entry = m_W.m_MultiEntryStarting.load();
    if (entry < 0 || entry >= kMultiConnectEntries) return;
    const MultiPanes panes = NumberMultiPanes(m_W.Blocks().multiConnect);
    const RecorderConfig& config = m_W.Config(slot);
    std::array<uint8_t, kCameras> shown{};
    // The mask of 0 has no effect here, as no loss array is passed.
    CameraFlags(config, userIndex, 0, nullptr, &shown);
    const auto site = config.systemConfig().text(dvr_system::kSiteLocation, dvr_system::kSiteLocationSize);
    for (int j = 0; j < kCameras; ++j) {
        const int pane = panes[size_t(entry)][size_t(j)];
        if (pane < 0) continue;
        m_W.PaneShown(slot, pane, shown[size_t(j)]);
        const auto title = config.camera(j).text(camera_record::kTitle, camera_record::kTitleSize);
        m_W.PaneTitled(pane, std::string_view(title.data(), title.size()), std::string_view(site.data(), site.size()));
    }
    // Every pane with a camera waits marked until its first frame.
    std::array<uint8_t, kCameras> marks{};
    // Covers all shown panes of the slot, not only those of this entry.
    for (int n = 0; n < kCameras; ++n) marks[size_t(n)] = m_W.ShownCameras(slot)[size_t(n)] ? 1 : 0;
    m_W.CamerasLost(slot, marks);
}

// The checks run in a fixed order: validity, transfer speed, size class, drawable size, current
// slot, then codec. Frames of a slot in the background therefore still update its speed and count
// as heard, but are never decoded.
void ReceiveDispatcher::LiveFrame(const From& f, std::span<const uint8_t> m, bool& keepAlive) {
    const auto s = size_t(f.slot);
    m_Frames.fetch_add(1, std::memory_order_relaxed);
    const auto frame = ReadLiveFrame(m);
    // A tag of -1 passes, as it means the connection is not bound to a pane. Later code uses the
    // tag or the camera as an array index, so both are bounded here.
    if (!frame || frame->head.camera >= kCameras || f.tag >= kCameras) {
        m_BadFrames.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const LiveFrameHead& h = frame->head;
    const bool multi = m_W.SlotKind(s) == kLinkMulti;

    // The recorder's frames tell which transfer speed it now sends at.
    if (m_W.Config(s).systemConfig().u8(dvr_system::kCompression) != 0 &&
        m_W.Blocks().system.speedUse) {
        const uint8_t followed = m_W.FollowedSpeed(f.slot);
        const int speed =
            followed ? followed : SiteValue(m_W.Blocks().sites, m_W.SiteRow(s), 0, kSiteColumnSpeed).number;
        // A size class of 0 never changes the speed. If the site row says 2 and a frame brings 3,
        // the key-frame marks are cleared, so wavelet panes wait for a new key frame, and the slot
        // follows 3.
        if (h.sizeClass != 0 && h.sizeClass != speed) {
            f.state->ClearKeyFrames();
            m_W.SpeedFollowedTo(f.slot, h.sizeClass);
            m_Owner.SpeedFollowed(f.slot, h.sizeClass);
        }
    }
    // A connection bound to a pane is judged by that pane's size class, any other by the class in
    // the frame itself.
    const uint8_t sizeClass = f.tag >= 0 ? m_W.PaneSizeClass(f.slot, f.tag) : h.sizeClass;
    if (SizeClassDrops(sizeClass, h.width, h.height)) {
        // A dropped frame does not count as heard, so a stream of nothing else does not keep the
        // slot alive.
        keepAlive = false;
        return;
    }
    if (!FrameDrawable(h.width, h.height)) {
        // Only widths from 151 up to the maximum count as bad here; other undrawable sizes are
        // dropped without being counted.
        if (h.width > 150 && h.width <= kMaxFrameWidth) m_BadFrames.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Only the current slot is shown.
    if (f.slot != m_W.CurrentSlot()) return;
    const int pane = f.tag >= 0 ? f.tag : h.camera;
    if (multi && FastImageFrame(h.width, h.height)) {
        // The bit is the pane number, so pane 3 sets 0x0008. The picture itself is not decoded.
        Changed(kViewFastImage, uint16_t(1u << pane));
        return;
    }
    if (m_W.PaneSeen(pane)) Changed(kViewMarks);
    const bool label = m_W.RecordFlag(f.slot) && !f.answer && m_W.SingleCamera(f.slot) == pane &&
                       m_W.AlarmViewSlot() == m_W.AlarmDataSlot() && m_W.AlarmKind() != 2;
    // Drawing and motion preview exclude each other, since one needs the set-up sheet closed and
    // the other open.
    const bool shown = m_W.ShownCameras(f.slot)[size_t(pane)] != 0 && !m_W.SetupOpen();
    // While the set-up sheet is open the motion preview may want the camera's pictures.
    const bool motion = m_W.SetupOpen() && !multi && m_W.m_MotionPreview.Wants(pane);
    // Wavelet frames go to the pipeline even when no pane shows them, because later frames build
    // on earlier ones. Until a key frame arrives they are dropped: if one is awaited and an
    // ordinary frame comes, `seen` falls to 0 and the method returns before KeyFrameTaken, so the
    // wait goes on. Data of three bytes or fewer cannot be a key frame.
    if (h.codec == kCodecWavelet) {
        auto& seen = f.state->m_KeyFrameSeen[size_t(pane)];
        if (m_W.KeyFrameAwaited(f.slot, pane)) seen = 0;
        if (frame->data.size() > 3 && frame->data[3] == kWaveletKeyFrame) seen = 1;
        if (!seen) return;
        m_W.KeyFrameTaken(f.slot, pane);
    } else if (h.codec != kCodecMjpeg || !(shown || motion)) {
        // An MJPEG picture no pane shows needs no decoding; other codecs are not drawn.
        return;
    }
    if (shown) m_FramesShown.fetch_add(1, std::memory_order_relaxed);
    m_Pipeline.Submit(LiveFrameJob{pane, h.codec, h.width, h.height, frame->data, shown, label, motion});
}

void ReceiveDispatcher::Send(const From& f, const std::vector<uint8_t>& request) {
    if (f.link)
        f.link->Send(request.data(), request.size(), oku::link::kTypeMainCommand, nullptr);
    else if (f.dial)
        f.dial->QueueRequest(request.data(), request.size());
    else if (f.answer)
        f.answer->QueueRequest(request.data(), request.size());
}

// The mask counts the recorder's own cameras while a multi-connection slot keeps its marks by
// pane, so the mask is not applied there. The keep-alive answer goes out in both cases.
void ReceiveDispatcher::CameraStatus(const From& f, uint32_t mask) {
    if (m_W.SlotKind(f.slot) != kLinkMulti) UpdateLossMarks(f, mask);
    Send(f, oku::link::KeepAliveRequest());
}

// Byte 3 holds the result and byte 5 selects the tool. The length is checked before LockAnswered,
// so a reply that is too short changes neither the lock nor the configuration. The blocks are
// copied whatever the result says.
void ReceiveDispatcher::ControlLockReply(const From& f, std::span<const uint8_t> m) {
    if (m.size() < kColourBlocksAt) return;
    const uint8_t result = m[3], which = m[5];
    RecorderConfig& config = m_W.Config(f.slot);
    switch (which) {
        case 0:
            m_W.LockAnswered(kToolSetup, result);
            break;
        case 1:
            if (m.size() < kColourBlocksAt + kCameras * camera_record::kColourBlockSize) return;
            m_W.LockAnswered(kToolColor, result);
            for (int n = 0; n < kCameras; ++n) {
                const auto from = m.subspan(kColourBlocksAt + size_t(n) * camera_record::kColourBlockSize,
                                            camera_record::kColourBlockSize);
                auto to =
                    config.camera(n).field(camera_record::kColourBlock, camera_record::kColourBlockSize);
                std::copy(from.begin(), from.end(), to.begin());
            }
            break;
        case 2:
            if (m.size() < kColourBlocksAt + kCameras * kPtzBlockSize) return;
            m_W.LockAnswered(kToolPtz, result);
            for (int n = 0; n < kCameras; ++n)
                for (size_t i = 0; i < kPtzBlockSize; ++i)
                    config.camera(n).setU8(camera_record::kPtzLockBytes[i],
                                           m[kColourBlocksAt + size_t(n) * kPtzBlockSize + i]);
            break;
        default:
            break;
    }
}

void ReceiveDispatcher::RecomputeRelayRight(const From& f) {
    const RecorderConfig& config = m_W.Config(f.slot);
    const uint8_t right =
        config.user(static_cast<int>(f.state->m_UserIndex.load())).u8(user_record::kManualOutput);
    m_W.RelayRightRead(f.slot, right);
}

// Kind 0 updates the configuration and the reported state, kind 1 only the reported state. Any
// other kind changes no state, but the user's right is still read again and the owner told.
void ReceiveDispatcher::IoState(const From& f, std::span<const uint8_t> m) {
    if (m.size() < 6) return;
    const uint8_t output = m[3], state = m[4], kind = m[5];
    if (output >= kCameras) return;
    const auto s = size_t(f.slot);
    if (kind == 0) m_W.Config(s).sensor(output).setU8(sensor_record::kOutputState, state);
    if (kind == 0 || kind == 1) {
        // The recorder's word on the output holds until its configuration is read again.
        m_W.RelayReported(f.slot, output, state);
    }
    RecomputeRelayRight(f);
    m_Owner.RelaysChanged(f.slot);
}

void ReceiveDispatcher::ConfigRefresh(const From& f, std::span<const uint8_t> m) {
    if (m.size() < kConfigRefreshSize) return;
    const auto s = size_t(f.slot);
    const bool multi = m_W.SlotKind(s) == kLinkMulti;
    RecorderConfig& config = m_W.Config(s);
    // If loading fails, the slot's flags stay as they are and nobody is told.
    if (!config.LoadFromRefresh(m)) return;
    m_W.WholeConfigArrived(f.slot);
    const uint32_t user = f.state->m_UserIndex.load();
    if (multi) {
        // SetMultiPanes overwrites the shown flags from the configuration, so they are saved
        // before it and put back after it. The titles and waiting marks it sets remain.
        const auto shown = m_W.ShownCameras(f.slot);  // the panes keep their flags
        SetMultiPanes(f.slot, user);
        m_W.CamerasShown(f.slot, shown);
    } else {
        ReadCameraFlags(f.slot, user, oku::bytes::loadLe32(m.data() + 3));
        // The new configuration replaces the output states reported one by one, so those are
        // dropped before the owner is told.
        m_W.RelayReportsForgotten(f.slot);
        RecomputeRelayRight(f);
        m_Owner.RelaysChanged(f.slot);
    }
    if (f.slot == m_W.CurrentSlot()) Changed(kViewMarks);
    m_Owner.ConfigRefreshed(f.slot);
}

// Multi-connection slots ignore alarms, and so does every slot while a search is starting.
void ReceiveDispatcher::AlarmNotice(const From& f, std::span<const uint8_t> m) {
    oku::link::AlarmNotice notice;
    if (m.size() < oku::link::kAlarmNoticeSize) return;
    notice.camera = m[3];
    notice.port = oku::bytes::loadLe16(m.data() + 4);
    notice.kind = m[6];
    notice.sensor = m[7];
    if (m_W.SlotKind(f.slot) == kLinkMulti || m_W.m_bSearchStarting.load()) return;
    // A modem call has no IP address to identify the recorder, so the notice is stored in the
    // model and the slot number is posted instead.
    if (!f.link) {
        m_W.AlarmNoticed(notice.camera, notice.kind, notice.sensor);
        m_Owner.PostToWindow(WM_ALARM_DISPLAY, notice.camera, f.slot);
        return;
    }
    // The alarm report's handler takes the recorder's port and address, as the alarm listener gives
    // them, and the notice with them.
    m_Owner.PostToWindow(WM_ALARM_REPORT,
                         AlarmReportParam{notice.port, notice.camera, notice.kind, notice.sensor}.pack(),
                         f.link->GetConnectedIP());
}

// Works on the window-wide sound state and ignores the delivering slot, which is why links outside
// the slot arrays can use it. Only a refusal, sub-code 1 or 2, returns 0.
int ReceiveDispatcher::Sound(const From&, uint16_t code, std::span<const uint8_t> m, bool& keepAlive) {
    switch (code) {
        case kCodeAudioControl: {
            if (m.size() < 5) return 1;
            const uint8_t sub = m[3];
            if (sub == 1 || sub == 2) {
                m_W.SetSoundState(sub == 1 ? 2 : 6);
                // The connection closes; audio ends with the refusal's text.
                if (m_W.TwoWayAudio() || m_W.LiveSound()) m_Owner.PostToWindow(WM_TWOWAY_AUDIO, 0, 0);
                keepAlive = false;
                return 0;
            }
            if (m_W.SoundCameraHeard(m[4])) m_Owner.SoundCameraChanged();
            return 1;
        }
        case kCodeAudioBlock:
            // A block needs two-way audio and live sound both on, while stop and refusal react to
            // either. The message must have at least 4 + 1625 = 1629 bytes; further bytes are
            // ignored.
            if (m.size() < 4 + kSoundBlockSize || !m_W.TwoWayAudio() || !m_W.LiveSound()) return 1;
            if (m_W.SoundCameraHeard(m[3])) m_Owner.SoundCameraChanged();
            m_Owner.SoundBlock(m.subspan(4, kSoundBlockSize));
            return 1;
        case kCodeAudioStop:
            // Unlike a refusal, a stop leaves the connection open.
            if (m_W.TwoWayAudio() || m_W.LiveSound()) {
                m_W.SetSoundState(2);
                m_Owner.PostToWindow(WM_TWOWAY_AUDIO, 0, 0);
            }
            return 1;
        default:
            return 1;
    }
}

// The owner is told only when the bits go from zero to non-zero. If marks change and a fast-image
// notice follows before the window looks, the second call finds 1 and stays silent, and the window
// later takes both as 3.
void ReceiveDispatcher::Changed(uint32_t what, uint16_t fastImagePanes) {
    if (fastImagePanes) m_FastImagePanes.fetch_or(fastImagePanes);
    if (m_ViewChanges.fetch_or(what) == 0) m_Owner.ViewChanged();
}

ReceiveDispatcher::ViewChanges ReceiveDispatcher::TakeViewChanges() {
    ViewChanges c;
    c.fastImagePanes = m_FastImagePanes.exchange(0);
    // Setting the bits back to zero also lets the next change notify the owner again.
    c.what = m_ViewChanges.exchange(0);
    return c;
}

void ReceiveDispatcher::DropSlot(int slot) {
    m_Assembler.DropSlot(slot);
}

ReceiveDispatcher::Stats ReceiveDispatcher::GetStats() const {
    // Each counter is loaded on its own, so with links running the figures may be slightly out of
    // step with each other.
    return Stats{m_Messages.load(), m_Frames.load(), m_FramesShown.load(), m_BadFrames.load()};
}

}  // namespace oku::client
