// Feeds a byte stream to the modem line's framer in pieces whose sizes come from the input itself,
// with or without the "NO CARRIER" end text, and checks what it hands out against a plain reading of
// the stream: every message before the text, nothing the stream does not hold, and the right verdict.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "StreamReference.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/SerialFramer.h"

using oku::link::SerialFramer;

namespace {

constexpr uint32_t kMax = 4096;
const std::string kEnd = "\r\nNO CARRIER\r\n";

using linkfuzz::Outcome;

Outcome Reference(const uint8_t* data, size_t size) {
    return linkfuzz::Reference(data, size, kMax);
}

bool IsPrefix(const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b) {
    if (a.size() > b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t shape = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    const size_t step = 1 + (shape & 0x1F);
    const bool useEnd = (shape & 0x80) != 0;

    SerialFramer f(kMax);
    if (useEnd) f.SetEndText(kEnd);
    std::vector<std::vector<uint8_t>> got;
    auto verdict = SerialFramer::Result::NeedMore;
    auto drain = [&] {
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        for (;;) {
            auto r = f.Next(&p, &n);
            if (r != SerialFramer::Result::Message) return r;
            if (n > kMax) std::abort();
            got.emplace_back(p, p + n);
        }
    };
    for (size_t at = 0; at < length && verdict == SerialFramer::Result::NeedMore;) {
        size_t n = step + (at % 5);
        if (n > length - at) n = length - at;
        size_t room = 0;
        uint8_t* dst = f.Reserve(&room);
        if (!dst) {
            verdict = drain();
            if (verdict == SerialFramer::Result::NeedMore) std::abort();  // refused only once over
            break;
        }
        if (n > room) n = room;
        std::memcpy(dst, stream + at, n);
        f.Commit(n);
        at += n;
        verdict = drain();
    }

    size_t p = length;
    if (useEnd) {
        const std::string_view whole(reinterpret_cast<const char*>(stream), length);
        size_t found = whole.find(kEnd);
        if (found != std::string_view::npos) p = found;
    }
    const Outcome before = Reference(stream, p);
    if (p == length) {
        // No end text: exactly the plain reading, except that bytes where a message would begin which
        // may still become the end text are held back rather than read as a length.
        if (got != before.messages) std::abort();
        size_t q = 0;
        for (auto& m : before.messages) q += 4 + m.size();
        const std::string_view rest(reinterpret_cast<const char*>(stream) + q, length - q);
        const bool held =
            useEnd && rest.size() < kEnd.size() && std::string_view(kEnd).substr(0, rest.size()) == rest;
        const bool tooLarge = before.tooLarge && !held;
        if (tooLarge != (verdict == SerialFramer::Result::TooLarge)) std::abort();
        return 0;
    }
    // Messages are handed out as soon as they are whole, so those that took in the text's first bytes
    // before its last one arrived may be out too; nothing from the text's last byte on is.
    const Outcome upTo = Reference(stream, p + kEnd.size() - 1);
    if (!IsPrefix(before.messages, got) || !IsPrefix(got, upTo.messages)) std::abort();
    if (before.tooLarge && verdict != SerialFramer::Result::TooLarge) std::abort();
    if (verdict == SerialFramer::Result::NeedMore) std::abort();
    if (verdict == SerialFramer::Result::TooLarge && !upTo.tooLarge) std::abort();
    return 0;
}
