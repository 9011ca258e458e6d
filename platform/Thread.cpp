/*
 * Names the calling thread through pthreads, from a shortened, null-terminated copy.
 */
#include "platform/Thread.h"

#include <pthread.h>

#include <string>

namespace oku {

void setThreadName(std::string_view name) {
    // pthread_setname_np rejects a longer name and leaves the old one in place.
    std::string n(name.substr(0, 15));
    pthread_setname_np(pthread_self(), n.c_str());
}

}  // namespace oku
