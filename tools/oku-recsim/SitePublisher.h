// Makes the test recorder reachable from the client's connect dialog: a Lan row of the site table
// (the machine's key store) with its name, 127.0.0.1 and its port.
#pragma once

#include <string>

namespace oku::recsim {

// The row of that name is rewritten, else the first free row taken. The row's number, or -1 with the
// reason in `error` (table full, store not writable).
int PublishSite(const std::string& name, int port, std::string& error);

}  // namespace oku::recsim
