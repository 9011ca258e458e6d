// The viewer's leaf reader and frame decoding over leaves written by the backup tree's writer, and
// leaves cut or damaged by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/core/ImageInfoTrailer.h"
#include "platform/Bytes.h"
#include "platform/testing/TempRoot.h"
#include "viewer/core/LeafFrames.h"
#include "viewer/core/StillImage.h"
#include "viewer/core/tests/LeafFixture.h"

namespace fs = std::filesystem;
using namespace oku::viewer;
using namespace oku::viewer::testing;

namespace {

// A leaf of `n` MJPEG frames of 352 x 240, `perSecond` a second from 10:00:00.
std::vector<LeafFrame> MjpegFrames(int n, int perSecond, int width = 352, int height = 240) {
    std::vector<LeafFrame> frames;
    for (int i = 0; i < n; ++i) {
        LeafFrame f;
        // Integer division groups the frames by second: with 7 a second, frames 0 to 6 get
        // 10:00:00 and frames 7 and 8 get 10:00:01. After 60 seconds the minute moves on.
        f.time = Time(2024, 5, 17, 10, (i / perSecond) / 60, (i / perSecond) % 60);
        f.camera = 2;
        // The frame number is the seed and also ends the site text, so a picture or text taken
        // from the wrong record shows up in a comparison.
        f.payload = MjpegPayload(width, height, i);
        f.title = "CAM03 title";
        f.site = "site " + std::to_string(i);
        frames.push_back(std::move(f));
    }
    return frames;
}

struct LeafTest : ::testing::Test {
    // Must stay above `leaf`: members are initialised in order of declaration, and the path is
    // built from root.path(). Each test gets a fresh fixture and so its own root.
    oku::testing::TempRoot root;
    fs::path leaf = root.path() / "2024-05-17" / "Cam 3" / "10Hour" / " 0- 4Minute";
};

TEST(ViewerText, TimesReadAsTheViewerShowsThem) {
    EXPECT_EQ(FormatViewerTime(2024, 3, 5, 10, 4, 59), "Mar 05, 2024  10 : 04 : 59");
    // Second 60 is printed as it stands; only the month is treated differently when out of range.
    EXPECT_EQ(FormatViewerTime(1999, 12, 31, 23, 59, 60), "Dec 31, 1999  23 : 59 : 60");
    EXPECT_EQ(FormatViewerTime(2024, 13, 1, 24, 60, 0), "13 01, 2024  24 : 60 : 00");  // outside bytes
    const char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FieldString(field, sizeof field), "abcd");  // no NUL: never past the field
}

TEST_F(LeafTest, OpensAndShowsMjpegFramesWithTheirTexts) {
    // Nine frames at 7 a second span two seconds of one minute, hence one minute entry below and
    // 7, not 9, frames in the first second.
    const auto frames = MjpegFrames(9, 7);
    ASSERT_TRUE(WriteLeaf(leaf, frames, Trailer(2, "Trailer title", "Recorder")));
    LeafFrames view;
    const LeafSummary s = view.Open(leaf);
    ASSERT_EQ(s.status, LeafStatus::kOk);
    EXPECT_EQ(s.recordCount, 9u);
    EXPECT_EQ(s.trailerVersion, 3u);
    EXPECT_EQ(s.framesInFirstSecond, 7);  // 1000 / 7: steps of 142 ms
    EXPECT_EQ(s.texts[InfoTexts::kCamera], "3");
    EXPECT_EQ(s.texts[InfoTexts::kWrittenTime], "May 18, 2024  09 : 30 : 15");
    EXPECT_EQ(s.texts[InfoTexts::kOrganisation], "Oku Org");
    EXPECT_EQ(s.texts[InfoTexts::kOwner], "Kim");
    EXPECT_EQ(s.texts[InfoTexts::kSerial], "PID-42");
    ASSERT_TRUE(s.minutes.has_value());
    ASSERT_EQ(s.minutes->size(), 1u);
    EXPECT_EQ(s.startRecord, 0u);

    // Record 8 is the last one and falls in the second second (8 / 7 = 1), so its time differs
    // from that of the leaf's first frame.
    const ShownFrame f = view.ShowRecord(8);
    ASSERT_TRUE(f.read && f.drawn && f.textsChanged);
    EXPECT_EQ(f.frameTime, "May 17, 2024  10 : 00 : 01");
    EXPECT_EQ(f.title, "CAM03 title");  // version 3: the frame's own side blocks
    EXPECT_EQ(f.site, "site 8");
    EXPECT_EQ(f.payloadLength, frames[8].payload.size());
    // The size is asserted before the bytes are compared, because memcmp reads expected.size()
    // bytes and a smaller picture would be overrun.
    ASSERT_EQ(view.PictureWidth(), 352);
    ASSERT_EQ(view.PictureHeight(), 240);
    const auto expected = MjpegPicture(frames[8].payload, 352, 240);
    EXPECT_EQ(std::memcmp(view.Picture(), expected.data(), expected.size()), 0);

    EXPECT_FALSE(view.ShowRecord(9).read);  // beyond the leaf
}

// Every case starts from a good three-record leaf and spoils one thing, so the status can come
// only from that change. The message number is checked along with it, since that is what the user
// sees.
TEST_F(LeafTest, RefusesIndexesItCannotUse) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        LeafStatus status;
        int message;
    };
    // An index record takes 24 bytes. 24 * 3 + 5 = 77 leaves five bytes over, which is a broken
    // length; 0 divides evenly, so an empty index is refused with a different status.
    const Case cases[] = {
        {"no index", [](const fs::path& d) { fs::remove(d / "BackUpFile.idx"); }, LeafStatus::kNoIndex, 3516},
        {"index of a broken length",
         [](const fs::path& d) { fs::resize_file(d / "BackUpFile.idx", 24 * 3 + 5); }, LeafStatus::kBadLength,
         3510},
        {"empty index", [](const fs::path& d) { fs::resize_file(d / "BackUpFile.idx", 0); },
         LeafStatus::kRefused, 3515},
        {"month 13",
         [](const fs::path& d) {
             auto b = ReadBytes(d / "BackUpFile.idx");
             // Byte 4 of the first record holds its month; the file keeps its length, so only the
             // check of the values can refuse it.
             b[4] = 13;
             WriteBytes(d / "BackUpFile.idx", b);
         },
         LeafStatus::kRefused, 3515},
        {"no data file", [](const fs::path& d) { fs::remove(d / "BackUpFile.sav"); }, LeafStatus::kCannotOpen,
         3509},
    };
    for (const Case& c : cases) {
        // Each case has its own folder, so what one case spoils cannot affect the next.
        const fs::path dir = root.path() / c.name;
        ASSERT_TRUE(WriteLeaf(dir, MjpegFrames(3, 1), Trailer(0, "", "")));
        c.spoil(dir);
        LeafFrames view;
        const LeafSummary s = view.Open(dir);
        EXPECT_EQ(s.status, c.status) << c.name;
        EXPECT_EQ(LeafStatusMessage(s.status), c.message) << c.name;
        // A failed Open must leave nothing open, whichever step refused the leaf.
        EXPECT_FALSE(view.IsOpen()) << c.name;
    }

    // Hour 24 and minute 60 pass the first record's check.
    ASSERT_TRUE(WriteLeaf(leaf, MjpegFrames(2, 1), Trailer(0, "", "")));
    auto b = ReadBytes(leaf / "BackUpFile.idx");
    // Bytes 8 and 10 of the first record are its hour and minute. Both values are just past the
    // clock's range, yet the leaf must still open, unlike one with month 13.
    b[8] = 24, b[10] = 60;
    WriteBytes(leaf / "BackUpFile.idx", b);
    LeafFrames view;
    EXPECT_EQ(view.Open(leaf).status, LeafStatus::kOk);
}

// The two leaves differ in length, 2 and 5 records, so the record count alone tells which index
// was opened.
TEST_F(LeafTest, TheLastIndexOfTheFolderIsOpenedWithItsOwnDataFile) {
    const fs::path a = root.path() / "a", b = root.path() / "b";
    ASSERT_TRUE(WriteLeaf(a, MjpegFrames(2, 1), Trailer(0, "", "")));
    ASSERT_TRUE(WriteLeaf(b, MjpegFrames(5, 1), Trailer(0, "", "")));
    fs::create_directories(leaf);
    fs::copy_file(a / "BackUpFile.idx", leaf / "Alpha.idx");
    fs::copy_file(a / "BackUpFile.sav", leaf / "Alpha.sav");
    fs::copy_file(b / "BackUpFile.idx", leaf / "Zulu.idx");
    fs::copy_file(b / "BackUpFile.sav", leaf / "Zulu.sav");
    LeafFrames view;
    const LeafSummary s = view.Open(leaf);
    ASSERT_EQ(s.status, LeafStatus::kOk);
    EXPECT_EQ(s.recordCount, 5u);
    EXPECT_FALSE(s.minutes.has_value());  // no Minute.inx: navigation is off, message 4069
    // Record 4 exists only in the longer leaf, and its data lies where only Zulu.sav reaches, so
    // drawing it shows that index and data file were paired by name.
    EXPECT_TRUE(view.ShowRecord(4).drawn);
}

// Older leaves: frames without side blocks, the trailer with version 2 closing words or only its
// 343-byte part. Their title and site are the leaf's.
TEST_F(LeafTest, OlderTrailersGiveTheLeafsTexts) {
    // These frames carry titles and sites of their own, but the loop below writes only their
    // payloads. The texts shown can therefore come only from the trailer.
    const auto frames = MjpegFrames(4, 2);
    for (const bool closingWords : {true, false}) {
        const fs::path dir = root.path() / (closingWords ? "v2" : "v0");
        fs::create_directories(dir);
        std::vector<uint8_t> idx, sav;
        for (size_t i = 0; i < frames.size(); ++i) {
            // The record's offset is the data size before its payload is appended, so it has to be
            // made ahead of the insert into sav.
            BackupIndexRecord r = oku::backup::MakeIndexRecord(frames[i].time, 1, uint32_t(sav.size()),
                                                               uint32_t(frames[i].payload.size()));
            const auto* p = reinterpret_cast<const uint8_t*>(&r);
            idx.insert(idx.end(), p, p + sizeof r);
            sav.insert(sav.end(), frames[i].payload.begin(), frames[i].payload.end());
        }
        BackupSavTrailer t = Trailer(1, "Old title", "Old site");
        t.version = 2;
        const auto* tp = reinterpret_cast<const uint8_t*>(&t);
        // Cutting the trailer at 343 bytes drops the version along with the closing words, so the
        // reader reports version 0 although t.version is 2.
        sav.insert(sav.end(), tp, tp + (closingWords ? sizeof t : 343));
        WriteBytes(dir / "BackUpFile.idx", idx);
        WriteBytes(dir / "BackUpFile.sav", sav);

        LeafFrames view;
        const LeafSummary s = view.Open(dir);
        ASSERT_EQ(s.status, LeafStatus::kOk);
        EXPECT_EQ(s.trailerVersion, closingWords ? 2u : 0u);
        EXPECT_EQ(s.texts[InfoTexts::kTitle], "Old title");
        EXPECT_EQ(s.texts[InfoTexts::kSite], "Old site");
        const ShownFrame f = view.ShowRecord(3);
        ASSERT_TRUE(f.drawn) << closingWords;
        EXPECT_EQ(f.title, "Old title");
        EXPECT_EQ(f.site, "Old site");
        const auto expected = MjpegPicture(frames[3].payload, 352, 240);
        // A correct picture shows that the payload was read right at the record's offset, with no
        // side blocks skipped in these versions.
        EXPECT_EQ(std::memcmp(view.Picture(), expected.data(), expected.size()), 0);
    }

    // Version 3 with both side blocks empty falls back on the trailer's texts.
    auto blank = MjpegFrames(1, 1);
    // Empty strings leave both 16-byte side blocks all zero, which the reader takes as having no
    // text of their own.
    blank[0].title.clear();
    blank[0].site.clear();
    ASSERT_TRUE(WriteLeaf(leaf, blank, Trailer(0, "Leaf title", "Leaf site")));
    LeafFrames view;
    ASSERT_EQ(view.Open(leaf).status, LeafStatus::kOk);
    const ShownFrame f = view.ShowRecord(0);
    EXPECT_EQ(f.title, "Leaf title");
    EXPECT_EQ(f.site, "Leaf site");
}

TEST_F(LeafTest, FramesAbove704By576AreNotDrawn) {
    std::vector<LeafFrame> frames = MjpegFrames(1, 1, 704, 576);
    // Two pixels too wide, while the first frame is exactly at the limit, so the pair pins down
    // the boundary.
    frames.push_back(MjpegFrames(1, 1, 706, 576)[0]);
    ASSERT_TRUE(WriteLeaf(leaf, frames, Trailer(0, "", "")));
    LeafFrames view;
    ASSERT_EQ(view.Open(leaf).status, LeafStatus::kOk);
    EXPECT_TRUE(view.ShowRecord(0).drawn);
    const ShownFrame wide = view.ShowRecord(1);
    // Reading and drawing are reported apart: the record's bytes were fetched, but neither the
    // picture nor the texts on show were replaced.
    EXPECT_TRUE(wide.read);
    EXPECT_FALSE(wide.drawn);
    EXPECT_FALSE(wide.textsChanged);
    EXPECT_EQ(view.PictureWidth(), 704);  // the picture on show stays
}

// Wavelet inter frames decode only on their key frame and every frame between: a jump is rebuilt from
// the key frame before it, and every picture equals the stream decoded in order.
TEST_F(LeafTest, WaveletFramesShowTheirOwnPictureInAnyOrder) {
    // Key frames fall on records 0, 5 and 10; the other ten depend on the frames before them.
    WaveletStream stream(5);
    std::vector<LeafFrame> frames;
    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < 13; ++i) {
        LeafFrame f;
        f.time = Time(2024, 5, 17, 10, 0, i / 4);
        f.payload = stream.Next(176, 120, i);
        // The lead-in frames are still records of the leaf and can be shown by number, but the
        // start record is 2, the first counted one.
        f.counted = i >= 2;  // two lead-in frames
        payloads.push_back(f.payload);
        frames.push_back(std::move(f));
    }
    ASSERT_TRUE(WriteLeaf(leaf, frames, Trailer(0, "", "")));
    // The reference comes from a separate decoder fed strictly in order, so it does not depend on
    // how the viewer seeks.
    const auto expected = WaveletPictures(payloads);
    LeafFrames view;
    const LeafSummary s = view.Open(leaf);
    ASSERT_EQ(s.status, LeafStatus::kOk);
    EXPECT_EQ(s.startRecord, 2u);
    // Second 0 holds records 0 to 3. Counting from the start record would give only 2, so the
    // lead-in frames are part of the expected 4.
    EXPECT_EQ(s.framesInFirstSecond, 4);
    // The order mixes the kinds of move. 7 is a cold jump that needs 5 and 6 first; 8 and 9 just
    // follow on; 12 crosses the key frame at 10; 11 and 10 step back; 3 and 2 go back to key frame
    // 0; 6 jumps ahead and needs 5; 0 is a key frame and 1 follows it.
    for (uint32_t n : {7u, 8u, 9u, 12u, 11u, 10u, 3u, 2u, 6u, 0u, 1u}) {
        const ShownFrame f = view.ShowRecord(n);
        ASSERT_TRUE(f.drawn) << n;
        ASSERT_EQ(view.PictureWidth(), 176);
        EXPECT_EQ(std::memcmp(view.Picture(), expected[n].data(), expected[n].size()), 0) << n;
    }
    // IsWavelet and IsKeyFrame tell of the frame last shown, so a key frame has to be shown before
    // they are asked.
    EXPECT_TRUE(view.ShowRecord(5).drawn);
    EXPECT_TRUE(view.IsWavelet());
    EXPECT_TRUE(view.IsKeyFrame());

    // Without a key frame before it an inter frame is not decoded at all.
    auto idx = ReadBytes(leaf / "BackUpFile.idx");
    auto sav = ReadBytes(leaf / "BackUpFile.sav");
    // Bytes 16 to 19 of an index record hold the data offset, little-endian. It points at the
    // frame's two 16-byte side blocks, so adding 32 reaches the payload.
    const uint32_t at0 = oku::bytes::loadLe32(idx.data() + 16);
    sav[at0 + 32 + 3] = 0xA1;  // record 0 no longer a key frame
    WriteBytes(leaf / "BackUpFile.sav", sav);
    // A new reader is needed: the earlier one may still hold decoded planes that would hide the
    // loss of the key frame.
    LeafFrames broken;
    ASSERT_EQ(broken.Open(leaf).status, LeafStatus::kOk);
    // The search back from record 3 ends at record 0 without finding a key frame. Records 5 and 6
    // do not depend on that stretch and must still draw.
    EXPECT_FALSE(broken.ShowRecord(3).drawn);
    EXPECT_TRUE(broken.ShowRecord(5).drawn);  // the next key frame
    EXPECT_TRUE(broken.ShowRecord(6).drawn);
}

TEST_F(LeafTest, AFieldPictureIsSavedLineDoubledWithTheImageTrailer) {
    // Two pictures of at most 300 rows are doubled in height when saved, 240 to 480 and 300 to
    // 600; the one of 480 rows keeps its size.
    std::vector<LeafFrame> frames = MjpegFrames(1, 1, 640, 240);
    frames.push_back(MjpegFrames(1, 1, 704, 300)[0]);
    frames.push_back(MjpegFrames(1, 1, 640, 480)[0]);
    ASSERT_TRUE(WriteLeaf(leaf, frames, Trailer(2, "Trailer title", "")));
    LeafFrames view;
    ASSERT_EQ(view.Open(leaf).status, LeafStatus::kOk);

    int w = 0, h = 0;
    // Record 0 comes last on purpose: the row checks and the saves below use the picture left by
    // the final pass. It also follows larger pictures, so stale rows in the save buffer would
    // show.
    for (auto [n, ew, eh] : {std::tuple{1u, 704, 600}, {2u, 640, 480}, {0u, 640, 480}}) {
        ASSERT_TRUE(view.ShowRecord(n).drawn);
        ASSERT_TRUE(view.PrepareForSaving(w, h));
        EXPECT_EQ(w, ew) << n;
        EXPECT_EQ(h, eh) << n;
    }
    // Record 0 (640 x 240): row i goes to 2i, the rows between are means, the last repeats the one above.
    const uint8_t* field = view.Picture();
    const uint8_t* saved = view.SavePicture();
    const size_t row = 640 * 3;
    // Field row 5 becomes saved row 10 unchanged.
    EXPECT_EQ(std::memcmp(saved + 2 * 5 * row, field + 5 * row, row), 0);
    // Saved row 11 lies between field rows 5 and 6. The mean is rounded down: 30 and 33 give 31.
    EXPECT_EQ(saved[11 * row + 7], (field[5 * row + 7] + field[6 * row + 7]) >> 1);
    // Saved row 478 comes from field row 239, the last one. No row 240 exists to average with, so
    // row 479 is a copy.
    EXPECT_EQ(std::memcmp(saved + 479 * row, saved + 478 * row, row), 0);

    const SYSTEMTIME saveTime = Time(2024, 6, 1, 12, 0, 0);
    const fs::path bmp = root.path() / "frame.bmp";
    ASSERT_EQ(view.SaveFrame(bmp, saveTime).status, SaveStatus::kSaved);
    // A 24-bit BMP has 54 header bytes and 640 * 480 * 3 = 921600 picture bytes, 921654 together;
    // the image trailer adds 369 after them.
    EXPECT_EQ(fs::file_size(bmp), 921654u + 369u);
    const auto trailer = oku::image::ReadTrailer(bmp);
    ASSERT_TRUE(trailer.has_value());
    // The file keeps the zero-based camera number; the text read back below shows it as "3".
    EXPECT_EQ(trailer->camera, 2);
    // Title and recorder come from the frame's own side blocks, not from the leaf's "Trailer
    // title"; organisation and serial come from the leaf's trailer.
    EXPECT_STREQ(trailer->title, "CAM03 title");
    EXPECT_STREQ(trailer->recorder, "site 0");
    EXPECT_STREQ(trailer->organisation, "Oku Org");
    EXPECT_STREQ(trailer->serial, "PID-42");
    const SYSTEMTIME frameTime = trailer->frameTime, savedAt = trailer->saveTime;  // out of the packed record
    EXPECT_EQ(frameTime.wHour, 10);
    EXPECT_EQ(savedAt.wMonth, 6);

    // The saved picture opens again as a still image, with its eight texts.
    StillImage still;
    ASSERT_EQ(OpenStillImage(bmp, still), StillStatus::kOpened);
    EXPECT_EQ(still.picture.width, 640);
    EXPECT_EQ(still.picture.height, 480);
    EXPECT_TRUE(still.hasTrailer);
    EXPECT_EQ(still.texts[InfoTexts::kFrameTime], "May 17, 2024  10 : 00 : 00");
    EXPECT_EQ(still.texts[InfoTexts::kWrittenTime], "Jun 01, 2024  12 : 00 : 00");
    EXPECT_EQ(still.texts[InfoTexts::kCamera], "3");
    // Its rows are the saved ones, top-down.
    EXPECT_EQ(std::memcmp(still.picture.bgr.data(), saved + 479 * row, row), 0);

    const fs::path jpg = root.path() / "frame.JPG";
    // An upper-case extension is accepted. Only the texts are compared after this save, since JPEG
    // does not give back the exact pixels.
    ASSERT_EQ(view.SaveFrame(jpg, saveTime).status, SaveStatus::kSaved);
    ASSERT_EQ(OpenStillImage(jpg, still), StillStatus::kOpened);
    EXPECT_EQ(still.kind, 1);
    EXPECT_EQ(still.texts[InfoTexts::kTitle], "CAM03 title");

    // The extension is refused before anything is created, so no empty file stays behind.
    EXPECT_EQ(view.SaveFrame(root.path() / "frame.jpeg", saveTime).status, SaveStatus::kBadExtension);
    EXPECT_FALSE(fs::exists(root.path() / "frame.jpeg"));
    // The parent folder does not exist, so creating the file fails, and the outcome must carry a
    // text that can be shown to the user.
    const SaveOutcome failed = view.SaveFrame(root.path() / "missing" / "frame.bmp", saveTime);
    EXPECT_EQ(failed.status, SaveStatus::kFileError);
    EXPECT_FALSE(failed.error.empty());
}

TEST_F(LeafTest, RecordsPointingOutsideTheDataAreNotRead) {
    ASSERT_TRUE(WriteLeaf(leaf, MjpegFrames(3, 1), Trailer(0, "", "")));
    auto idx = ReadBytes(leaf / "BackUpFile.idx");
    // Records are 24 bytes long, so 24 + 16 is the offset field of record 1 and 48 + 20 the length
    // field of record 2. The offset is so near 2^32 that adding a length of 256 or more wraps in
    // 32 bits to a small number, which a narrow bounds check would accept.
    oku::bytes::storeLe32(idx.data() + 24 + 16, 0xFFFFFF00u);            // record 1: offset far past the end
    oku::bytes::storeLe32(idx.data() + 48 + 20, kFrameBufferBytes + 1);  // record 2: larger than the buffer
    WriteBytes(leaf / "BackUpFile.idx", idx);
    LeafFrames view;
    // Bad offsets and lengths in later records do not stop the leaf from opening; they are found
    // when the record is asked for, so the good records stay usable.
    ASSERT_EQ(view.Open(leaf).status, LeafStatus::kOk);
    EXPECT_TRUE(view.ShowRecord(0).drawn);
    EXPECT_FALSE(view.ShowRecord(1).read);
    EXPECT_FALSE(view.ShowRecord(2).read);
    // After two failed reads, the picture of record 0 is still the one on show.
    EXPECT_EQ(view.PictureWidth(), 352);
}

}  // namespace
