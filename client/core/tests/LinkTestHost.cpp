/*
 * Links hand what they receive to DispatchPacket, which records the message first and then acts on
 * its code: it stores a login result in the link's state, sends or queues an answer, or passes
 * live data to AddFrame. One mutex guards the posts, messages, finished frames and frames still
 * being gathered. The getters return copies made under it, and the Wait methods test such copies
 * repeatedly, so the lock is free between looks and links on other threads can go on delivering.
 */
#include "LinkTestHost.h"

#include <thread>

#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/CLiveClient.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/testing/FakeModem.h"

namespace linktest {

using oku::link::GetU16;
using oku::link::GetU32;

oku::link::ModemSettings FastModem() {
    return oku::link::testing::QuickModemSettings();
}

// The model is built from data and store, which works because both are declared before it in the
// class.
TestHost::TestHost(const oku::testing::TempRoot& root) : store(root.path() / "host.db"), model(data, store) {
    model.ResetState();
}

int TestHost::DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, unsigned char* bytes,
                             unsigned long length, int slot, short tag) {
    std::vector<uint8_t> p(bytes, bytes + length);
    // The first pointer that is set decides: link, then dial, then answer. One of them must be
    // set, as a login result is written through it.
    Received r{link   ? Received::Via::kLive
               : dial ? Received::Via::kDial
                      : Received::Via::kAnswer,
               slot, tag, p};
    oku::client::RecorderLinkState* state = link   ? static_cast<oku::client::RecorderLinkState*>(link)
                                            : dial ? static_cast<oku::client::RecorderLinkState*>(dial)
                                                   : answer;
    // Null when only a live link is given, which is how the login branch below knows there is no
    // request to queue.
    oku::client::RecorderModemLink* modem =
        dial ? static_cast<oku::client::RecorderModemLink*>(dial) : answer;
    {
        // Held for this step only: AddFrame locks the same mutex, which is not recursive, and
        // would deadlock.
        std::lock_guard<std::mutex> g(m_Lock);
        m_Messages.push_back(r);
    }
    const uint16_t code = r.code();
    if (code == 20 && p.size() >= 5) {
        const uint16_t result = GetU16(&p[3]);
        state->m_LoginResult.store(result);
        if (p.size() >= 9) state->m_UserIndex.store(GetU32(&p[5]));
        // The result is stored even when it is refused; only 2 to 4 go on to the modem request.
        if (result < 2 || result > 4) return 0;
        if (modem) {
            uint8_t fields[7] = {2, 0, 1};
            oku::link::PutU32(fields + 3, modemCameras);
            auto request = oku::link::MakeConnectRequest(50, 0, fields);
            modem->QueueRequest(request.data(), request.size());
        }
    } else if (code == 100) {
        const auto keepAlive = oku::link::KeepAliveRequest();
        if (link)
            link->Send(keepAlive.data(), keepAlive.size(), 17, nullptr);
        else
            modem->QueueRequest(keepAlive.data(), keepAlive.size());
    } else if (code == 270 && answer) {
        auto login = answer->LoginMessage(0, 0);
        answer->QueueRequest(login.data(), login.size());
    } else if (code == 80) {
        AddFrame(p, slot);
    }
    return 1;
}

void TestHost::AddFrame(const std::vector<uint8_t>& p, int slot) {
    if (p.size() < 14 || p[4] >= 16) return;
    const uint32_t n = GetU32(&p[10]);
    // A piece has one byte after its data: with n = 100, 114 bytes are a whole frame and 115 a
    // piece. Where size_t is 64 bits wide, size_t{n} keeps a huge n from wrapping round to a small
    // sum that matches.
    const bool piece = p.size() == size_t{n} + 15;
    if (!piece && p.size() != size_t{n} + 14) return;
    std::lock_guard<std::mutex> g(m_Lock);
    // The first piece creates the entry with zero pieces. Cameras are below 16, so keys cannot
    // collide: slot 2, camera 5 is 37.
    Frame& f = m_Pending[slot * 16 + p[4]];
    f.camera = p[4];
    f.width = GetU16(&p[6]);
    f.height = GetU16(&p[8]);
    f.data.insert(f.data.end(), p.begin() + 14, p.begin() + 14 + n);
    ++f.pieces;
    // A last byte of 1 ends the frame. Erasing the entry lets the camera's next frame start empty.
    if (!piece || p.back() == 1) {
        m_Frames.push_back(std::move(f));
        m_Pending.erase(slot * 16 + p[4]);
    }
}

void TestHost::PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Posts.push_back({msg, wParam, lParam});
}

std::vector<Posted> TestHost::Posts() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Posts;
}

bool TestHost::WaitPost(const Posted& p, int ms) {
    return waitFor(
        [&] {
            for (auto& q : Posts())
                if (q == p) return true;
            return false;
        },
        ms);
}

std::vector<Received> TestHost::Messages(uint16_t code) {
    std::lock_guard<std::mutex> g(m_Lock);
    std::vector<Received> out;
    for (auto& m : m_Messages)
        if (m.code() == code) out.push_back(m);
    return out;
}

bool TestHost::WaitMessage(uint16_t code, int ms) {
    return waitFor([&] { return !Messages(code).empty(); }, ms);
}

std::vector<Frame> TestHost::Frames() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Frames;
}

bool TestHost::WaitFrames(const std::function<bool(const std::vector<Frame>&)>& done, int ms) {
    return waitFor([&] { return done(Frames()); }, ms);
}

// Half-gathered frames go too, so a piece arriving later starts a new frame.
void TestHost::Forget() {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Posts.clear();
    m_Messages.clear();
    m_Frames.clear();
    m_Pending.clear();
}

}  // namespace linktest
