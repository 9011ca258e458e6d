// The control port's commands of the test recorder.
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "libs/link/LinkTypes.h"
#include "tools/oku-recsim/BackupService.h"
#include "tools/oku-recsim/ModemSide.h"
#include "tools/oku-recsim/RecorderMessages.h"
#include "tools/oku-recsim/RecorderSim.h"

namespace oku::recsim {

namespace {

// Shown by help ahead of the backup lines and the registered commands' own texts. Command does not
// read this table, so a new or changed command has to be edited both here and in its branch below.
const char* const kHelp[] = {
    "alarm CAMERA [KIND [SENSOR]]  push an alarm notice to the alarm target (and over a modem call)",
    "alarm-to HOST:PORT            where alarms are pushed",
    "close TYPE                    close every connection of a connection type",
    "silent on|off                 send nothing: no frames, replies or answers to new connections",
    "stall MS                      hold the next answer back for MS milliseconds",
    "refuse RESULT|off             answer every login with this login result",
    "login-reply whole|short       accepted logins answered with the configuration or the head alone",
    "login-user INDEX|off          the user index accepted logins' replies name",
    "status MASK                   set the cameras that have a signal and send the camera status",
    "refresh                       send the configuration to every session (code 230)",
    "poke TAG OFFSET BYTE...       set bytes of configuration section TAG (1-4); 'refresh' sends them",
    "damage TAG BYTE|random SEED   fill configuration section TAG (1-4) with BYTE or random bytes",
    "pieces BYTES|off              send live frames in pieces of at most BYTES data bytes",
    "audio-refuse 1|2|off          answer new two-way audio connections with this audio control code",
    "audio-stop                    end two-way audio (code 360)",
    "sound                         blocks of sound clients sent, and the last one in hex",
    "lock rights|refuse|ignore     control locks: granted by the user's rights, all refused, unanswered",
    "call CAMERA                   ring the client over the modem; the call opens with a call-back",
    "callback CAMERA               send a call-back request (270) to every logged-in session",
    "hangup                        drop the modem call",
    "modem                         the modem session's counters",
    "sessions                      the logged-in sessions",
    "log [clear]                   the message log",
};

bool Number(const std::string& text, long low, long high, long& out) {
    return RecorderSim::CommandNumber(text, low, high, out);
}

}  // namespace

// Reads a whole word as a number within low to high. Base 0 lets the prefix pick the radix, so 16,
// 0x10 and 020 all give sixteen. out is written only on success, so on failure the caller keeps
// its earlier value.
bool RecorderSim::CommandNumber(const std::string& text, long low, long high, long& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error from an earlier call
    // would otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // An empty text has to be tested by itself: strtoll returns 0 for it with end at the
    // terminator, which would pass as the number 0. Trailing characters, as in 12x, fail on *end.
    if (text.empty() || *end || errno || v < low || v > high) return false;
    out = static_cast<long>(v);
    return true;
}

// Splits the line at white space and runs the first branch that fits the word and, for most
// commands, the number of words. A known command with the wrong count falls through to the end and
// is reported as unknown. ok starts false and a branch sets it just before it succeeds, so every
// use of fail reports an error without touching it.
std::vector<std::string> RecorderSim::Command(const std::string& line, bool& ok) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    ok = false;
    auto fail = [](const std::string& why) { return std::vector<std::string>{why}; };
    if (w.empty()) return fail("empty command");
    const std::string& c = w[0];
    const size_t n = w.size();
    // Number leaves these alone on failure, and optional arguments that were not given keep the 0.
    long a = 0, b = 0, d = 0;

    if (c == "help") {
        ok = true;
        std::vector<std::string> out(std::begin(kHelp), std::end(kHelp));
        for (auto& l : BackupService::Help()) out.push_back(l);
        // m_Commands is guarded by the state lock; each entry pairs its help text with its
        // handler.
        std::lock_guard<std::mutex> g(m_StateLock);
        for (auto& [word, command] : m_Commands) out.push_back(command.first);
        return out;
    }
    // The service gets the words after "backup" and sets ok itself.
    if (c == "backup") return m_Backup->Command({w.begin() + 1, w.end()}, ok);
    if (c == "log") {
        if (n == 2 && w[1] == "clear") {
            m_Log.Clear();
            ok = true;
            return {};
        }
        if (n != 1) return fail("log [clear]");
        ok = true;
        return m_Log.Lines();
    }
    if (c == "sessions" && n == 1) {
        std::vector<std::string> out;
        for (auto& s : Sessions())
            out.push_back(s->Name() + " id=" + s->id + " level=" + std::to_string(s->level));
        ok = true;
        return out;
    }
    if (c == "alarm" && n >= 2 && n <= 4) {
        // The later arguments are parsed only when present. "alarm 3" gives camera 3, kind 1 and
        // sensor 0; "alarm 3 2 7" gives camera 3, kind 2 and sensor 7.
        if (!Number(w[1], 0, 15, a) || (n > 2 && !Number(w[2], 0, 255, b)) ||
            (n > 3 && !Number(w[3], 0, 255, d)))
            return fail("alarm CAMERA(0-15) [KIND [SENSOR]]");
        if (!PushAlarm(static_cast<uint8_t>(a), static_cast<uint8_t>(n > 2 ? b : 1), static_cast<uint8_t>(d)))
            return fail("no alarm target, or the push queue is full");
        ok = true;
        return {};
    }
    if (c == "alarm-to" && n == 2) {
        // The last colon divides host from port, so a host may contain colons itself: "::1:9000"
        // gives host "::1" and port 9000. A colon at position 0 means an empty host and is
        // refused.
        const auto colon = w[1].rfind(':');
        if (colon == std::string::npos || colon == 0 || !Number(w[1].substr(colon + 1), 1, 65535, a))
            return fail("alarm-to HOST:PORT");
        // Host and port change under one lock, so that a reader holding it cannot pair the new
        // host with the old port.
        std::lock_guard<std::mutex> g(m_AlarmTargetLock);
        m_AlarmHost = w[1].substr(0, colon);
        m_AlarmPort = static_cast<int>(a);
        ok = true;
        return {};
    }
    if (c == "close" && n == 2) {
        if (!Number(w[1], 0, oku::link::kTypeLast, a)) return fail("close TYPE(0-27)");
        m_Log.Event("closing type " + w[1]);
        CloseType(static_cast<short>(a));
        ok = true;
        return {};
    }
    if ((c == "silent") && n == 2 && (w[1] == "on" || w[1] == "off")) {
        m_Silent.store(w[1] == "on");
        m_Log.Event("silent " + w[1]);
        ok = true;
        return {};
    }
    if (c == "stall" && n == 2) {
        // The longest stall is ten minutes.
        if (!Number(w[1], 0, 600000, a)) return fail("stall MS");
        m_StallMs.store(static_cast<int>(a));
        ok = true;
        return {};
    }
    if (c == "refuse" && n == 2) {
        if (w[1] == "off") {
            // -1 means no refusal; it lies outside 0 to 65535, so every result that can be asked
            // for stays usable, 0 included.
            m_RefuseLogins.store(-1);
        } else {
            if (!Number(w[1], 0, 65535, a)) return fail("refuse RESULT|off");
            m_RefuseLogins.store(static_cast<int>(a));
        }
        ok = true;
        return {};
    }
    if (c == "login-reply" && n == 2 && (w[1] == "whole" || w[1] == "short")) {
        m_LoginShort.store(w[1] == "short");
        m_Log.Event("login replies " + w[1]);
        ok = true;
        return {};
    }
    if (c == "login-user" && n == 2) {
        if (w[1] == "off") {
            // As with refuse, -1 is outside the accepted range and so can mean that no index is
            // set.
            m_LoginUser.store(-1);
        } else {
            if (!Number(w[1], 0, 0xFFFFFFFFL, a)) return fail("login-user INDEX|off");
            m_LoginUser.store(a);
        }
        ok = true;
        return {};
    }
    if (c == "status" && n == 2) {
        if (!Number(w[1], 0, 0xFFFF, a)) return fail("status MASK(0-0xffff)");
        // Stored before the sends, so that status messages built later, such as those on a modem
        // call, carry the same mask.
        m_SignalMask.store(static_cast<uint32_t>(a));
        for (auto& s : Sessions()) {
            // Raised before the message goes, because another thread may handle the client's
            // answer before Reply returns. A failed send takes it back, as no answer will come.
            s->statusAwaiting.store(true);
            if (!Reply(*s, CameraStatusMessage(static_cast<uint32_t>(a)))) s->statusAwaiting.store(false);
        }
        ok = true;
        return {};
    }
    if (c == "refresh" && n == 1) {
        ReplyAll(ConfigRefreshMessage(m_SignalMask.load(), Config()));
        ok = true;
        return {};
    }
    if (c == "poke" && n >= 4) {
        // A bad tag is turned into section 0, and the check below relies on that section having
        // size zero.
        const size_t size = oku::configSectionSize(Number(w[1], 1, 4, a) ? int(a) : 0);
        if (!size) return fail("TAG must be 1 to 4");
        // Offset and byte count are checked together. In a section of 100 bytes, offset 98 with
        // three bytes makes 101 and is refused, while two bytes just fit.
        if (!Number(w[2], 0, long(size) - 1, b) || size_t(b) + (n - 3) > size)
            return fail("the bytes must lie inside the section");
        // All bytes are parsed before the section is touched, so one bad BYTE leaves the
        // configuration as it was.
        std::vector<uint8_t> bytes;
        for (size_t i = 3; i < n; ++i) {
            if (!Number(w[i], 0, 255, d)) return fail("BYTE must be 0 to 255");
            bytes.push_back(uint8_t(d));
        }
        std::lock_guard<std::mutex> g(m_StateLock);
        std::copy(bytes.begin(), bytes.end(), m_Config.section(int(a)).begin() + b);
        ok = true;
        return {};
    }
    if (c == "damage" && (n == 3 || (n == 4 && w[2] == "random"))) {
        if (!Number(w[1], 1, 4, a)) return fail("TAG must be 1 to 4");
        const bool random = n == 4;
        if (!Number(w[random ? 3 : 2], 0, random ? 0x7FFFFFFF : 255, b))
            return fail("damage TAG BYTE|random SEED");
        std::lock_guard<std::mutex> g(m_StateLock);
        // The same seed gives the same bytes on each run, so a failing test can be repeated. The
        // added 1 keeps seed 0 usable: an xorshift state of zero would stay zero for ever. The
        // multiplication wraps at 32 bits by design of unsigned arithmetic.
        uint32_t state = static_cast<uint32_t>(b) * 2654435761u + 1;
        for (uint8_t& v : m_Config.section(int(a))) {
            // One xorshift step per byte, of which the top eight bits are used. It also runs for a
            // fixed BYTE, where its result is ignored.
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            v = random ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(b);
        }
        m_Log.Event("section " + w[1] + " damaged");
        ok = true;
        return {};
    }
    if (c == "pieces" && n == 2) {
        if (w[1] == "off") {
            // 0 means frames are not cut up, which is why the smallest size accepted below is 1.
            m_PieceSize.store(0);
        } else {
            if (!Number(w[1], 1, 1 << 20, a)) return fail("pieces BYTES|off");
            m_PieceSize.store(static_cast<size_t>(a));
        }
        ok = true;
        return {};
    }
    if (c == "audio-refuse" && n == 2) {
        if (w[1] == "off") {
            // 0 means no refusal; only 1 and 2 can be set as refusal codes.
            m_AudioRefusal.store(0);
        } else {
            if (!Number(w[1], 1, 2, a)) return fail("audio-refuse 1|2|off");
            m_AudioRefusal.store(static_cast<int>(a));
        }
        ok = true;
        return {};
    }
    if (c == "sound" && n == 1) {
        // Held over the hex conversion and the count, so both lines describe the same moment. A
        // byte 0xA7 becomes "a7"; with no sound stored the second line is empty.
        std::lock_guard<std::mutex> g(m_StateLock);
        std::string hex;
        static const char kDigits[] = "0123456789abcdef";
        for (uint8_t v : m_ClientSound) {
            hex += kDigits[v >> 4];
            hex += kDigits[v & 15];
        }
        ok = true;
        return {"blocks=" + std::to_string(m_ClientSoundBlocks), hex};
    }
    if (c == "lock" && n == 2) {
        static const std::map<std::string, int> answers = {
            {"rights", kLockByRights}, {"refuse", kLockRefuseAll}, {"ignore", kLockUnanswered}};
        const auto it = answers.find(w[1]);
        if (it == answers.end()) return fail("lock rights|refuse|ignore");
        m_LockAnswer.store(it->second);
        m_Log.Event("lock answers " + w[1]);
        ok = true;
        return {};
    }
    if (c == "audio-stop" && n == 1) {
        const auto m = AudioStopMessage();
        // Sent before the state lock is taken, so a slow send does not hold up other users of that
        // lock.
        Server::Send(m.data(), m.size(), oku::link::kTypeAudioData, nullptr, 0);
        std::lock_guard<std::mutex> g(m_StateLock);
        m_AudioPeers.clear();
        ok = true;
        return {};
    }
    if (c == "callback" && n == 2) {
        // Wider than the 0 to 15 of "call", so a request can also name a camera number that "call"
        // would refuse.
        if (!Number(w[1], 0, 255, a)) return fail("callback CAMERA(0-255)");
        ReplyAll(CallbackRequestMessage(static_cast<uint8_t>(a)));
        ok = true;
        return {};
    }
    // The three branches below use m_Modem without a test of their own and depend on this line.
    if ((c == "call" || c == "hangup" || c == "modem") && !m_Modem) return fail("no modem side (--modem)");
    if (c == "call" && n == 2) {
        if (!Number(w[1], 0, 15, a)) return fail("call CAMERA(0-15)");
        // Returns at once: ok means that the ringing is set up, not that the client has answered.
        // The "modem" command shows whether a call came about.
        m_Modem->Call(static_cast<uint8_t>(a));
        ok = true;
        return {};
    }
    if (c == "hangup" && n == 1) {
        m_Modem->HangUp();
        ok = true;
        return {};
    }
    if (c == "modem" && n == 1) {
        ok = true;
        return {m_Modem->Status()};
    }
    // The handler is copied under the lock and run after its release. It may then take m_StateLock
    // itself, which would deadlock on this non-recursive mutex if it were still held here.
    CommandHandler service;
    {
        std::lock_guard<std::mutex> g(m_StateLock);
        auto it = m_Commands.find(c);
        if (it != m_Commands.end()) service = it->second.second;
    }
    // Registered commands come last, so a built-in branch that matches wins over one of the same
    // name. ok is still false here, and the handler has to set it to report success.
    if (service) return service(*this, w, ok);
    return fail("unknown command: " + line + " (try help)");
}

}  // namespace oku::recsim
