// Test helper: takes the dial-up lock `count` times and proves, while holding it, that no other holder
// is inside (an exclusive marker file), that DialUpInUse reads 1 and that the lock shows as in use.
// "die" takes it once and is killed while holding it. Exit 0 on success, 2-6 for what went wrong.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/core/ClientRegistryBlocks.h"
#include "common/core/DialUpLock.h"
#include "platform/File.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    oku::KeyStore& store = oku::KeyStore::machine();
    oku::DialUpLock lock(store);
    auto take = [&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            auto r = lock.acquire();
            if (r == oku::DialUpLock::kAcquired) return true;
            if (r == oku::DialUpLock::kStoreFailed || std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    if (std::strcmp(argv[1], "die") == 0) {
        if (!take()) return 6;
        ::raise(SIGKILL);
    }
    int count = std::atoi(argv[1]);
    auto marker = oku::root() / "holder";
    for (int i = 0; i < count; ++i) {
        if (!take()) return 6;
        oku::File inside = oku::File::createExclusive(marker, 0600);
        if (!inside) return 2;
        oku::OtherSettings other{};
        if (!store.readBlock(oku::kRegistrySections[oku::kSectionOther].key, &other, sizeof other) ||
            other.dialUpInUse != 1)
            return 3;
        if (!oku::DialUpLock::inUse()) return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inside.close();
        ::unlink(marker.c_str());
        if (!lock.release()) return 5;
    }
    return 0;
}
