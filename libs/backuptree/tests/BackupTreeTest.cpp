/*
 * Checks the leaf writer, the leaf reader and the folder names against a temporary directory. The
 * writer is held to exact file bytes, built by a small byte builder that does not use the record
 * structs, so that a change of layout in them shows up. Other tests send frames through the writer
 * and back through the reader, or give the reader hand-made leaves: older trailers, cut or damaged
 * files, and FIFOs where regular files belong. Tests of the fixture share one leaf path below a
 * root of their own, and its folders do not exist at the start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/backuptree/BackupRecords.h"
#include "libs/backuptree/BackupTreeNames.h"
#include "libs/backuptree/LeafReader.h"
#include "libs/backuptree/LeafWriter.h"
#include "platform/testing/Fifo.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace {

// The day of the week and the milliseconds stay zero; the golden trailer bytes count on that.
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Expected bytes spelled out field by field, independent of the record structs.
struct Bytes {
    // The appending methods return the object itself, so that a record reads as one chain in file
    // order.
    std::vector<uint8_t> b;
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Low byte first, so 2003 (0x07D3) becomes D3 07; u32 puts its low half first in the same way.
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& text(const std::string& s, size_t field) {
        // A text shorter than the field is padded with zeros, a longer one is cut at the field's
        // end without a closing zero.
        for (size_t i = 0; i < field; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    Bytes& raw(const uint8_t* p, size_t n) {
        b.insert(b.end(), p, p + n);
        return *this;
    }
    Bytes& zeros(size_t n) { return text("", n); }
};

void Side(uint8_t* block, const char* text) {
    // The text must stay within 16 bytes, as the copy has no limit of its own; the rest of the
    // block is zero.
    std::memset(block, 0, 16);
    std::memcpy(block, text, std::strlen(text));
}

class LeafTest : public ::testing::Test {
protected:
    oku::testing::TempRoot root;
    // Built from root, which must therefore be declared before it, since members are initialised
    // in order of declaration.
    fs::path leaf = root.path() / "T" / "2003-01-05" / "Cam 3" / "10Hour" / " 0- 4Minute";
    const SYSTEMTIME written = Time(2003, 1, 5, 11, 0, 0);
};

TEST_F(LeafTest, TwoFrameLeafHasTheGoldenBytes) {
    BackupSavTrailer templ = MakeTrailerTemplate("", "Org", "Owner");
    uint8_t s1a[16], s2a[16], s1b[16], s2b[16];
    Side(s1a, "Title A");
    Side(s2a, "Site A");
    Side(s1b, "Title B");
    Side(s2b, "Site B");
    const uint8_t pa[] = {0x11, 0x22, 0x33}, pb[] = {0x44, 0x55};

    LeafWriter w;
    // Several parent folders are missing here, so this also takes the writer past its single mkdir
    // to create_directories.
    ASSERT_TRUE(w.Open(leaf));
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 10, 0, 7), 2, s1a, s2a, pa, 3, true));
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 10, 1, 0), 2, s1b, s2b, pb, 2, true));
    // Two frames of 32 side bytes each, with payloads of 3 and 2 bytes: 35 + 34 = 69.
    EXPECT_EQ(w.SavSize(), 69u);
    ASSERT_TRUE(w.Close(FinishTrailer(templ, 2, "", written)));

    Bytes idx;
    // The camera is stored counting from 0, so the 2 passed in stays 2 although the folder is "Cam
    // 3". The second record's offset is 35, just past the first frame's 32 + 3 bytes.
    idx.u32(2003).u16(1).u16(5).u16(10).u16(0).u16(7).u16(2).u32(0).u32(3);
    idx.u32(2003).u16(1).u16(5).u16(10).u16(1).u16(0).u16(2).u32(35).u32(2);
    EXPECT_EQ(FileBytes(leaf / "BackUpFile.idx"), idx.b);

    Bytes sav;
    sav.raw(s1a, 16).raw(s2a, 16).raw(pa, 3).raw(s1b, 16).raw(s2b, 16).raw(pb, 2);
    sav.u8(2).zeros(128);                                             // camera, title
    // SYSTEMTIME has the day of the week between month and day, hence the 0 before the 5.
    sav.u16(2003).u16(1).u16(0).u16(5).u16(11).u16(0).u16(0).u16(0);  // SYSTEMTIME written
    sav.zeros(128).text("Org", 20).text("Owner", 20).zeros(30);       // recorder, owner fields, id
    // The fields above add up to 1 + 128 + 16 + 128 + 20 + 20 + 30 = 343, the length given here;
    // the two closing words themselves are not counted in it.
    sav.u32(3).u32(343);
    EXPECT_EQ(FileBytes(leaf / "BackUpFile.sav"), sav.b);
    EXPECT_EQ(sav.b.size(), 69u + 351u);

    Bytes minutes;
    // A minute record takes 32 bytes and keeps the time of the frame that opened it, here with
    // second 7. The 32-bit value after the single byte is the frame's index: 0 in this record, 1
    // in the next.
    minutes.u16(2003).u16(1).u16(5).u16(10).u16(0).u16(7).u8(0).u32(0).zeros(15);
    minutes.u16(2003).u16(1).u16(5).u16(10).u16(1).u16(0).u8(0).u32(1).zeros(15);
    EXPECT_EQ(FileBytes(leaf / "Minute.inx"), minutes.b);
}

TEST(BackupTreeNames, FoldersAndLeavesAreNamedTwoWideSpacePadded) {
    const SYSTEMTIME day = Time(2003, 1, 5, 9, 5, 0);
    EXPECT_EQ(DayFolderName(day), "2003-01-05");
    // Cameras count from 0 but are shown from 1, so both ends of the range are checked, one padded
    // and one of full width.
    EXPECT_EQ(CameraFolderName(0), "Cam 1");
    EXPECT_EQ(CameraFolderName(15), "Cam16");
    EXPECT_EQ(HourFolderName(0), " 0Hour");
    EXPECT_EQ(HourFolderName(23), "23Hour");
    EXPECT_EQ(SlotLeafName(0), " 0- 4Minute");
    EXPECT_EQ(SlotLeafName(5), " 5- 9Minute");
    EXPECT_EQ(SlotLeafName(55), "55-59Minute");
    EXPECT_EQ(RangeLeafName(5), "From  5Minute");
    EXPECT_EQ(SlotLeafPath("/t", day, 1, 10, 5), fs::path("/t/2003-01-05/Cam 2/10Hour/ 5- 9Minute"));
    // The hour and minute folders come from the start time itself, 9:05, so both show the padding.
    EXPECT_EQ(RangeLeafPath("/t", day, 2), fs::path("/t/2003-01-05/Cam 3/ 9Hour/From  5Minute"));
}

TEST(BackupTreeNames, UniquePathsTakeTheFirstFreeSuffix) {
    oku::testing::TempRoot root;
    const fs::path wanted = root.path() / "From  5Minute";
    // Nothing of that name exists yet, so it comes back without a suffix.
    EXPECT_EQ(MakeUniquePath(wanted), wanted);
    fs::create_directory(wanted);
    EXPECT_EQ(MakeUniquePath(wanted)->filename(), "From  5Minute (1)");
    // A file takes the place as well as a folder, and so does a broken link.
    std::ofstream(root.path() / "From  5Minute (1)").put('x');
    // The link's target does not exist, so a check that followed links would wrongly call this
    // name free.
    fs::create_symlink(root.path() / "nowhere", root.path() / "From  5Minute (2)");
    EXPECT_EQ(MakeUniquePath(wanted)->filename(), "From  5Minute (3)");
    // 999 candidates: the name itself and the suffixes 1 to 998.
    for (int n = 3; n <= 998; ++n)
        fs::create_directory(root.path() / ("From  5Minute (" + std::to_string(n) + ")"));
    // With the names up to " (998)" taken, nothing is returned; " (999)" would be free but is not
    // among the candidates.
    EXPECT_FALSE(MakeUniquePath(wanted).has_value());
}

TEST_F(LeafTest, MinuteRecordsFollowCountedFramesByHourAndMinuteOnly) {
    const uint8_t side[16] = {}, payload[4] = {0, 0, 0, 0xA1};
    LeafWriter w;
    ASSERT_TRUE(w.Open(leaf));
    // Two uncounted lead-in frames, then the first counted frame: its record points at index 2.
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 9, 58, 0), 0, side, side, payload, 4, false));
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 9, 59, 0), 0, side, side, payload, 4, false));
    // Opens the first minute record. The next frame, at 10:00:04, has the same hour and minute and
    // adds none.
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 10, 0, 3), 0, side, side, payload, 4, true));
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 10, 0, 4), 0, side, side, payload, 4, true));
    // The same hour and minute on the next day opens no record; 10:01 does.
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 6, 10, 0, 9), 0, side, side, payload, 4, true));
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 6, 10, 1, 0), 0, side, side, payload, 4, true));
    // Six frames but two records: the one opened by frame 2 at 10:00 and the one opened by frame 5
    // at 10:01.
    EXPECT_EQ(w.Minutes(), 2u);
    ASSERT_TRUE(w.Close(FinishTrailer(MakeTrailerTemplate("", "", ""), 0, "", written)));

    LeafReader r;
    ASSERT_EQ(r.Open(leaf), LeafOpen::kOk);
    auto m = r.ReadMinutes();
    ASSERT_TRUE(m && m->size() == 2);
    EXPECT_EQ(uint32_t((*m)[0].frameIndex), 2u);
    // The second is that of the opening frame, 10:00:03, not that of a later frame in the same
    // minute.
    EXPECT_EQ((*m)[0].second, 3);
    EXPECT_EQ(uint32_t((*m)[1].frameIndex), 5u);
    // The date is stored although it plays no part in opening a record: this one was opened on the
    // 6th.
    EXPECT_EQ((*m)[1].day, 6);
}

TEST_F(LeafTest, AnExistingLeafIsNeverTruncated) {
    const uint8_t side[16] = {}, payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    LeafWriter w;
    ASSERT_TRUE(w.Open(leaf));
    ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 10, 0, 0), 2, side, side, payload, 8, true));
    // The first leaf is complete and closed, so the refusal below comes from the files on disk and
    // not from a writer still at work.
    ASSERT_TRUE(w.Close(FinishTrailer(MakeTrailerTemplate("", "", ""), 2, "", written)));
    const auto before = FileBytes(leaf / "BackUpFile.sav");

    LeafWriter again;
    EXPECT_FALSE(again.Open(leaf));
    // The index is the first file the writer creates, so the error names it. Nothing had been made
    // by then, so the clean-up after the failure has nothing to remove.
    EXPECT_NE(again.ErrorText().find("BackUpFile.idx"), std::string::npos) << again.ErrorText();
    EXPECT_EQ(FileBytes(leaf / "BackUpFile.sav"), before);
}

TEST_F(LeafTest, TrailerTextsKeepTheirTerminatingNul) {
    // A code page 949 character (two bytes) that would end on the last byte is left out whole.
    const std::string longName(200, 'N');
    // With these two bytes the text is exactly 20 long and would fill the field without room for a
    // zero. Dropping one byte would leave half a character, so 18 letters are expected.
    const std::string org = std::string(18, 'o') + "\xB0\xA1";
    BackupSavTrailer t = FinishTrailer(MakeTrailerTemplate(longName, org, std::string(25, 'w')), 4,
                                       std::string(300, 'T'), written);
    // A 200-letter name in a 128-byte field keeps 127 letters, at 0 to 126, and a zero in the last
    // byte.
    EXPECT_EQ(t.recorderName[126], 'N');
    EXPECT_EQ(t.recorderName[127], 0);
    EXPECT_EQ(t.title[126], 'T');
    EXPECT_EQ(t.title[127], 0);
    EXPECT_EQ(std::string(t.organisation), std::string(18, 'o'));
    // All 25 letters are single bytes, so the cut falls at the field's last byte, which holds the
    // zero.
    EXPECT_EQ(t.owner[19], 0);
    EXPECT_EQ(t.camera, 4);
    EXPECT_EQ(uint32_t(t.version), 3u);
    EXPECT_EQ(uint32_t(t.length), 343u);
}

// Frames written come back byte for byte; large frames bypass the gathering buffer.
TEST_F(LeafTest, FramesComeBackWholeThroughTheReader) {
    // Small enough that the 40 frames fill it many times over, so pieces of several frames and
    // direct writes take turns.
    LeafWriter w(4096);
    ASSERT_TRUE(w.Open(leaf));
    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < 40; ++i) {
        // Every seventh frame, from 0 to 35, has 9000 bytes or more and exceeds the buffer. The
        // others run from 137 to 1543 bytes and are gathered.
        std::vector<uint8_t> p(static_cast<size_t>(i % 7 == 0 ? 9000 + i : 100 + 37 * i));
        // The pattern depends on the place in the payload and on the frame, so shifted bytes or
        // swapped frames would not compare equal.
        for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>(k * 31 + i);
        uint8_t s1[16], s2[16];
        std::memset(s1, 'a' + i % 26, 16);
        std::memset(s2, 'A' + i % 26, 16);
        // The minute goes up after ten frames: 0 to 9 fall in 10:00, 30 to 39 in 10:03.
        ASSERT_TRUE(w.WriteFrame(Time(2003, 1, 5, 10, i / 10, i % 60), 5, s1, s2, p.data(),
                                 static_cast<uint32_t>(p.size()), true));
        payloads.push_back(std::move(p));
    }
    ASSERT_TRUE(w.Close(FinishTrailer(MakeTrailerTemplate("Rec", "", ""), 5, "Lobby", written)));

    LeafReader r;
    ASSERT_EQ(r.Open(leaf), LeafOpen::kOk);
    ASSERT_EQ(r.FrameCount(), 40u);
    EXPECT_TRUE(r.SideBlocks());
    ASSERT_TRUE(r.Trailer().present);
    EXPECT_EQ(r.Trailer().version, 3u);
    EXPECT_STREQ(r.Trailer().fields.title, "Lobby");
    EXPECT_STREQ(r.Trailer().fields.recorderName, "Rec");
    for (uint32_t i = 0; i < 40; ++i) {
        BackupIndexRecord rec{};
        uint8_t s1[16], s2[16];
        std::vector<uint8_t> p;
        // Without a limit given, kMaxPayload applies, far above the largest payload here.
        ASSERT_TRUE(r.ReadFrame(i, rec, s1, s2, p)) << i;
        EXPECT_EQ(p, payloads[i]) << i;
        EXPECT_EQ(s1[0], 'a' + i % 26);
        // The last byte of the second block borders on the payload, so a slip between the two
        // would show here.
        EXPECT_EQ(s2[15], 'A' + i % 26);
        EXPECT_EQ(rec.camera, 5);
        EXPECT_EQ(rec.second, i % 60);
    }
    auto m = r.ReadMinutes();
    ASSERT_TRUE(m);
    // One record for each of the minutes 10:00 to 10:03, whichever way the frame that opened it
    // was written.
    EXPECT_EQ(m->size(), 4u);
}

// Leaves of other forms and damaged leaves: what the reader makes of each.
TEST_F(LeafTest, TheReaderTellsTrailerFormsAndRefusesDamage) {
    // Builds a single 24-byte index record. Month and hour can be set because the checks on
    // opening are tried with them further down.
    auto index = [](uint32_t offset, uint32_t length, unsigned month = 1, unsigned hour = 10) {
        Bytes b;
        b.u32(2003).u16(month).u16(5).u16(hour).u16(0).u16(0).u16(1).u32(offset).u32(length);
        return b.b;
    };
    fs::create_directories(leaf);
    const std::vector<uint8_t> payload = {9, 8, 7, 6};
    struct Case {
        const char* what;
        std::vector<uint8_t> sav;
        bool trailer;
        uint32_t version;
        bool sideBlocks;
    };
    Bytes body343;
    // Adds up to 1 + 128 + 16 + 128 + 70 = 343 bytes.
    body343.u8(1).text("Old title", 128).zeros(16).text("Old site", 128).zeros(70);
    Bytes v3 = Bytes{}.zeros(32).raw(payload.data(), 4).raw(body343.b.data(), 343).u32(3).u32(343);
    // No side blocks before the payload, unlike version 3. The 351 bytes after the payload are
    // just enough for the reader to look for closing words.
    Bytes v2 = Bytes{}.raw(payload.data(), 4).raw(body343.b.data(), 343).u32(2).u32(343);
    Bytes old = Bytes{}.raw(payload.data(), 4).raw(body343.b.data(), 343);
    // Ends with the payload and has no trailer. The last record ends at 4 when side blocks are
    // left out, so 32 bytes remain, and the reader takes that as a sign of side blocks.
    Bytes cut = Bytes{}.zeros(32).raw(payload.data(), 4);
    // The same size as the version 3 file, but its length word reaches far beyond the bytes that
    // are there. The 383 bytes left over do not match the old trailer either, so no trailer is
    // reported.
    Bytes huge = Bytes{}.zeros(32).raw(payload.data(), 4).zeros(343).u32(3).u32(0x7fffffff);
    const Case cases[] = {
        {"version 3", v3.b, true, 3, true},          {"version 2", v2.b, true, 2, false},
        {"old trailer", old.b, true, 0, false},      {"cut short", cut.b, false, 0, true},
        {"bad length word", huge.b, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(leaf / "BackUpFile.idx", index(0, 4));
        WriteBytes(leaf / "BackUpFile.sav", c.sav);
        LeafReader r;
        ASSERT_EQ(r.Open(leaf), LeafOpen::kOk);
        EXPECT_EQ(r.Trailer().present, c.trailer);
        EXPECT_EQ(r.Trailer().version, c.version);
        EXPECT_EQ(r.SideBlocks(), c.sideBlocks);
        if (c.trailer) {
            EXPECT_STREQ(r.Trailer().fields.title, "Old title");
        }
        BackupIndexRecord rec{};
        uint8_t s1[16], s2[16];
        std::vector<uint8_t> p;
        ASSERT_TRUE(r.ReadFrame(0, rec, s1, s2, p));
        // The payload comes back the same in all cases, which it would not if side blocks were
        // wrongly assumed or missed.
        EXPECT_EQ(p, payload);
        EXPECT_FALSE(r.ReadFrame(0, rec, s1, s2, p, 3)) << "a payload above the caller's limit";
        // The index has one record, so frame 1 does not exist.
        EXPECT_FALSE(r.ReadFrame(1, rec, s1, s2, p));
    }

    // A record that points past the frame data is refused, and the index is checked on opening.
    WriteBytes(leaf / "BackUpFile.sav", v3.b);
    std::vector<uint8_t> two = index(0, 4);
    // Ends at 30 + 32 + 4 = 66, past the frame data's end at 36. As the last record it also steers
    // the search for the trailer: without side blocks it ends at 34, which leaves 353 bytes,
    // enough for the trailer to be found and the leaf to open.
    const auto past = index(30, 4);
    two.insert(two.end(), past.begin(), past.end());
    WriteBytes(leaf / "BackUpFile.idx", two);
    LeafReader r;
    ASSERT_EQ(r.Open(leaf), LeafOpen::kOk);
    BackupIndexRecord rec{};
    uint8_t s1[16], s2[16];
    std::vector<uint8_t> p;
    EXPECT_TRUE(r.ReadFrame(0, rec, s1, s2, p));
    EXPECT_FALSE(r.ReadFrame(1, rec, s1, s2, p));
    // Minute records naming frames beyond the leaf are left out.
    Bytes minutes;
    minutes.u16(2003).u16(1).u16(5).u16(10).u16(0).u16(0).u8(0).u32(1).zeros(15);
    minutes.u16(2003).u16(1).u16(5).u16(10).u16(1).u16(0).u8(0).u32(7).zeros(15);
    // Written after the leaf was opened; ReadMinutes opens the file when it is called, so it still
    // finds it.
    WriteBytes(leaf / "Minute.inx", minutes.b);
    auto m = r.ReadMinutes();
    ASSERT_TRUE(m);
    // The leaf has two frames, so the record naming frame 1 stays and the one naming frame 7 goes.
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ(uint32_t((*m)[0].frameIndex), 1u);

    // Leaves 47 bytes, one short of two records. The same reader is used from here on, so each
    // Open also has to let go of the leaf before.
    two.pop_back();
    WriteBytes(leaf / "BackUpFile.idx", two);
    EXPECT_EQ(r.Open(leaf), LeafOpen::kIndexLength);
    WriteBytes(leaf / "BackUpFile.idx", index(0, 4, 13));
    EXPECT_EQ(r.Open(leaf), LeafOpen::kIndexRecord);
    // Month 12 and hour 24 are the highest values accepted, next to the month 13 refused above.
    WriteBytes(leaf / "BackUpFile.idx", index(0, 4, 12, 24));
    EXPECT_EQ(r.Open(leaf), LeafOpen::kOk) << "hour 24 is accepted";
    WriteBytes(leaf / "BackUpFile.idx", {});
    // Zero bytes pass as a whole number of records, so the missing first record is what is
    // reported, not the length.
    EXPECT_EQ(r.Open(leaf), LeafOpen::kIndexRecord);
    fs::remove(leaf / "BackUpFile.sav");
    // A good index is put back so that opening gets as far as the missing data file.
    WriteBytes(leaf / "BackUpFile.idx", index(0, 4));
    EXPECT_EQ(r.Open(leaf), LeafOpen::kDataUnreadable);
    // The root holds the folder "T" but no index of its own, and folders below are not searched.
    EXPECT_EQ(r.Open(root.path()), LeafOpen::kNoIndex);
}

// A FIFO in place of the data file, the index or the minute file is refused; nothing waits on it.
TEST_F(LeafTest, TheReaderNeverWaitsOnAFifo) {
    fs::create_directories(leaf);
    Bytes idx;
    idx.u32(2003).u16(1).u16(5).u16(10).u16(0).u16(0).u16(1).u32(0).u32(4);
    // Exactly the 32 side bytes and 4 payload bytes the index speaks of, with no trailer, so the
    // leaf opens when its files are regular.
    const std::vector<uint8_t> sav(36, 0);
    struct Case {
        const char* fifo;
        LeafOpen open;
    } cases[] = {{"BackUpFile.sav", LeafOpen::kDataUnreadable},
                 {"BackUpFile.idx", LeafOpen::kNoIndex},  // only regular files count as an index
                 {"Minute.inx", LeafOpen::kOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        // The case before left a FIFO behind, and opening that for writing would wait for a
        // reader; it has to go before the files are written again.
        for (const char* name : {"BackUpFile.idx", "BackUpFile.sav", "Minute.inx"}) fs::remove(leaf / name);
        WriteBytes(leaf / "BackUpFile.idx", idx.b);
        WriteBytes(leaf / "BackUpFile.sav", sav);
        fs::remove(leaf / c.fifo);
        ASSERT_TRUE(oku::testing::makeFifo(leaf / c.fifo));
        LeafReader r;
        LeafOpen opened{};
        // Starts as true so that the check below fails if the call inside never ran.
        bool minutes = true;
        EXPECT_TRUE(oku::testing::returnsPromptly(leaf / c.fifo, [&] {
            opened = r.Open(leaf);
            minutes = r.ReadMinutes().has_value();
        }));
        EXPECT_EQ(opened, c.open);
        // False in all three cases for different reasons: in the first two the leaf did not open,
        // in the third the minute file itself is the FIFO.
        EXPECT_FALSE(minutes);
        // Opened by name, a FIFO index is refused too.
        if (std::string(c.fifo) == "BackUpFile.idx") {
            // The search in a folder passes over a FIFO; giving the path directly skips that
            // search, so the refusal has to come from opening the file.
            EXPECT_TRUE(oku::testing::returnsPromptly(
                leaf / c.fifo, [&] { opened = r.OpenIndex(leaf / "BackUpFile.idx"); }));
            EXPECT_EQ(opened, LeafOpen::kIndexUnreadable);
        }
    }
}

}  // namespace
