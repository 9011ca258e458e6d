// Outside bytes on a new connection to the test recorder, as its link takes them: the first message
// under the recorder side's first-message cap, its connection type and the recorder's answer to it,
// then every further message as a request of a logged-in session. The first input byte picks the
// session: bit 0 a modem call instead of TCP, bits 1-2 the user level.
#include <cstddef>
#include <cstdint>
#include <span>

#include "libs/link/LinkMessage.h"
#include "libs/link/LinkReassembler.h"
#include "tools/oku-recsim/RecorderSim.h"
#include "tools/oku-recsim/SimUsers.h"

using namespace oku::recsim;
using oku::link::LinkReassembler;

namespace {
constexpr long kPeer = 0x0100007F;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    // One recorder for the run (making one starts and stops its alarm sender); what an input leaves
    // behind, a changed configuration or a held control lock, only varies the next inputs' paths.
    static RecorderSim& sim = *new RecorderSim(SimOptions{}, DefaultUsers());
    sim.Log().Clear();

    LinkReassembler reader(sim.Settings().maxFirstMessage);
    if (!reader.Append(data + 1, size - 1)) return 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    if (reader.Next(&payload, &length) != LinkReassembler::Result::Message) return 0;
    uint16_t type = 0;
    if (!oku::link::ReadConnectionType(payload, length, &type)) return 0;
    // The connection never opened: the answer cannot go out and nothing of it is kept.
    ServerClient connection(new Socket, &sim);
    connection.m_Peer = kPeer;
    connection.m_Type = static_cast<short>(type);
    auto* bytes = const_cast<unsigned char*>(payload);
    if (sim.Receive(bytes, length, connection.m_Type, kPeer))
        sim.Send(bytes, length, connection.m_Type, &connection, 0);

    Session session;
    session.via = (pick & 1) ? Session::Via::kModem : Session::Via::kTcp;
    session.peer = kPeer;
    session.level = static_cast<uint8_t>((pick >> 1) % 3);
    session.id = "admin";
    reader.SetMaxPayload(sim.Settings().maxMessage);
    while (reader.Next(&payload, &length) == LinkReassembler::Result::Message)
        sim.HandleRequest(session, std::span<const uint8_t>(payload, length), oku::link::kTypeMainCommand);
    return 0;
}
