/*
 * Exercises file access, byte-order helpers, logging, thread names and the root folder against the
 * real kernel and file system. Tests that need files make a TempRoot first and work on paths below
 * it, then read results back through stat, fcntl or a second open. Where a refusal is checked by
 * its errno, the value is read or copied before other file calls can overwrite it. The log sink,
 * the log levels and OKU_ROOT belong to the whole process, so the tests that change them set them
 * again before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "platform/testing/Fifo.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

TEST(File, WholeTransfersAtOffsetsAndExclusiveCreate) {
    oku::testing::TempRoot root;
    fs::path p = root.path() / "f.bin";
    oku::File f = oku::File::createExclusive(p, 0600);
    ASSERT_TRUE(f);
    EXPECT_FALSE(oku::File::createExclusive(p));  // exists already
    EXPECT_EQ(errno, EEXIST);

    // Writing 6 bytes at offset 100 of an empty file leaves a gap before them and makes the size
    // 100 + 6 = 106.
    ASSERT_TRUE(f.writeAt(100, "abcdef", 6));
    EXPECT_EQ(f.size(), 106);
    char buf[6] = {};
    // Offset 102 is the third byte written, so these four bytes end exactly at the end of the
    // file, 102 + 4 = 106.
    ASSERT_TRUE(f.readAt(102, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // Only 2 bytes lie between 104 and 106: readAt counts a short transfer as a failure, while
    // readSomeAt returns the number it got.
    EXPECT_FALSE(f.readAt(104, buf, 4));  // ends first
    EXPECT_EQ(f.readSomeAt(104, buf, 4), 2);

    // Scattered transfers across several buffers.
    char a[3] = {'1', '2', '3'}, b[5] = {'4', '5', '6', '7', '8'};
    // The same 8 bytes go out as 3 + 5 and come back as 4 + 4, so the match shows that they lie
    // end to end in the file whatever the buffer borders.
    struct iovec out[2] = {{a, 3}, {b, 5}};
    ASSERT_TRUE(f.writevAt(10, out, 2));
    char c[4] = {}, d[4] = {};
    struct iovec in[2] = {{c, 4}, {d, 4}};
    ASSERT_TRUE(f.readvAt(10, in, 2));
    EXPECT_EQ(std::string(c, 4) + std::string(d, 4), "12345678");

    ASSERT_TRUE(f.truncate(4));
    EXPECT_EQ(f.size(), 4);
    // The number is noted before the move, because f gives it up and cannot be asked for it
    // afterwards.
    int fd = f.fd();
    oku::File moved = std::move(f);
    EXPECT_FALSE(f.valid());
    EXPECT_EQ(moved.fd(), fd);
    moved.reset();
    // F_GETFD fails on a closed descriptor. The test opens nothing after the reset, as a new open
    // could take the same number and hide the close.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by its owner
}

TEST(File, AtomicReplaceKeepsTheOldFileWholeOnFailure) {
    oku::testing::TempRoot root;
    fs::path p = root.path() / "set.cfg";
    // The second content is shorter than the first, so bytes left over from the 5000 would show in
    // the comparison with the 10.
    std::vector<uint8_t> one(5000, 1), two(10, 2);
    ASSERT_TRUE(oku::writeFileAtomic(p, one, 0600));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(oku::writeFileAtomic(p, two));
    EXPECT_EQ(*oku::readWholeFile(p), two);
    // The file holds 10 bytes, one more than the cap, and the read yields nothing rather than the
    // first 9.
    EXPECT_FALSE(oku::readWholeFile(p, 9));  // over the cap

    EXPECT_FALSE(oku::writeFileAtomic(root.path() / "missing" / "x", two));
    // A folder without write permission: nothing is replaced and no temporary file is left.
    if (::geteuid() != 0) {
        ::chmod(root.path().c_str(), 0500);
        // Mode 0500 stops new entries in the folder, although set.cfg itself is writable by its
        // owner. Root passes such permission checks, so the write would succeed there and the
        // block is skipped.
        EXPECT_FALSE(oku::writeFileAtomic(p, one));
        ::chmod(root.path().c_str(), 0700);
        EXPECT_EQ(*oku::readWholeFile(p), two);
    }
    // The count runs for root too, so a temporary file left by one of the successful writes is
    // caught as well.
    size_t files = 0;
    for (auto& e : fs::directory_iterator(root.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// A FIFO, folder or device named where a data file belongs is refused at once, never waited on.
TEST(File, DataReadersRefuseWhatIsNoRegularFileWithoutWaiting) {
    oku::testing::TempRoot root;
    const fs::path fifo = root.path() / "data.sav";
    ASSERT_TRUE(oku::testing::makeFifo(fifo));
    const fs::path folder = root.path() / "folder";
    fs::create_directory(folder);
    for (const fs::path& p : {fifo, folder, fs::path("/dev/null")}) {
        SCOPED_TRACE(p.string());
        // errno is copied inside the callback right after each call, since it is kept per thread
        // and later calls may change it.
        int openErr = 0, wholeErr = 0;
        // Both start as true, so a callback that never ran would fail the checks below.
        bool opened = true, read = true;
        EXPECT_TRUE(oku::testing::returnsPromptly(fifo, [&] {
            opened = oku::File::openRegular(p).valid();
            openErr = errno;
            read = oku::readWholeFile(p).has_value();
            wholeErr = errno;
        }));
        EXPECT_FALSE(opened);
        EXPECT_EQ(openErr, oku::kNotRegularFile);
        EXPECT_FALSE(read);
        EXPECT_EQ(wholeErr, oku::kNotRegularFile);
    }
    EXPECT_EQ(oku::fileErrorText(oku::kNotRegularFile), "not a regular file");

    // A regular file opens blocking as usual; a missing one keeps its own errno.
    const fs::path plain = root.path() / "plain.bin";
    ASSERT_TRUE(oku::writeFileAtomic(plain, std::vector<uint8_t>{1, 2, 3}));
    oku::File f = oku::File::openRegular(plain);
    ASSERT_TRUE(f);
    EXPECT_EQ(::fcntl(f.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(f.size(), 3);
    EXPECT_FALSE(oku::File::openRegular(root.path() / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

// Opens by purpose: what each keeps of an existing file, and what each does where there is none.
TEST(File, OpensByPurpose) {
    oku::testing::TempRoot root;
    const fs::path p = root.path() / "list.bin";
    const std::vector<uint8_t> three{1, 2, 3};
    struct Case {
        const char* name;
        std::function<oku::File(const fs::path&)> open;
        int64_t sizeAfter;  // of the existing 3-byte file; -1: refused with errno `err`
        int err;
        // Whether opening a missing path creates the file; if not, the open must fail with ENOENT.
        bool makesMissing;
    };
    const Case cases[] = {
        {"openRead", [](const fs::path& f) { return oku::File::openRead(f); }, 3, 0, false},
        {"openOrCreate", [](const fs::path& f) { return oku::File::openOrCreate(f, 0600); }, 3, 0, true},
        {"createEmpty", [](const fs::path& f) { return oku::File::createEmpty(f, 0600); }, 0, 0, true},
        {"createExclusive", [](const fs::path& f) { return oku::File::createExclusive(f, 0600); }, -1, EEXIST,
         true},
        {"openRegular", [](const fs::path& f) { return oku::File::openRegular(f, oku::Links::kRefuse); }, 3,
         0, false},
    };
    // Each way of opening is tried twice, on a fresh 3-byte file and on the same path after its
    // removal. createExclusive refuses the first and succeeds at the second, while createEmpty
    // succeeds at both but leaves the existing file with size 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(oku::writeFileAtomic(p, three));
        oku::File f = c.open(p);
        if (c.sizeAfter < 0) {
            EXPECT_FALSE(f);
            EXPECT_EQ(errno, c.err);
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(f.size(), c.sizeAfter);
        }
        f.reset();
        ASSERT_TRUE(oku::removeFile(p));
        f = c.open(p);
        // Copied before the checks, whose own file calls may change errno; it has a meaning only
        // if the open failed.
        const int err = errno;
        EXPECT_EQ(f.valid(), c.makesMissing);
        EXPECT_EQ(fs::exists(p), c.makesMissing);
        if (c.makesMissing) {
            EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        } else {
            EXPECT_EQ(err, ENOENT);
        }
        // The result is ignored, because the rows that create nothing leave nothing to remove.
        oku::removeFile(p);
    }
    EXPECT_FALSE(oku::removeFile(p));
    EXPECT_EQ(errno, ENOENT);

    // Links are refused only where asked.
    ASSERT_TRUE(oku::writeFileAtomic(p, three));
    fs::create_symlink(p, root.path() / "link");
    // Without a second argument the link is followed, as with kFollow. kRefuse stops at the link
    // itself, even though it leads to a regular file.
    EXPECT_TRUE(oku::File::openRegular(root.path() / "link"));
    EXPECT_FALSE(oku::File::openRegular(root.path() / "link", oku::Links::kRefuse));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(oku::File::openRegular(root.path() / "link", oku::Links::kFollow));

    // A device opens without becoming the controlling terminal or waiting; duplicates share the file.
    oku::File dev = oku::File::openDevice("/dev/null", oku::Access::kReadWrite);
    ASSERT_TRUE(dev);
    // openDevice hands the descriptor over in non-blocking mode; a caller that wants reads to wait
    // has to ask for it with setBlocking.
    EXPECT_NE(::fcntl(dev.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(oku::setBlocking(dev.fd(), true));
    EXPECT_EQ(::fcntl(dev.fd(), F_GETFL) & O_NONBLOCK, 0);
    oku::File twin = oku::File::duplicate(dev.fd());
    ASSERT_TRUE(twin);
    EXPECT_NE(twin.fd(), dev.fd());
    EXPECT_EQ(::fcntl(twin.fd(), F_GETFL) & O_NONBLOCK, 0);  // the same open file
    // Close-on-exec belongs to the single descriptor and a plain dup does not carry it over, so
    // the duplicate must be given its own.
    EXPECT_NE(::fcntl(twin.fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(oku::File::duplicate(-1));
}

TEST(File, StatusRenameAndLock) {
    oku::testing::TempRoot root;
    const fs::path p = root.path() / "state";
    ASSERT_TRUE(oku::writeFileAtomic(p, std::vector<uint8_t>(10, 1), 0640));
    ASSERT_TRUE(oku::testing::makeFifo(root.path() / "fifo"));
    using Kind = oku::FileStatus::Kind;
    // A FIFO comes back as kOther, unlike a missing path, which yields no status at all.
    const std::pair<fs::path, Kind> kinds[] = {{p, Kind::kRegular},
                                               {root.path(), Kind::kFolder},
                                               {"/dev/null", Kind::kCharDevice},
                                               {root.path() / "fifo", Kind::kOther}};
    for (const auto& [path, kind] : kinds) {
        SCOPED_TRACE(path.string());
        auto st = oku::fileStatus(path);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->kind, kind);
    }
    auto st = oku::fileStatus(p);
    EXPECT_EQ(st->size, 10);
    // The mode holds the permission bits without the file type, otherwise it could not equal 0640
    // for a regular file.
    EXPECT_EQ(st->mode, 0640u);
    EXPECT_TRUE(st->ownedByMe());
    EXPECT_FALSE(oku::fileStatus(root.path() / "missing"));
    EXPECT_EQ(errno, ENOENT);

    // Opening to read is enough here: changing the mode depends on owning the file, not on write
    // access.
    oku::File f = oku::File::openRead(p);
    ASSERT_TRUE(f.setMode(0600));
    EXPECT_EQ(f.status()->mode, 0600u);
    EXPECT_TRUE(f.status()->regular());

    const fs::path moved = root.path() / "state.old";
    ASSERT_TRUE(oku::renameFile(p, moved));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(f.status()->size, 10);  // the open file went along
    EXPECT_FALSE(oku::renameFile(p, moved));
    EXPECT_EQ(errno, ENOENT);

    // One lock per file among its open files, freed when its holder closes.
    oku::File other = oku::File::openRead(moved);
    ASSERT_TRUE(f.tryLock());
    // Both handles live in one process, so the refusal shows that the lock belongs to the open
    // file and not to the process.
    EXPECT_FALSE(other.tryLock());
    f.reset();
    EXPECT_TRUE(other.tryLock());
}

TEST(Bytes, LittleAndBigEndianAtAnyAlignment) {
    // The two 32-bit fields start at 1 and 7, which differ by 6, so at least one of them is off a
    // 4-byte boundary wherever buf lies.
    uint8_t buf[11] = {};
    oku::bytes::storeLe32(buf + 1, 0x11223344);
    oku::bytes::storeLe16(buf + 5, 0xA1B2);
    oku::bytes::storeBe32(buf + 7, 0x01020304);
    // Little endian puts the low byte first: 0x11223344 becomes 44 33 22 11 and 0xA1B2 becomes B2
    // A1, while the big-endian 0x01020304 reads in order. The leading 0 shows that nothing was
    // written before the first field.
    const uint8_t want[11] = {0, 0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 11), std::vector<uint8_t>(want, want + 11));
    EXPECT_EQ(oku::bytes::loadLe32(buf + 1), 0x11223344u);
    EXPECT_EQ(oku::bytes::loadLe16(buf + 5), 0xA1B2);
    EXPECT_EQ(oku::bytes::loadBe32(buf + 7), 0x01020304u);
    EXPECT_EQ(oku::bytes::loadBe16(buf + 7), 0x0102);
    EXPECT_EQ(oku::bytes::loadLeI32(want + 1), 0x11223344);
    uint8_t w64[8];
    oku::bytes::storeLe64(w64, 0x0102030405060708ull);
    // A store and a load that shared the same wrong order would cancel out, so the first byte is
    // checked by itself.
    EXPECT_EQ(w64[0], 8);
    EXPECT_EQ(oku::bytes::loadLe64(w64), 0x0102030405060708ull);
}

TEST(Log, LevelsPerModuleAndAReplaceableSink) {
    struct Line {
        oku::log::Level level;
        std::string tag, text;
    };
    std::vector<Line> lines;
    // The tag and the text arrive as views and are copied, because what they point to need not
    // outlive the call.
    auto previous = oku::log::setSink([&](oku::log::Level l, std::string_view t, std::string_view m) {
        lines.push_back({l, std::string(t), std::string(m)});
    });
    oku::log::configure("");  // quiet: warnings and errors only
    OKU_LOG_DEBUG("link", "hidden %d", 1);
    OKU_LOG_WARN("link", "connect to %s failed", "10.0.0.1");
    // Only link and store get a valid level. The entry without a level and the one with an unknown
    // level must not spoil the others.
    oku::log::configure("link:debug,store:off,bogus,disc:nonsense");
    OKU_LOG_DEBUG("link", "shown %d", 2);
    OKU_LOG_ERROR("store", "hidden");
    OKU_LOG_INFO("disc", "hidden too");  // a bad level leaves the default
    oku::log::configure("*:off");
    // link was at debug a moment ago; its error is hidden now because the new configuration no
    // longer holds that entry.
    OKU_LOG_ERROR("link", "hidden");
    std::string longText(5000, 'x');
    oku::log::configure("*:info");
    OKU_LOG_INFO("store", "%s", longText.c_str());  // cut, not overrun
    // The lambda refers to the local lines, so the former sink must be back before this test
    // returns.
    oku::log::setSink(previous);
    oku::log::configure("");

    // Of the seven messages three get through: the warning under the default, the debug line for
    // link and the long info line for store. The assertion stops the test before a missing entry
    // is indexed.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "connect to 10.0.0.1 failed");
    EXPECT_EQ(lines[0].level, oku::log::Level::Warning);
    EXPECT_EQ(lines[1].text, "shown 2");
    EXPECT_EQ(lines[2].text.size(), 1023u);
}

TEST(Thread, StartedThreadsCarryTheirNameCutToTheKernelLimit) {
    std::string seen;
    std::thread t = oku::startThread("store-check-worker-long", [&](int x) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = std::string(name) + ":" + std::to_string(x);
    }, 7);
    // The new thread writes seen by reference, so it may be read only after the join.
    t.join();
    // Linux keeps 15 characters and a terminator for a thread name, so the cut falls after
    // "store-check-wor".
    EXPECT_EQ(seen, "store-check-wor:7");
}

TEST(Paths, TheRootKeepsTheModeItWasGivenAndANewRootIsPrivate) {
    oku::testing::TempRoot base;
    fs::path fresh = base.path() / "a" / "b";
    ::setenv("OKU_ROOT", fresh.c_str(), 1);
    // Neither a nor b exists yet; the call to root() makes the folder along with its missing
    // parent.
    EXPECT_EQ(oku::root(), fresh);
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
    ::chmod(fresh.c_str(), 0750);
    // Later calls meet a folder that exists with a mode chosen by someone else. None of the three
    // may set it back to 0700.
    oku::root();
    oku::systemDir();
    oku::runtimeDir();
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read |
                                                                      fs::perms::group_exec);
    // The run folder stays private to its owner even below a root that the group may read.
    EXPECT_EQ(fs::status(fresh / "run").permissions() & fs::perms::all, fs::perms::owner_all);
    ::setenv("OKU_ROOT", base.path().c_str(), 1);
}
