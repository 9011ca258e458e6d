/*
 * Hands each caller the same one mutex, built on first use.
 */
#include "client/core/LinkHost.h"

namespace oku::client {

LinkHost::~LinkHost() = default;

std::mutex& LinkHost::ReceiveSection() {
    static std::mutex section;
    return section;
}

}  // namespace oku::client
