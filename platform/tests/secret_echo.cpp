// Child used by the process tests: prints its arguments and the secret its parent handed over.
#include <cstdio>

#include "platform/Process.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("arg:%s\n", argv[i]);
    auto s = oku::takeHandedSecret();
    std::printf("secret:%s\n", s ? s->c_str() : "<none>");
    auto again = oku::takeHandedSecret();
    std::printf("again:%s\n", again ? "yes" : "no");
    return 7;
}
