// The remote backup protocol's messages, the bounds of its response readers and the reassembly of
// fragmented responses.
#include <gtest/gtest.h>

#include <cstring>

#include "backup/core/BackupFragments.h"
#include "backup/core/CBackupClient.h"
#include "backup/core/RemoteBackupMessages.h"
#include "backup/core/RemoteFolderModel.h"
#include "platform/Bytes.h"

using namespace oku::backup;

namespace {

// Fields are stored unchecked, so a test can also build an impossible time such as hour 25.
// Weekday and milliseconds stay 0.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

// Gives what the assembler takes: kind, code and body, without the 4-byte length.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& message) {
    return {message.begin() + 4, message.end()};
}

// Skips length (4), kind (1) and code (2), leaving what the response readers parse. The view does
// not own its bytes: over a temporary message it is good only until the end of that statement. The
// message must have at least 7 bytes.
std::span<const uint8_t> Body(const std::vector<uint8_t>& message) {
    return std::span<const uint8_t>(message).subspan(7);
}

}  // namespace

// Sizes count the whole message, length field included. A request with no body is the 7-byte head
// alone, and a path request is 11 bytes plus the path: 16 for the five characters of the first
// path, 14 for the three of the second.
TEST(RemoteBackupMessages, RequestsHaveTheirSizesAndHeads) {
    DaySelectionMap map;
    uint8_t cameras[16] = {1};
    // The level decides whether the selection map travels along: a level 4 check is 24 bytes, a
    // level 1 check 24 + 4608 = 4632. The flag of the day backup request does the same, giving 14
    // without the map and 14 + 4608 = 4622 with it.
    CheckContext slot;
    slot.level = 4;
    CheckContext day;
    day.level = 1;
    const std::array<uint8_t, kScheduleRecordBytes> record{};
    const struct {
        std::vector<uint8_t> message;
        uint16_t code;
        size_t size;
    } cases[] = {
        {RemoteDataConnectMessage(), kRemoteDataConnect, 9},
        {RemoteInfoRequest(1), kRemoteInfoRequest, 9},
        {RemoteDayRequest(At(2003, 1, 5)), kRemoteDayRequest, 13},
        {RemoteCheckSizeRequest(slot, map), kRemoteCheckSizeRequest, 24},
        {RemoteCheckSizeRequest(day, map), kRemoteCheckSizeRequest, 4632},
        {RemoteRangeRequest(kRemoteRangeSizeRequest, At(2003, 1, 5), At(2003, 1, 5), cameras),
         kRemoteRangeSizeRequest, 43},
        {RemoteDayBackupRequest(At(2003, 1, 5), true, map), kRemoteDayBackupRequest, 14},
        {RemoteDayBackupRequest(At(2003, 1, 5), false, map), kRemoteDayBackupRequest, 4622},
        {RemoteFrameAck(1), kRemoteFrameAck, 9},
        {RemoteRequest(kRemoteDrivesRequest), kRemoteDrivesRequest, 7},
        {RemotePathRequest(kRemoteFoldersRequest, "D:\\a\\"), kRemoteFoldersRequest, 16},
        {RemotePathRequest(kRemoteTargetPath, "D:\\"), kRemoteTargetPath, 14},
        {RemoteScheduleSet(record), kRemoteScheduleSet, 2721},
        {RemoteRequest(kRemoteKeepAliveAnswer), kRemoteKeepAliveAnswer, 7},
        {RemoteRequest(kRemoteStop), kRemoteStop, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(c.message.size(), c.size);
        // The length field does not count itself: the 13-byte day request announces 9.
        EXPECT_EQ(oku::bytes::loadLe32(c.message.data()), c.size - 4);
        EXPECT_EQ(c.message[4], 1);
        EXPECT_EQ(oku::bytes::loadLe16(c.message.data() + 5), c.code);
    }
}

TEST(RemoteBackupMessages, LoginAndCheckRequestsByteForByte) {
    const auto login = RemoteLoginMessage("admin", "secret", kSessionRemoteControl);
    std::vector<uint8_t> want = {38, 0, 0, 0, 1, 0xD1, 0x07, 21, 0, 'a', 'd', 'm', 'i', 'n'};
    // The ID field runs from byte 9 to 24 and the password from 25 to 40, both filled up with
    // zeros; the session kind follows at 41. The whole is 42 bytes, hence the length 38.
    want.resize(25, 0);
    for (char c : std::string("secret")) want.push_back(static_cast<uint8_t>(c));
    want.resize(41, 0);
    want.push_back(1);
    EXPECT_EQ(login, want);
    // An overlong ID keeps its terminator inside the field.
    const auto longer = RemoteLoginMessage("0123456789abcdefXYZ", "", 0);
    // Of the 19 characters at most 15 fit, since the last byte of the 16-byte field has to stay
    // zero.
    EXPECT_EQ(longer[9 + 15], 0);

    CheckContext c;
    c.level = 4;
    c.allChecked = true;
    c.oldState = false;
    c.time = At(2003, 1, 5, 10, 5);
    c.camera = 2;
    const auto m = RemoteCheckSizeRequest(c, DaySelectionMap{});
    // After the 7-byte head come the level in four bytes, one byte each for allChecked and
    // oldState, then year, month, day, hour and minute as words and the camera in one byte. 0x07D3
    // is 2003. Weekday and seconds are not sent.
    const std::vector<uint8_t> check = {20, 0,    0,    0, 1, 0xE1, 0x07, 4,  0, 0, 0, 1,
                                        0,  0xD3, 0x07, 1, 0, 5,    0,    10, 0, 5, 0, 2};
    EXPECT_EQ(m, check);
}

TEST(RemoteBackupMessages, ResponsesThatDoNotHoldWhatTheyAnnounceAreRefused) {
    // A day list of three days whose body holds two.
    auto days = RemoteDayListResponse(std::vector<uint32_t>{1, 2, 3});
    // The count is the four bytes at 7, right after the head. It now announces one day more than
    // the three in the body.
    oku::bytes::storeLe32(days.data() + 7, 4);
    std::vector<uint32_t> list;
    EXPECT_FALSE(ParseDayList(Body(days), list));
    // Four bytes for each of this many days do not fit in 32 bits, so a size check done in 32 bits
    // would wrap round and could pass.
    oku::bytes::storeLe32(days.data() + 7, 0xFFFFFFFF);
    EXPECT_FALSE(ParseDayList(Body(days), list));
    // A list longer than a calendar holds is cut to the days a calendar can hold.
    std::vector<uint32_t> many(400000);
    // Each value is its own index, so the last one kept shows that the list is cut at its end and
    // keeps its first days.
    for (size_t i = 0; i < many.size(); ++i) many[i] = uint32_t(i);
    ASSERT_TRUE(ParseDayList(Body(RemoteDayListResponse(many)), list));
    ASSERT_EQ(list.size(), kMaxRemoteDays);
    EXPECT_EQ(list.back(), kMaxRemoteDays - 1);

    const uint8_t side[16] = {};
    const std::vector<uint8_t> payload(100, 7);
    // Builds a frame that is right in every respect and then lets edit spoil the index record
    // alone. The payload stays at 100 bytes, so each refusal below comes from the one field
    // changed.
    auto frame = [&](auto edit) {
        BackupIndexRecord r = MakeIndexRecord(At(2003, 1, 5, 10, 5, 3), 2, 0, 100);
        edit(r);
        return RemoteFrameResponse(r, payload, side, side);
    };
    RemoteFrame f;
    ASSERT_TRUE(ParseFrame(Body(frame([](BackupIndexRecord&) {})), f));
    EXPECT_EQ(f.camera, 2);
    EXPECT_EQ(f.payload.size(), 100u);
    // The values sit just past their limits: length 101 over 100 bytes, camera 16 where the last
    // is 15, hour 24, minute 60. The huge length would wrap to a small number if the sizes of
    // other parts were added to it in 32 bits.
    const struct {
        const char* what;
        void (*edit)(BackupIndexRecord&);
    } bad[] = {
        {"longer than the body", [](BackupIndexRecord& r) { r.length = 101; }},
        {"huge length", [](BackupIndexRecord& r) { r.length = 0xFFFFFFF0; }},
        {"camera 16", [](BackupIndexRecord& r) { r.camera = 16; }},
        {"hour 24", [](BackupIndexRecord& r) { r.hour = 24; }},
        {"minute 60", [](BackupIndexRecord& r) { r.minute = 60; }},
        {"second 60", [](BackupIndexRecord& r) { r.second = 60; }},
        {"month 13", [](BackupIndexRecord& r) { r.month = 13; }},
        {"30 February",
         [](BackupIndexRecord& r) {
             // Month 2 and day 30 are each in range by themselves; only a check against the
             // calendar refuses the pair.
             r.month = 2;
             r.day = 30;
         }},
        {"negative year", [](BackupIndexRecord& r) { r.year = -1; }},
    };
    for (const auto& b : bad) EXPECT_FALSE(ParseFrame(Body(frame(b.edit)), f)) << b.what;
    // Shorter than its side blocks.
    auto cut = frame([](BackupIndexRecord&) {});
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(ParseFrame(Body(cut), f));

    const std::vector<std::string> names = {"Backup", "2003"};
    RemoteFolders folders;
    ASSERT_TRUE(ParseFolders(Body(RemoteFoldersResponse(0, names)), folders));
    EXPECT_EQ(folders.names, names);
    const std::vector<std::vector<std::string>> unusable = {
        {".."}, {"a\\b"}, {""}, {"a/b"}, {std::string("a\0b", 3)}};
    // One unusable name refuses the whole answer. A name has to be a single path component: not
    // empty, not the parent folder, with no separator of either kind and no zero byte inside.
    for (const auto& n : unusable)
        EXPECT_FALSE(ParseFolders(Body(RemoteFoldersResponse(0, n)), folders)) << n[0];
    // In the body the status takes two bytes, the count of names is at byte 9, and the length of
    // the first name at 13.
    auto lying = RemoteFoldersResponse(0, names);
    oku::bytes::storeLe32(lying.data() + 9, 3);  // three entries announced
    EXPECT_FALSE(ParseFolders(Body(lying), folders));
    // The count is put right again, so the refusal that follows can come only from the name's
    // length.
    oku::bytes::storeLe32(lying.data() + 9, 2);
    oku::bytes::storeLe32(lying.data() + 13, 1000);  // a name longer than what follows
    EXPECT_FALSE(ParseFolders(Body(lying), folders));
    // A non-zero status lists nothing, whatever follows.
    ASSERT_TRUE(ParseFolders(Body(RemoteFoldersResponse(1, names)), folders));
    EXPECT_TRUE(folders.names.empty());

    // Fixed records must be whole.
    RecorderInfo info;
    // The status decides how much must follow: with 1 the whole record is required and one missing
    // byte refuses it, with 0 the status by itself is a complete answer.
    info.status = 1;
    auto full = RemoteInfoResponse(info);
    EXPECT_TRUE(ParseRecorderInfo(Body(full), info));
    full.pop_back();
    EXPECT_FALSE(ParseRecorderInfo(Body(full), info));
    info.status = 0;
    EXPECT_TRUE(ParseRecorderInfo(Body(RemoteInfoResponse(info)), info));  // the status alone
    std::span<const uint8_t> map;
    EXPECT_FALSE(ParseDayMap(std::vector<uint8_t>(kReasonMapBytes - 1), map));
    ScheduleSettings schedule;
    EXPECT_FALSE(ParseSchedule(std::vector<uint8_t>(sizeof(RemoteScheduleBody) - 1), schedule));
    SYSTEMTIME t{};
    uint16_t percent = 0;
    ASSERT_TRUE(ParseProgress(Body(RemoteProgressResponse(At(2003, 1, 5, 1, 2, 3), 250)), t, percent));
    // A percentage above 100 is cut to 100 rather than refused, while an impossible time, hour 25
    // here, refuses the message.
    EXPECT_EQ(percent, 100);
    EXPECT_FALSE(ParseProgress(Body(RemoteProgressResponse(At(2003, 1, 5, 25), 5)), t, percent));
}

// Splits a response and joins it again for both fragment kinds. The result must equal the original
// except for its kind byte, which remains that of the fragments.
TEST(BackupFragments, ThreeFragmentsMakeOneResponseWithTheFirstHead) {
    const std::vector<uint8_t> response =
        Payload(RemoteDayListResponse(std::vector<uint32_t>{0x7D3105, 0x7D3106}));
    for (uint8_t kind : {kKindFragment2, kKindFragment3}) {
        SCOPED_TRACE(kind);
        const auto pieces = FragmentResponse(response, kind, 4);
        ASSERT_EQ(pieces.size(), 3u);  // 12 body bytes in pieces of 4
        BackupFragmentAssembler a;
        std::span<const uint8_t> whole;
        EXPECT_EQ(a.Add(Payload(pieces[0]), whole), BackupFragmentAssembler::Step::kWaiting);
        EXPECT_EQ(a.Add(Payload(pieces[1]), whole), BackupFragmentAssembler::Step::kWaiting);
        ASSERT_EQ(a.Add(Payload(pieces[2]), whole), BackupFragmentAssembler::Step::kWhole);
        std::vector<uint8_t> want = response;
        want[0] = kind;  // the first fragment's head
        EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.end()), want);
        // Nothing is left over once a response is whole, so the next fragment starts a new one.
        EXPECT_EQ(a.Assembled(), 0u);
        std::vector<uint32_t> days;
        // This payload has no length in front, so its head is 3 bytes, not the 7 that Body skips.
        EXPECT_TRUE(ParseDayList(whole.subspan(3), days));
        EXPECT_EQ(days.size(), 2u);
    }
}

// The kind of the first payload settles how all later ones are read until the link is dropped, so
// the same kind-5 bytes are a finished response to one assembler and an unfinished fragment to the
// other.
TEST(BackupFragments, TheFirstResponseFixesTheModeAndShortFragmentsAreRefused) {
    using Step = BackupFragmentAssembler::Step;
    std::span<const uint8_t> whole;
    BackupFragmentAssembler plain;
    const std::vector<uint8_t> login = {1, 0xD2, 0x07, 0};
    ASSERT_EQ(plain.Add(login, whole), Step::kWhole);
    EXPECT_EQ(plain.Mode(), 1);
    // A kind-5 payload on a plain link is a response as it is, trailer and all.
    const std::vector<uint8_t> kind5 = {5, 0xD2, 0x07, 9, 0, 0, 0};
    ASSERT_EQ(plain.Add(kind5, whole), Step::kWhole);
    EXPECT_EQ(whole.size(), kind5.size());

    BackupFragmentAssembler frag;
    ASSERT_EQ(frag.Add(kind5, whole), Step::kWaiting);  // flag 0: more to come
    EXPECT_EQ(frag.Mode(), 5);
    // Each of these is too short for a head and a trailer. The first refusal already throws away
    // the fragment kept above, and the others meet an empty assembler.
    const std::vector<std::vector<uint8_t>> tooShort = {{5}, {5, 0xD2, 0x07}, {5, 0xD2, 0x07, 1, 0}};
    for (const auto& p : tooShort) EXPECT_EQ(frag.Add(p, whole), Step::kRefused) << p.size();
    EXPECT_EQ(frag.Assembled(), 0u);  // what was kept went with the refusal
    const std::vector<uint8_t> kind4short = {4, 0xD2, 0x07, 1};
    EXPECT_EQ(frag.Add(kind4short, whole), Step::kRefused);

    // More than the limit, however it comes.
    BackupFragmentAssembler small(200);
    std::vector<uint8_t> piece(150, 0);
    piece[0] = 4;
    piece[148] = 0;  // flag byte: more to come
    ASSERT_EQ(small.Add(piece, whole), Step::kWaiting);
    EXPECT_EQ(small.Add(piece, whole), Step::kRefused);
}

namespace {

// Needs no lock: the test calls Receive itself, so the owner is called on the same thread.
class Recorder : public RemoteBackupHost {
public:
    int OnResponse(const uint8_t* p, size_t n) override {
        responses.emplace_back(p, p + n);
        return verdict;
    }
    void DropLinkUi() override { ++drops; }
    std::vector<std::vector<uint8_t>> responses;
    int verdict = 1;
    int drops = 0;
};

}  // namespace

TEST(BackupFragments, TheTcpLinkHandsOnlyWholeResponsesOnUntilItIsDropped) {
    Recorder owner;
    CBackupClient client(&owner);
    // Plays the part of the socket: passes on the payload without its 4-byte length and returns
    // the link's answer, 1 to go on and 0 to end the connection.
    auto receive = [&](std::vector<uint8_t> m) { return client.Receive(m.data() + 4, m.size() - 4, 0, 0); };
    // The reply fits into a single fragment, which is whole at once and reaches the owner. It also
    // sets the link to fragment mode for what follows.
    const auto first = FragmentResponse(Payload(RemoteLoginReply(0)), kKindFragment3, 100);
    ASSERT_EQ(receive(first[0]), 1);
    ASSERT_EQ(owner.responses.size(), 1u);
    // The status has a 4-byte body, so pieces of one byte make four fragments.
    const auto pieces = FragmentResponse(Payload(RemoteU32Response(kRemoteStatus, 7)), kKindFragment3, 1);
    ASSERT_EQ(pieces.size(), 4u);
    // The owner would now refuse anything. That the first three pieces still return 1 shows that
    // it is not asked until the response is whole.
    owner.verdict = 0;
    for (size_t n = 0; n + 1 < pieces.size(); ++n) EXPECT_EQ(receive(pieces[n]), 1);  // waiting, not asked
    EXPECT_EQ(receive(pieces.back()), 0);                                             // the owner's verdict
    ASSERT_EQ(owner.responses.size(), 2u);
    EXPECT_EQ(owner.responses[1], (std::vector<uint8_t>{5, 0xF5, 0x07, 7, 0, 0, 0}));
    // A refused fragment ends the connection without reaching the owner.
    EXPECT_EQ(receive(oku::link::MakeLinkMessage(std::vector<uint8_t>{5, 1})), 0);
    // A refused fragment and a refusing owner both return 0; only the unchanged count tells them
    // apart.
    EXPECT_EQ(owner.responses.size(), 2u);

    client.DisConnect(-1);
    EXPECT_EQ(owner.drops, 1);
    // Mode 0 means not yet settled. Dropping the link has to bring it back, or the plain log-in
    // reply of the next connection would be read as a fragment.
    EXPECT_EQ(client.FragmentMode(), 0);
    owner.verdict = 1;
    ASSERT_EQ(receive(RemoteLoginReply(0)), 1);  // a plain link now
    EXPECT_EQ(client.FragmentMode(), 1);
}

TEST(RemoteFolderModel, DrivesFoldersAndPaths) {
    RemoteDrives drives;
    const uint32_t types[] = {2, 3, 5, 4,
                              1, 0, 3};  // A removable, B fixed, C CD-ROM, D network, E, F, G fixed
    for (uint32_t n = 0; n < 7; ++n) {
        // Bit n of the mask stands for the letter n places after A, so bits above 25 have none.
        drives.mask |= 1u << n;
        drives.types[n] = types[n];
    }
    drives.mask |= 1u << 30;  // no letter
    // Marked as a fixed disk, so that only the lack of a letter can keep it out of the roots.
    drives.types[30] = 3;
    RemoteFolderModel m;
    m.FillDrives(drives);
    std::vector<std::string> roots;
    for (int r : m.Roots()) roots.push_back(m.At(r).text);
    // Removable, fixed and CD-ROM drives are listed; the network drive D and the types 1 and 0 of
    // E and F are not. Roots therefore do not line up with drive numbers: G, drive 6, is root 3.
    EXPECT_EQ(roots, (std::vector<std::string>{"A:", "B:", "C:", "G:"}));
    EXPECT_EQ(m.At(m.Roots()[0]).image, RemoteFolderModel::kRemovable);
    EXPECT_EQ(m.At(m.Roots()[2]).image, RemoteFolderModel::kCdRom);
    const int g = m.Roots()[3];
    EXPECT_EQ(m.Path(g), "G:\\");  // OK on a drive
    // The placeholder gives an unread drive a child, so it can be opened before its folders are
    // known.
    EXPECT_TRUE(m.At(m.At(g).children[0]).placeholder);

    EXPECT_FALSE(m.Expanding(g, false));  // closing asks nothing
    ASSERT_EQ(m.Expanding(g, true), std::optional<std::string>("G:\\"));
    RemoteFolders f;
    f.names = {"b", "A", "c"};
    // The answer carries names but no path. The model remembers which node was opened last, fills
    // that one and returns it.
    EXPECT_EQ(m.FillFolders(f), g);
    auto children = m.Children(g);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(m.At(children[0]).text, "A");
    EXPECT_EQ(m.Path(children[2]), "G:\\c\\");
    // Opened again: asked again, and the answer replaces what was there.
    ASSERT_TRUE(m.Expanding(g, true));
    f.names = {"x"};
    m.FillFolders(f);
    // Refilling replaces the child nodes, so indexes kept from before are no longer valid and have
    // to be fetched again with Children.
    for (int old : children) EXPECT_FALSE(m.Valid(old));
    children = m.Children(g);
    ASSERT_EQ(children.size(), 1u);
    // An answer nobody waits for changes nothing.
    EXPECT_EQ(m.FillFolders(f), -1);
}
