/*
 * Hands a packet from a recorder link unchanged to the receive dispatcher and returns the
 * dispatcher's result to the caller.
 */
#include "client/core/ModelLinkHost.h"

#include "client/core/ReceiveDispatcher.h"

namespace oku::client {

int ModelLinkHost::DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, unsigned char* data,
                                  unsigned long length, int slot, short tag) {
    return m_Dispatcher.DispatchPacket(link, dial, answer, data, length, slot, tag);
}

}  // namespace oku::client
