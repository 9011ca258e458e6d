// A recorder's bytes as the search program's TCP link takes them: cut into link messages, joined
// when the first message's kind says the link sends fragments, and every whole response read by
// every response reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "libs/link/FragmentJoiner.h"
#include "libs/link/LinkReassembler.h"
#include "search/remote/RemoteSearchProtocol.h"

using namespace oku::search;

namespace {

void ReadAll(std::span<const uint8_t> p) {
    static std::vector<uint8_t> map(kReasonMapBytes);
    uint8_t kind = 0, load = 0;
    uint16_t code = 0, result = 0;
    ReadHead(p, &kind, &code);
    LoginReply login;
    ParseLoginReply(p, &login);
    RecorderInfo info;
    ParseRecorderInfo(p, &info);
    RemoteMonthDays days;
    ParseMonthDays(p, &days);
    ParseReasonMap(p, map.data(), &load);
    RemoteFrame frame;
    ParsePlayFrame(p, &frame);
    ParseKeyFrame(p, &frame);
    ParseResult(p, &result);
    std::vector<uint32_t> list;
    ParseRecordedDays(p, &list);
    std::vector<RemoteBookmark> marks;
    ParseBookmarks(p, &marks);
    CheckAdvancedDays(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oku::link::LinkReassembler stream(kMaxResponse);
    if (!stream.Append(data, size)) return 0;
    oku::link::FragmentJoiner joiner(1u << 20);
    uint8_t linkKind = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    while (stream.Next(&payload, &length) == oku::link::LinkReassembler::Result::Message) {
        if (linkKind == 0 && length > 0) linkKind = payload[0];
        if (linkKind < kKindFragment) {
            ReadAll({payload, length});
        } else if (length > 0 &&
                   joiner.Add({payload, length}, payload[0]) == oku::link::FragmentJoiner::Step::kWhole) {
            ReadAll(joiner.Whole());
        }
    }
    return 0;
}
