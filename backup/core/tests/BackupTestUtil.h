// Stores recorded through the store writer, backed up, and the backup tree read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/core/FolderBackup.h"
#include "libs/backuptree/BackupTreeNames.h"
#include "libs/backuptree/LeafReader.h"
#include "libs/store/tests/SearchTestUtil.h"

namespace backuptest {

namespace fs = std::filesystem;
using namespace oku::backup;

// A frame as a leaf holds it.
struct LeafFrame {
    BackupIndexRecord record{};
    uint8_t side1[16] = {};
    uint8_t side2[16] = {};
    std::vector<uint8_t> payload;
};

// Holds copies of what LeafReader returned, so it stays usable after the reader has closed. A
// frame's place in `frames` is its number in the leaf, which the comparisons below rely on.
struct Leaf {
    fs::path folder;
    std::vector<LeafFrame> frames;
    std::vector<MinuteIndexRecord> minutes;
    LeafTrailer trailer;
};

// The whole leaf, every frame checked readable.
inline Leaf ReadLeaf(const fs::path& folder) {
    Leaf leaf;
    leaf.folder = folder;
    LeafReader r;
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a Leaf cannot do. The next line leaves by hand, so a leaf that fails to open comes
    // back empty and the caller's frame count check fails too.
    EXPECT_EQ(r.Open(folder), LeafOpen::kOk) << folder;
    if (!r.IsOpen()) return leaf;
    for (uint32_t n = 0; n < r.FrameCount(); ++n) {
        LeafFrame f;
        EXPECT_TRUE(r.ReadFrame(n, f.record, f.side1, f.side2, f.payload)) << folder << " frame " << n;
        leaf.frames.push_back(std::move(f));
    }
    // When the reader gives no minute records the list stays empty, and no failure is raised here.
    if (auto m = r.ReadMinutes()) leaf.minutes = *m;
    leaf.trailer = r.Trailer();
    return leaf;
}

// Leaves below a target by their path relative to it ("2003-01-05/Cam 1/10Hour/ 0- 4Minute").
inline std::map<std::string, fs::path> Leaves(const fs::path& target) {
    std::map<std::string, fs::path> out;
    std::error_code ec;
    // With `ec` passed in, a missing target yields an empty map instead of an exception, and an
    // error during the walk ends it with what was found so far. The directories holding
    // BackUpFile.idx count as leaves. Keys use forward slashes, so tests can spell them as
    // literals.
    for (fs::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory() && fs::exists(it->path() / "BackUpFile.idx"))
            out[fs::relative(it->path(), target).generic_string()] = it->path();
    return out;
}

// The leaf frame is the shot: record, side blocks and payload.
inline void ExpectFrame(const LeafFrame& f, const storetest::Shot& s) {
    EXPECT_EQ(f.record.camera, s.camera);
    EXPECT_EQ(f.record.year, s.time.wYear);
    EXPECT_EQ(f.record.month, s.time.wMonth);
    EXPECT_EQ(f.record.day, s.time.wDay);
    EXPECT_EQ(f.record.hour, s.time.wHour);
    EXPECT_EQ(f.record.minute, s.time.wMinute);
    EXPECT_EQ(f.record.second, s.time.wSecond);
    // The length in the index record and the bytes read back are checked apart, so a wrong record
    // shows even when the payload is right.
    EXPECT_EQ(f.record.length, s.payload.size());
    EXPECT_EQ(std::memcmp(f.side1, s.side1, 16), 0);
    EXPECT_EQ(std::memcmp(f.side2, s.side2, 16), 0);
    EXPECT_EQ(f.payload, s.payload);
}

// Records what the run tells its window.
class Owner : public BackupRunOwner {
public:
    void OnBackupProgress(const BackupProgress& p) override {
        progress.push_back(p);
        // Counts the report just added: with stopAfter 3 the third report asks for the stop, and
        // later ones do not ask again. Zero means no stop. `backup` must be set before a run that
        // uses this; BackupTest::Open does it.
        if (stopAfter && progress.size() == stopAfter) backup->RequestStop();
    }
    void OnBackupFileError(const std::string& text) override { errors.push_back(text); }
    bool ConfirmSuffixedFolder(const fs::path& leaf) override {
        asked.push_back(leaf);
        // The empty case needs its own test, because find("") matches at position 0 in every path
        // and would refuse all leaves.
        return refuse.empty() || leaf.string().find(refuse) == std::string::npos;
    }

    std::vector<BackupProgress> progress;
    std::vector<std::string> errors;
    std::vector<fs::path> asked;
    std::string refuse;  // a camera folder ("Cam 2") whose suffixed leaf is refused
    size_t stopAfter = 0;
    FolderBackup* backup = nullptr;
};

// A frame of the store with its bytes.
struct StoreFrame {
    tagFrameInfo info;
    // `side` holds both side blocks end to end, 32 bytes: the first block at 0 to 15, the second
    // at 16 to 31. ExpectSame compares them by these offsets.
    std::vector<uint8_t> side, payload;
};

// Every frame of the store from `from` to `to`, in order, with its bytes, read through the store
// reader (`drive` -1: every drive).
inline std::vector<StoreFrame> StoreFrames(int drive, const SYSTEMTIME& from, const SYSTEMTIME& to) {
    CSearch reader;
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat", drive, 0,
                       0);
    EXPECT_EQ(reader.LoadOkuInformation(), SEARCH_OK);
    const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // One buffer for each of 16 camera numbers. NextFrameData gets the whole array, and its frame
    // is then picked up from the element numbered info.nCamera.
    auto frames = std::make_unique<CFrameData[]>(16);
    std::vector<StoreFrame> out;
    tagFrameInfo info{};
    // The first frame goes into element 0 whatever its camera, so the loop starts there and turns
    // to info.nCamera for the later ones. Success is 1 here but SEARCH_OK from NextFrameData.
    bool more = reader.FindFrameData(&from, &to, &info, &frames[0]) == 1;
    for (CFrameData* f = &frames[0]; more; f = &frames[info.nCamera]) {
        // The bytes are copied before the next call, which is given the same buffers again.
        StoreFrame s{info, {}, {}};
        s.side.assign(f->m_SideBlock1, f->m_SideBlock1 + 16);
        s.side.insert(s.side.end(), f->m_SideBlock2, f->m_SideBlock2 + 16);
        s.payload.assign(f->m_pData, f->m_pData + info.nLength);
        out.push_back(std::move(s));
        // Any result but SEARCH_OK ends the list, an error as well as the end of the range. A
        // caller that must have all frames should therefore check the count.
        more = reader.NextFrameData(1, all, oku::fromSystemTime(to), &info, frames.get(), 0) == SEARCH_OK;
    }
    return out;
}

// The leaf frame is the store's: camera, time, side blocks and payload.
inline void ExpectSame(const LeafFrame& leaf, const StoreFrame& store) {
    EXPECT_EQ(leaf.record.camera, store.info.nCamera);
    EXPECT_EQ(leaf.record.day, store.info.time.wDay);
    EXPECT_EQ(leaf.record.hour, store.info.time.wHour);
    EXPECT_EQ(leaf.record.minute, store.info.time.wMinute);
    EXPECT_EQ(leaf.record.second, store.info.time.wSecond);
    EXPECT_EQ(leaf.record.length, store.payload.size());
    EXPECT_EQ(std::memcmp(leaf.side1, store.side.data(), 16), 0);
    EXPECT_EQ(std::memcmp(leaf.side2, store.side.data() + 16, 16), 0);
    EXPECT_EQ(leaf.payload, store.payload);
}

// Every leaf below `target` holds exactly the frames `bySlot` gives its slot (the leaf's path below
// `target`), in order, and its trailer; every slot there has its leaf.
inline void ExpectLeavesHold(const fs::path& target,
                             const std::map<std::string, std::vector<const StoreFrame*>>& bySlot) {
    // Equal sizes, together with each leaf's name being found in `bySlot`, prove that the two sets
    // of names are the same, so no second loop over the slots is needed. The frames are borrowed
    // pointers: the vector they point into must outlive this call and must not grow meanwhile.
    const auto leaves = Leaves(target);
    ASSERT_EQ(leaves.size(), bySlot.size());
    for (const auto& [name, path] : leaves) {
        SCOPED_TRACE(name);
        const auto slot = bySlot.find(name);
        ASSERT_NE(slot, bySlot.end());
        const Leaf leaf = ReadLeaf(path);
        const auto& want = slot->second;
        // Must be an ASSERT, as the loop below indexes both lists by the same `i`.
        ASSERT_EQ(leaf.frames.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ExpectSame(leaf.frames[i], *want[i]);
        EXPECT_TRUE(leaf.trailer.present);
    }
}

// Fixture for runs against a recorded store. A test records through `rec`, calls Open, builds a
// request with one of the helpers and passes it to Run; what the run reported is then in `owner`,
// and the leaves are below `target`.
class BackupTest : public ::testing::Test {
protected:
    // Loads the store information, so the store has to exist by now. FolderBackup is given the
    // reader by reference and the owner by pointer, and the owner is pointed back at the backup so
    // that stopAfter can work. If loading fails, `backup` is not created.
    void Open() {
        reader = std::make_unique<CSearch>();
        reader->SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat", -1, 0,
                            0);
        ASSERT_EQ(reader->LoadOkuInformation(), SEARCH_OK);
        backup = std::make_unique<FolderBackup>(*reader, &owner);
        owner.backup = backup.get();
    }
    BackupRequest Request() const {
        BackupRequest r;
        r.target = target;
        r.trailer = MakeTrailerTemplate("", "Org", "Owner");
        return r;
    }
    BackupRequest DayRequest(const SYSTEMTIME& day, const DaySelectionMap& map) const {
        BackupRequest r = Request();
        r.days.push_back(DaySelection{day, map});
        return r;
    }
    // Cameras are counted from 0 here and in AllOf, where the numbers index arrays directly:
    // camera 0 is the one whose folder is "Cam 1".
    BackupRequest RangeRequest(const SYSTEMTIME& start, const SYSTEMTIME& end,
                               std::initializer_list<int> cameras) const {
        BackupRequest r = Request();
        r.mode = SelectionMode::kTime;
        r.start = start;
        r.end = end;
        for (int c : cameras) r.cameras[c] = 1;
        return r;
    }
    static DaySelectionMap AllOf(std::initializer_list<int> cameras) {
        uint8_t mask[kBackupCameras] = {};
        for (int c : cameras) mask[c] = 1;
        DaySelectionMap m;
        m.SelectAll(mask);
        return m;
    }
    // Needs Open first. The owner's lists are not cleared between runs, so a second run in one
    // test appends to them, and stopAfter counts the reports of both.
    int Run(BackupRequest r) {
        backup->SetRequest(std::move(r));
        return backup->RunBackup();
    }
    // The shots of a camera whose time passes `keep`.
    template <class Keep>
    std::vector<const storetest::Shot*> Shots(int camera, Keep keep) const {
        // Hands on the pointers that rec.Of returns, not copies of the shots.
        std::vector<const storetest::Shot*> out;
        for (const auto* s : rec.Of(camera))
            if (keep(s->time)) out.push_back(s);
        return out;
    }

    oku::testing::TempRoot root;
    storetest::Recording rec;
    std::unique_ptr<CSearch> reader;
    std::unique_ptr<FolderBackup> backup;
    Owner owner;
    // Must stay declared after `root`: members are initialized in order of declaration, and this
    // one reads root's path.
    fs::path target = root.path() / "target";
};

// MPEG-4 start codes are 00 00 01 and one more byte. B0 opens a visual object sequence, while the
// B6 in Mpeg4Delta opens a single coded picture.
inline std::vector<uint8_t> Mpeg4Key(int length, uint32_t seed) {
    return storetest::Filler({0, 0, 1, 0xB0}, length, seed);
}
inline std::vector<uint8_t> Mpeg4Delta(int length, uint32_t seed) {
    return storetest::Filler({0, 0, 1, 0xB6}, length, seed);
}

}  // namespace backuptest
