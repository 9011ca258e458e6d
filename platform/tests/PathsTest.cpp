#include <gtest/gtest.h>

#include <fstream>

#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(VolumeTable, MapsLettersFromTheTableOrTheDrivesFolder) {
    oku::testing::TempRoot root;
    fs::path d = root.path() / "disk1";
    fs::create_directories(d);
    root.makeDrive('C');
    {
        std::ofstream out(root.path() / "volumes");
        out << "# comment\nd=" << d.string() << "\nD.type=removable\nQ=/nonexistent/oku\nbad line\n";
    }
    auto vt = oku::VolumeTable::load();
    EXPECT_EQ(vt.drivePath('D'), d);
    EXPECT_EQ(vt.drivePath('c'), root.path() / "drives/C");
    EXPECT_FALSE(vt.drivePath('Q'));  // mapped but absent
    EXPECT_FALSE(vt.drivePath('E'));
    EXPECT_EQ(vt.letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(vt.driveType('D'), DRIVE_REMOVABLE);
    EXPECT_EQ(vt.driveType('C'), DRIVE_FIXED);
    EXPECT_EQ(vt.driveType('Q'), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(vt.letterOf(d / "OkuDat" / "x.idx"), 'D');
    EXPECT_FALSE(vt.letterOf("/usr"));
    EXPECT_TRUE(oku::spaceOf(d).has_value());

    vt.set('F', root.path() / "f");
    ASSERT_TRUE(vt.save());
    EXPECT_EQ(oku::VolumeTable::load().mappedPath('F'), root.path() / "f");
    EXPECT_EQ(oku::VolumeTable::load().driveType('D'), DRIVE_REMOVABLE);  // type lines survive a save
}

TEST(Paths, WindowsPathsBecomeNative) {
    oku::testing::TempRoot root;
    fs::path c = root.makeDrive('C');
    auto vt = oku::VolumeTable::load();
    struct Case {
        const char* in;
        fs::path out;
    } cases[] = {
        {"C:\\SearchSet.cfg", c / "SearchSet.cfg"},
        {"c:\\OkuDat\\00001.idx", c / "OkuDat/00001.idx"},
        {"C:", c},
        {"C:\\", c},
        {"Help\\Welcome.htm", "Help/Welcome.htm"},
        {"\\abs\\x", "/abs/x"},
    };
    for (auto& k : cases) EXPECT_EQ(oku::nativePath(k.in, vt), k.out) << k.in;
}

TEST(Paths, ExistingFilesAreFoundWhateverTheirCase) {
    oku::testing::TempRoot root;
    fs::create_directories(root.path() / "OKUDAT");
    std::ofstream(root.path() / "OKUDAT" / "Info.INX") << "x";
    EXPECT_EQ(oku::findExisting(root.path() / "OkuDat" / "info.inx"), root.path() / "OKUDAT" / "Info.INX");
    EXPECT_FALSE(oku::findExisting(root.path() / "OkuDat" / "info2.inx"));
    // Not found: a create keeps the code's spelling.
    EXPECT_EQ(oku::resolveExisting(root.path() / "New.cfg"), root.path() / "New.cfg");
}

TEST(Paths, AtomicWriteReplacesWholeFiles) {
    oku::testing::TempRoot root;
    fs::path p = root.path() / "SearchSet.cfg";
    std::vector<uint8_t> a(1000, 1), b(10, 2);
    ASSERT_TRUE(oku::writeFileAtomic(p, a));
    ASSERT_TRUE(oku::writeFileAtomic(p, b, 0600));
    EXPECT_EQ(oku::readWholeFile(p), b);
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(oku::readWholeFile(p, 5));  // larger than the caller allows
    EXPECT_FALSE(oku::writeFileAtomic(root.path() / "no/such/dir/x", a));
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(root.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary left behind
}

TEST(InstanceLock, OneHolderAtATimeAndFreedWhenTheHolderDies) {
    oku::testing::TempRoot root;
    oku::InstanceLock a, b;
    ASSERT_TRUE(a.acquire("OkuClient"));
    EXPECT_FALSE(b.acquire("OkuClient"));
    EXPECT_TRUE(b.acquire("OkuSearch"));
    a.release();
    b.release();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        oku::InstanceLock child;
        bool ok = child.acquire("OkuClient");
        char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_FALSE(a.acquire("OkuClient"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(a.acquireWait("OkuClient", 2000));
}
