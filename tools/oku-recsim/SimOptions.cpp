/*
 * Turns the command line into a SimOptions in one pass from left to right. Each argument is looked
 * up in a table that says whether a value follows, then a chain of branches checks the value and
 * stores it. Numbers go through one range-checked parser, and the first problem ends the pass with
 * its reason in the error text. Options stored before that point stay set, and an option given
 * twice keeps its last value.
 */
#include "tools/oku-recsim/SimOptions.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace oku::recsim {

namespace {

// The whole text must be one number within low to high: "4x" is refused because parsing stops at
// the x. `out` is written only on success. Base 0 lets the prefix choose, so "0x10" is 16 and
// "010" is 8.
bool Number(const std::string& text, long low, long high, long& out, int base = 10) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, base);
    // Empty text needs its own test: the end pointer then stands on the terminator, just as after
    // a good number.
    if (text.empty() || *end || errno || v < low || v > high) return false;
    out = static_cast<long>(v);
    return true;
}

bool HostPort(const std::string& text, std::string& host, int& port) {
    // The last colon splits the text, so "a:b:80" gives host "a:b" and port 80. An empty host and
    // port 0 are refused, and both outputs stay as they were on failure.
    const auto colon = text.rfind(':');
    long p = 0;
    if (colon == std::string::npos || colon == 0 || !Number(text.substr(colon + 1), 1, 65535, p))
        return false;
    host = text.substr(0, colon);
    port = static_cast<int>(p);
    return true;
}

}  // namespace

const char* SimUsage() {
    return "usage: oku-recsim --port P [--cameras N] [--model CODE] [--fps F] [--size WxH] [--quality Q]\n"
           "                  [--store ROOT] [--users FILE] [--alarm-to HOST:PORT] [--alarm-every SECONDS]\n"
           "                  [--control PORT] [--modem] [--site NAME] [--site-map FOLDER]\n"
           "                  [--no-callback-account] [--play-period MS]\n"
           "  --play-period MS  search play and reverse play: each next frame MS ms after the last one\n"
           "                    is acknowledged, whatever speed the program asks for (0: at once)\n";
}

bool ParseSimOptions(int argc, char** argv, SimOptions& o, std::string& error) {
    auto fail = [&error](const char* why) {
        error = why;
        return false;
    };
    // True means the option takes a value. A new option needs an entry here and a branch below;
    // with the entry alone it would be accepted and have no effect.
    const std::map<std::string, bool> known = {
        {"--port", true},    {"--cameras", true},  {"--model", true},       {"--fps", true},
        {"--store", true},   {"--users", true},    {"--alarm-to", true},    {"--alarm-every", true},
        {"--control", true}, {"--modem", false},   {"--site", true},        {"--size", true},
        {"--quality", true}, {"--site-map", true}, {"--play-period", true}, {"--no-callback-account", false}};
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        auto it = known.find(key);
        if (it == known.end()) {
            error = "unknown option " + key;
            return false;
        }
        std::string value;
        if (it->second) {
            if (i + 1 >= argc) {
                error = key + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like: "--site --modem" names the site
            // "--modem" and does not switch the modem on.
            value = argv[++i];
        }
        long n = 0;
        if (key == "--port") {
            if (!Number(value, 0, 65535, n)) return fail("--port must be 0 to 65535");
            o.port = static_cast<int>(n);
        } else if (key == "--cameras") {
            if (!Number(value, 1, 16, n)) return fail("--cameras must be 1 to 16");
            o.cameras = static_cast<int>(n);
        } else if (key == "--model") {
            // Base 0, so the model code can be given in hexadecimal, as 0x10001100, or in decimal.
            if (!Number(value, 0, 0xFFFFFFFFL, n, 0)) return fail("--model must be a 32-bit number");
            o.model = static_cast<uint32_t>(n);
        } else if (key == "--fps") {
            if (!Number(value, 1, 30, n)) return fail("--fps must be 1 to 30");
            o.fps = static_cast<int>(n);
        } else if (key == "--size") {
            // Splits at the first x: "352x240" gives 352 and 240. "352x240x2" fails because
            // "240x2" is not a number, and "353x240" because the width is odd.
            const auto x = value.find('x');
            long w = 0, h = 0;
            if (x == std::string::npos || !Number(value.substr(0, x), 16, 1024, w) ||
                !Number(value.substr(x + 1), 16, 1024, h) || w % 2)
                return fail("--size must be WxH, W even and both 16 to 1024");
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (key == "--quality") {
            if (!Number(value, 1, 100, n)) return fail("--quality must be 1 to 100");
            o.quality = static_cast<int>(n);
        } else if (key == "--store") {
            o.store = value;
        } else if (key == "--users") {
            o.users = value;
        } else if (key == "--alarm-to") {
            if (!HostPort(value, o.alarmHost, o.alarmPort)) return fail("--alarm-to must be HOST:PORT");
        } else if (key == "--alarm-every") {
            if (!Number(value, 0, 86400, n)) return fail("--alarm-every must be 0 to 86400");
            o.alarmEverySeconds = static_cast<int>(n);
        } else if (key == "--control") {
            if (!Number(value, 0, 65535, n)) return fail("--control must be 0 to 65535");
            o.control = static_cast<int>(n);
        } else if (key == "--modem") {
            o.modem = true;
        } else if (key == "--no-callback-account") {
            o.callbackAccount = false;
        } else if (key == "--site") {
            if (value.empty() || value.size() >= 80) return fail("--site must be 1 to 79 bytes");
            o.site = value;
        } else if (key == "--site-map") {
            o.siteMap = value;
        } else if (key == "--play-period") {
            if (!Number(value, 0, 1000, n)) return fail("--play-period must be 0 to 1000");
            o.playPeriodMs = static_cast<int>(n);
        }
    }
    // The port starts at -1 and the range check above lets no negative value in, so a negative
    // port here means the option was not given. Port 0 passes.
    if (o.port < 0) {
        error = "--port is required";
        return false;
    }
    return true;
}

}  // namespace oku::recsim
