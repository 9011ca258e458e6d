/*
 * Sets up a receive dispatcher with real collaborators and builds the byte messages to feed it.
 * The rig joins one model, owner and pipeline to the dispatcher and marks three slots connected;
 * its dispatch call then passes a message straight in, without a running link. The builders stack:
 * a plain message is form, code and body, a frame message puts a frame head before its data, and
 * the piece builder cuts one picture into several frame messages.
 */
#include "DispatchTesting.h"

#include <algorithm>
#include <cstring>

#include "client/core/LiveFrames.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/codec/testing/TestPictures.h"
#include "platform/Bytes.h"

using namespace oku::client;

namespace dispatchtest {

Rig::Rig(int cameras, int workers) {
    data = std::make_unique<ClientProgramData>();
    model = std::make_unique<MainWindowModel>(*data, oku::KeyStore::machine());
    model->ResetState();
    owner = std::make_unique<Owner>(*model);
    pipeline = std::make_unique<LivePipeline>(LivePipeline::Settings{workers, 8, {}}, [] {});
    dispatcher = std::make_unique<ReceiveDispatcher>(*model, *owner, *pipeline);
    live = std::make_unique<CLiveClient>(*owner);
    dial = std::make_unique<CDialLink>(*owner);
    answer = std::make_unique<CAnswerLink>(*owner);
    // Held until the constructor returns, so the codec set-up and the pipeline start run under it
    // too.
    oku::RecursiveLock g(data->dispatchSection);
    const uint8_t kinds[3] = {kLinkTcp, kLinkModem, kLinkMulti};
    for (int s = 0; s < 3; ++s) {
        model->ConnectTargetChosen(s, kinds[s], 0);
        model->ConnectUp(s);
        for (int n = 0; n < cameras; ++n)
            data->configs[size_t(s)].camera(n).setU8(oku::camera_record::kInUse, 1);
    }
    MJPEG_DecoderInit();
    WAVELET_DecoderInit();
    pipeline->Start();
}

Rig::~Rig() {
    // Stopped first, so that no decoding is under way when the codecs go; the members are freed
    // only after this body.
    pipeline->Stop();
    MJPEG_DecoderDestroy();
    WAVELET_DecoderDestroy();
}

// Works on a copy that lives only for the call, so the caller's bytes stay as they were. A `via`
// outside 0 to 2 passes three null links.
int Rig::Dispatch(int slot, std::span<const uint8_t> payload, short tag, int via) {
    std::vector<uint8_t> copy(payload.begin(), payload.end());
    return dispatcher->DispatchPacket(via == 0 ? live.get() : nullptr, via == 1 ? dial.get() : nullptr,
                                      via == 2 ? answer.get() : nullptr, copy.data(), copy.size(), slot, tag);
}

std::vector<uint8_t> Message(uint8_t form, uint16_t code, std::span<const uint8_t> body) {
    std::vector<uint8_t> m(3);
    m[0] = form;
    // Low byte first: code 0x1234 is stored as 34 12.
    oku::bytes::storeLe16(m.data() + 1, code);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

std::vector<uint8_t> FrameMessage(uint8_t codec, uint8_t camera, uint8_t sizeClass, int width, int height,
                                  std::span<const uint8_t> data) {
    std::vector<uint8_t> body(sizeof(LiveFrameHead));
    oku::bytes::storeRecord(body.data(), LiveFrameHead{codec, camera, sizeClass, uint16_t(width),
                                                       uint16_t(height), uint32_t(data.size())});
    body.insert(body.end(), data.begin(), data.end());
    return Message(1, kCodeLiveFrame, body);
}

// 2500 bytes with `piece` 1000 give pieces of 1000, 1000 and 500, flagged 0, 0 and 1. Empty data
// gives no message; `piece` must be above zero or the loop never advances.
std::vector<std::vector<uint8_t>> FramePieces(uint8_t camera, int width, int height,
                                              std::span<const uint8_t> data, size_t piece) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t n = std::min(piece, data.size() - at);
        auto m = FrameMessage(kCodecMjpeg, camera, 1, width, height, data.subspan(at, n));
        // Follows the data and is not counted in the head's size, which covers this piece alone.
        m.push_back(at + n >= data.size() ? 1 : 0);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<uint8_t> LoginReplyMessage(uint16_t result, uint32_t mask, const oku::RecorderConfig& config,
                                       uint32_t user, uint32_t model) {
    std::vector<uint8_t> m = Message(1, oku::kLoginReplyCode);
    // The added bytes are zero, so whatever neither the head nor a section fills stays zero.
    m.resize(oku::kLoginReplySize);
    const oku::LoginReplyHead head{result, user, model, mask, 1, 16};
    oku::bytes::storeRecord(m.data() + 3, head);
    for (int tag = oku::kTagSystem; tag <= oku::kTagUsers; ++tag) {
        // Section offsets count from the message's first byte, form and code included.
        const auto s = config.section(tag);
        std::copy(s.begin(), s.end(), m.begin() + std::ptrdiff_t(oku::RecorderConfig::loginReplyOffset(tag)));
    }
    return m;
}

std::vector<uint8_t> MjpegPayload(int width, int height, int shade) {
    MJPEG_EncoderInit();
    const auto source = oku::testing::MakePacked(width, height, false, {shade, shade, 64});
    std::vector<uint8_t> payload(size_t(width) * height * 3 + 1024);
    int length = 0;
    MJPEG_Encoder(source.data(), uint32_t(source.size()), reinterpret_cast<BITMAPINFOHEADER*>(payload.data()),
                  uint32_t(payload.size()), width, height, 0, &length, 8000, 0);
    // Cuts the roomy buffer to what the encoder reported; a length left at 0 gives an empty
    // payload.
    payload.resize(size_t(length));
    return payload;
}

}  // namespace dispatchtest
