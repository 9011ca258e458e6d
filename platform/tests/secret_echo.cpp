// Child used by the process tests: prints its arguments and the secret its parent handed over, or
// with the single argument "fds" the descriptors above standard error it inherited.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Process.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "fds") == 0) {
        DIR* d = ::opendir("/proc/self/fd");
        if (!d) return 1;
        std::printf("fds:");
        while (dirent* e = ::readdir(d)) {
            int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != ::dirfd(d)) std::printf(" %d", fd);
        }
        ::closedir(d);
        std::printf("\n");
        return 0;
    }
    for (int i = 1; i < argc; ++i) std::printf("arg:%s\n", argv[i]);
    auto s = oku::takeHandedSecret();
    std::printf("secret:%s\n", s ? s->c_str() : "<none>");
    auto again = oku::takeHandedSecret();
    std::printf("again:%s\n", again ? "yes" : "no");
    return 7;
}
