#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

}  // namespace

// Streamed in pieces and at offsets: the target keeps its old bytes until commit, then holds exactly
// the new ones with the mode asked for, and nothing is left beside it; the same whether the commit syncs
// always or only over an old file, and whether there is an old file or not.
TEST(AtomicFile, CommitPutsTheWholeNewFileInPlace) {
    for (const bool lazy : {false, true}) {
        for (const bool hadOld : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "unsynced if new " << lazy << ", old file " << hadOld);
            oku::testing::TempRoot root;
            const fs::path p = root.path() / "image.iso";
            if (hadOld) {
                ASSERT_TRUE(oku::writeFileAtomic(p, bytesOf("old contents"), 0644));
            }

            oku::AtomicFile f;
            ASSERT_TRUE(f.open(p, 0600));
            EXPECT_EQ(f.tempPath().parent_path(), root.path());
            ASSERT_TRUE(f.write("head-", 5));
            ASSERT_TRUE(f.write("tail", 4));
            ASSERT_TRUE(f.file().writeAt(20, "end", 3));  // a hole between
            ASSERT_TRUE(f.file().truncate(22));
            if (hadOld) {
                EXPECT_EQ(*oku::readWholeFile(p), bytesOf("old contents"));
            }
            EXPECT_EQ(entries(root.path()).size(), hadOld ? 2u : 1u);

            ASSERT_TRUE(lazy ? f.commitUnsyncedIfNew() : f.commit());
            EXPECT_FALSE(f.isOpen());
            std::vector<uint8_t> want = bytesOf("head-tail");
            want.resize(20);
            want.push_back('e');
            want.push_back('n');
            EXPECT_EQ(*oku::readWholeFile(p), want);
            EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(entries(root.path()), std::vector<fs::path>{"image.iso"});
        }
    }
}

// However the new version is given up, the old file stays whole and no temporary file remains.
TEST(AtomicFile, AbandonedVersionsLeaveTheOldFile) {
    const std::vector<std::pair<const char*, std::function<void(oku::AtomicFile&)>>> endings = {
        {"abandon", [](oku::AtomicFile& f) { f.abandon(); }},
        {"destroyed", [](oku::AtomicFile& f) { oku::AtomicFile gone = std::move(f); }},
        {"opened again elsewhere",
         [](oku::AtomicFile& f) { ASSERT_TRUE(f.open(f.target().parent_path() / "other")); }},
        {"moved over", [](oku::AtomicFile& f) { f = oku::AtomicFile(); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        oku::testing::TempRoot root;
        const fs::path p = root.path() / "set.cfg";
        ASSERT_TRUE(oku::writeFileAtomic(p, bytesOf("old")));
        {
            oku::AtomicFile f;
            ASSERT_TRUE(f.open(p));
            ASSERT_TRUE(f.write("new and longer", 14));
            end(f);
        }
        EXPECT_EQ(*oku::readWholeFile(p), bytesOf("old"));
        EXPECT_EQ(entries(root.path()), std::vector<fs::path>{"set.cfg"});
        EXPECT_FALSE(oku::AtomicFile().commit());  // nothing to commit
    }
}

// A write the file system refuses midway (here the file size limit), and a rename that cannot be done:
// each reported, the old file whole, nothing left beside it.
TEST(AtomicFile, FailuresLeaveTheOldFile) {
    oku::testing::TempRoot root;
    const fs::path p = root.path() / "clip.avi";
    ASSERT_TRUE(oku::writeFileAtomic(p, bytesOf("old clip")));
    {
        struct Limit {
            rlimit before{};
            void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
            Limit() {
                ::getrlimit(RLIMIT_FSIZE, &before);
                rlimit small = before;
                small.rlim_cur = 4096;
                ::setrlimit(RLIMIT_FSIZE, &small);
            }
            ~Limit() {
                ::setrlimit(RLIMIT_FSIZE, &before);
                ::signal(SIGXFSZ, handler);
            }
        } limit;
        oku::AtomicFile f;
        ASSERT_TRUE(f.open(p));
        const std::vector<uint8_t> big(8192, 7);
        EXPECT_FALSE(f.write(big.data(), big.size()));
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(*oku::readWholeFile(p), bytesOf("old clip"));
    EXPECT_EQ(entries(root.path()), std::vector<fs::path>{"clip.avi"});

    // A folder in the target's place: the rename fails.
    const fs::path folder = root.path() / "taken";
    fs::create_directories(folder / "inside");
    oku::AtomicFile f;
    ASSERT_TRUE(f.open(folder));
    ASSERT_TRUE(f.write("x", 1));
    EXPECT_FALSE(f.commit());
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(entries(root.path()).size(), 2u);

    EXPECT_FALSE(oku::AtomicFile().open(root.path() / "missing" / "x"));
    EXPECT_EQ(errno, ENOENT);
}

// commitNew never replaces: the first version made wins and a later one is refused with EEXIST.
TEST(AtomicFile, CommitNewKeepsAnExistingTarget) {
    oku::testing::TempRoot root;
    const fs::path p = root.path() / "password.key";
    oku::AtomicFile first, second;
    ASSERT_TRUE(first.open(p, 0600));
    ASSERT_TRUE(second.open(p, 0600));
    ASSERT_TRUE(first.write("first", 5));
    ASSERT_TRUE(second.write("second", 6));
    ASSERT_TRUE(first.commitNew());
    EXPECT_FALSE(second.commitNew());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(*oku::readWholeFile(p), bytesOf("first"));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(root.path()), std::vector<fs::path>{"password.key"});
}
