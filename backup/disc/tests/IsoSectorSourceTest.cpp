#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

#include "backup/disc/IsoImageFile.h"
#include "backup/disc/IsoLayout.h"
#include "backup/disc/IsoSectorSource.h"
#include "backup/disc/IsoSession.h"
#include "backup/disc/tests/IsoTestSupport.h"
#include "platform/testing/TempRoot.h"

using namespace oku::disc;
using namespace oku::disc::testing;
namespace fs = std::filesystem;

namespace {

using Feed = CallbackFeed;

struct Fixture {
    oku::testing::TempRoot root;
    IsoSession s;
    Feed feed;
    IsoFileEntry *a, *b, *c, *d;

    IsoFileEntry* callbackFile(std::u16string name, size_t size, uint32_t seed) {
        FindData f;
        f.name = std::move(name);
        f.size = size;
        IsoFileEntry* e = IsoAddCallbackFile(s, u"\\", f, &Feed::read, &feed);
        feed.data[e] = pattern(size, seed);
        return e;
    }
    IsoFileEntry* diskFile(const char* name, size_t size, uint32_t seed) {
        auto p = root.path() / name;
        writeFile(p, pattern(size, seed));
        return IsoAddDiskFile(s, u"\\", p);
    }

    Fixture() {
        a = callbackFile(u"a.sav", 100000, 1);  // 49 sectors: a full chunk, then 17 sectors
        b = diskFile("b.exe", 3000, 2);         // 2 sectors
        c = callbackFile(u"c.sav", 70000, 3);   // 35 sectors from file sector 51: 13, then 22
        d = diskFile("d.dll", 4096, 4);         // exactly 2 sectors
        EXPECT_EQ(IsoBuildImage(s), 1);
        EXPECT_EQ(IsoWriteMetadata(s), 1);
    }

    std::string expectedFileArea() {
        std::string out;
        for (IsoFileEntry* e : {a, b, c, d}) {
            std::string bytes = e->callback ? feed.data[e] : readFile(e->diskPath);
            bytes.resize((bytes.size() + 2047) / 2048 * 2048, '\0');
            out += bytes;
        }
        return out;
    }
};

std::string readAll(IsoSectorSource& src, uint32_t step) {
    std::string out(src.totalSectors() * 2048, '\0');
    for (uint64_t at = 0; at < src.totalSectors();) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(step, src.totalSectors() - at));
        EXPECT_TRUE(src.read(at, n, reinterpret_cast<uint8_t*>(out.data()) + at * 2048)) << src.errorText();
        at += n;
    }
    return out;
}

TEST(IsoSectorSource, ProducesTheImageWithCallbackPiecesInsideChunks) {
    for (uint32_t step : {238u, 7u, 1u}) {
        SCOPED_TRACE(step);
        Fixture fx;
        IsoSectorSource src(fx.s);
        ASSERT_EQ(src.totalSectors(), 150u + 49 + 2 + 35 + 2);
        std::string image = readAll(src, step);
        EXPECT_EQ(src.error(), ISO_ERROR_NONE);
        EXPECT_EQ(image.substr(0, 150 * 2048), std::string(fx.s.metadata.begin(), fx.s.metadata.end()));
        EXPECT_TRUE(image.substr(150 * 2048) == fx.expectedFileArea());

        // Each piece lies inside one 64 KiB chunk of the file data, at its offset in that chunk.
        uint64_t fileOffset[2] = {0, 51 * 2048};
        for (auto& [e, offset, count] : fx.feed.calls) {
            uint64_t& at = fileOffset[e == fx.c];
            EXPECT_EQ(offset, at % 65536);
            EXPECT_EQ(count % 2048, 0u);
            EXPECT_LE(offset + count, 65536u);
            at += count;
        }
        EXPECT_EQ(fileOffset[0], 49u * 2048);
        EXPECT_EQ(fileOffset[1], (51u + 35) * 2048);
        if (step == 238) {
            using Call = std::tuple<const IsoFileEntry*, uint32_t, uint32_t>;
            const std::vector<Call> calls = {
                {fx.a, 0, 65536}, {fx.a, 0, 17 * 2048}, {fx.c, 19 * 2048, 13 * 2048}, {fx.c, 0, 22 * 2048}};
            EXPECT_EQ(fx.feed.calls, calls);
        }
    }
}

TEST(IsoSectorSource, FailuresAreReportedNotPadded) {
    {
        Fixture fx;
        fs::remove(fx.b->diskPath);
        IsoSectorSource src(fx.s);
        std::vector<uint8_t> buf(238 * 2048);
        EXPECT_TRUE(src.read(0, 150 + 49, buf.data()));
        EXPECT_FALSE(src.read(199, 1, buf.data()));
        EXPECT_EQ(src.error(), ISO_ERROR_DISK_FILE);
        EXPECT_NE(src.errorText().find("b.exe"), std::string::npos);
    }
    {
        Fixture fx;
        fx.feed.refuse = true;
        IsoSectorSource src(fx.s);
        std::vector<uint8_t> buf(2048);
        EXPECT_FALSE(src.read(150, 1, buf.data()));
        EXPECT_EQ(src.error(), ISO_ERROR_ABORTED);
        EXPECT_FALSE(src.read(238, 1, buf.data()));  // past the end
        EXPECT_EQ(src.error(), ISO_ERROR_NOT_BUILT);
    }
    {
        // A disk file that shrank after it was added: the layout stands, zeros fill its place.
        Fixture fx;
        writeFile(fx.d->diskPath, "short");
        IsoSectorSource src(fx.s);
        std::vector<uint8_t> buf(2 * 2048, 0xEE);
        ASSERT_TRUE(src.read(236, 2, buf.data()));
        EXPECT_EQ(std::memcmp(buf.data(), "short", 5), 0);
        EXPECT_TRUE(std::all_of(buf.begin() + 5, buf.end(), [](uint8_t v) { return v == 0; }));
    }
    {
        // A tree changed after its build, or metadata never made, is not read.
        Fixture fx;
        FindData f;
        f.name = u"late.bin";
        f.size = 1;
        IsoAddCallbackFile(fx.s, u"\\", f, &Feed::read, &fx.feed);
        IsoSectorSource src(fx.s);
        std::vector<uint8_t> buf(2048);
        EXPECT_FALSE(src.read(0, 1, buf.data()));
        EXPECT_EQ(src.error(), ISO_ERROR_NOT_BUILT);
        IsoSession fresh;
        IsoBuildImage(fresh);
        IsoSectorSource none(fresh);
        EXPECT_FALSE(none.read(0, 1, buf.data()));
    }
}

TEST(IsoSectorSource, ImageFileKeepsWhatLiesBeforeTheSession) {
    Fixture fx;
    auto out = fx.root.path() / "disc.iso";
    writeFile(out, std::string(600 * 2048, 'E'));
    std::string error;
    ASSERT_TRUE(writeImageFile(fx.s, 200, out, &error)) << error;
    std::string image = readFile(out);
    ASSERT_EQ(image.size(), (200u + 238) * 2048);
    EXPECT_EQ(image.substr(0, 200 * 2048), std::string(200 * 2048, 'E'));
    // The addresses in it are those of a session at sector 200.
    const uint8_t* pvd = reinterpret_cast<const uint8_t*>(image.data()) + (200 + 16) * 2048;
    EXPECT_EQ(loadLe32(pvd + 140), 200u + 19);
    EXPECT_EQ(loadLe32(pvd + 156 + 2), 200u + fx.s.layout.isoDirStart);
    EXPECT_TRUE(image.substr((200 + 150) * 2048) == fx.expectedFileArea());

    EXPECT_FALSE(writeImageFile(fx.s, 0, fx.root.path() / "no" / "such" / "dir.iso", &error));
    EXPECT_NE(error.find("dir.iso"), std::string::npos);
}

}  // namespace

namespace {

// The image file, whose disk files are copied by the kernel and the rest through memory, holds the
// same bytes as the source reads: also for a large file, one that shrank and one that grew after it was
// added; a disk file gone fails the write with its name.
TEST(IsoSectorSource, ImageFileHoldsWhatTheSourceReads) {
    Fixture fx;
    IsoFileEntry* big = fx.diskFile("big.dat", 700000, 5);  // beyond one batch, ends mid-sector
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(IsoBuildImage(fx.s), 1);
    ASSERT_EQ(IsoWriteMetadata(fx.s), 1);
    writeFile(fx.d->diskPath, "short");
    writeFile(fx.b->diskPath, pattern(3000, 2) + "grown");
    // Metadata, then each file as it was added (callback files as their feed has them), padded.
    std::string want(fx.s.metadata.begin(), fx.s.metadata.end());
    for (std::string bytes : {fx.feed.data[fx.a], pattern(3000, 2), fx.feed.data[fx.c], std::string("short"),
                              pattern(700000, 5)}) {
        const size_t padded = bytes.size() == 5 ? 4096 : (bytes.size() + 2047) / 2048 * 2048;
        bytes.resize(padded, '\0');
        want += bytes;
    }
    const auto out = fx.root.path() / "disc.iso";
    std::string error;
    ASSERT_TRUE(writeImageFile(fx.s, 0, out, &error)) << error;
    const std::string got = readFile(out);
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "differs from sector " << (diff.first - got.begin()) / 2048;

    fs::remove(big->diskPath);
    EXPECT_FALSE(writeImageFile(fx.s, 0, out, &error));
    EXPECT_NE(error.find("big.dat"), std::string::npos) << error;
    EXPECT_TRUE(readFile(out) == want);  // the older image stays
}

// Disk files in several folders, with the same names in each, in an order that goes back and forth
// between the folders: each file's own bytes, and a file whose folder went away is named in the error.
TEST(IsoSectorSource, ImageFileTakesEachFileFromItsOwnFolder) {
    oku::testing::TempRoot root;
    IsoSession s;
    std::string want;
    const struct {
        const char* folder;
        const char* name;
        size_t size;
    } files[] = {{"one", "x.idx", 160}, {"two", "x.idx", 3600}, {"one", "y.sav", 60351}, {"two", "y.sav", 1},
                 {"three", "x.idx", 2048}};
    uint32_t seed = 10;
    for (const auto& f : files) {
        fs::create_directories(root.path() / f.folder);
        std::u16string folder(f.folder, f.folder + std::strlen(f.folder));
        if (!IsoFindDirectory(s, u"\\" + folder)) {
            ASSERT_NE(IsoAddDirectory(s, u"\\", folder), nullptr);
        }
        const auto path = root.path() / f.folder / f.name;
        writeFile(path, pattern(f.size, seed++));
        ASSERT_NE(IsoAddDiskFile(s, u"\\" + folder, path), nullptr) << path;
    }
    ASSERT_EQ(IsoBuildImage(s), 1);
    ASSERT_EQ(IsoWriteMetadata(s), 1);
    want.assign(s.metadata.begin(), s.metadata.end());
    for (const auto& e : s.files) {
        if (e->isFolder()) continue;
        std::string bytes = readFile(e->diskPath);
        bytes.resize((bytes.size() + 2047) / 2048 * 2048, '\0');
        want += bytes;
    }
    const auto out = root.path() / "disc.iso";
    std::string error;
    ASSERT_TRUE(writeImageFile(s, 0, out, &error)) << error;
    EXPECT_TRUE(readFile(out) == want);

    fs::remove_all(root.path() / "two");
    EXPECT_FALSE(writeImageFile(s, 0, out, &error));
    EXPECT_NE(error.find((fs::path("two") / "x.idx").string()), std::string::npos) << error;
    EXPECT_TRUE(readFile(out) == want);
}

}  // namespace

namespace {

// Disk files enough for several runs, copied side by side by several threads, large ones in pieces:
// each lands at its own place (a large one that shrank leaves zeros in all its pieces), and a file
// gone from a late run fails the whole write with its name while the older image stays.
TEST(IsoSectorSource, ImageFileCopiedInSeveralRunsHoldsEachFileInPlace) {
    oku::testing::TempRoot root;
    IsoSession s;
    std::vector<IsoFileEntry*> added;
    for (uint32_t i = 0; i < 24; ++i) {
        // Mostly small files, with a large one now and then that is a run of its own.
        const size_t size = i % 9 == 4 ? (5u << 20) + 3 : 150000 + i * 1111;
        const auto path = root.path() / ("f" + std::to_string(i) + ".dat");
        writeFile(path, pattern(size, 100 + i));
        added.push_back(IsoAddDiskFile(s, u"\\", path));
        ASSERT_NE(added.back(), nullptr);
    }
    ASSERT_EQ(IsoBuildImage(s), 1);
    writeFile(added[13]->diskPath, "short");  // a large file, now shorter than its first piece
    std::string error;
    const auto out = root.path() / "disc.iso";
    ASSERT_TRUE(writeImageFile(s, 0, out, &error)) << error;
    std::string want(s.metadata.begin(), s.metadata.end());
    for (uint32_t i = 0; i < added.size(); ++i) {
        std::string bytes = i == 13 ? std::string("short") : pattern(added[i]->size, 100 + i);
        bytes.resize((added[i]->size + 2047) / 2048 * 2048, '\0');
        want += bytes;
    }
    const std::string got = readFile(out);
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "differs from sector " << (diff.first - got.begin()) / 2048;

    fs::remove(added[22]->diskPath);
    EXPECT_FALSE(writeImageFile(s, 0, out, &error));
    EXPECT_NE(error.find("f22.dat"), std::string::npos) << error;
    EXPECT_TRUE(readFile(out) == want);
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 24);
}

}  // namespace
