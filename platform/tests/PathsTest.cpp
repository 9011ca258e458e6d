/*
 * Checks how drive letters and Windows paths become native ones, how files are found and replaced,
 * how a named lock admits one holder, and which machine and runtime folders are refused.
 * VolumeTable reads a text file in the root, so the tests write that file and close it before they
 * load the table. The folder tests steer the locations through environment variables, which
 * EnvSaver puts back afterwards. The lock tests fork a child that is killed while holding the
 * lock, or plant a link where the lock file belongs.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

namespace fs = std::filesystem;

TEST(VolumeTable, MapsLettersFromTheTableOrTheDrivesFolder) {
    oku::testing::TempRoot root;
    fs::path d = root.path() / "disk1";
    fs::create_directories(d);
    root.makeDrive('C');
    {
        std::ofstream out(root.path() / "volumes");
        // The table mixes a comment, a letter in lower case, a type line, a folder that does not
        // exist and a line that cannot be parsed, which must not spoil the others.
        out << "# comment\nd=" << d.string() << "\nD.type=removable\nQ=/nonexistent/oku\nbad line\n";
    }
    auto vt = oku::VolumeTable::load();
    EXPECT_EQ(vt.drivePath('D'), d);
    // C has no line in the table and is found through its folder below drives.
    EXPECT_EQ(vt.drivePath('c'), root.path() / "drives/C");
    EXPECT_FALSE(vt.drivePath('Q'));  // mapped but absent
    EXPECT_FALSE(vt.drivePath('E'));
    // Q has a line but no folder, so it is not listed; C counts although only its folder speaks
    // for it.
    EXPECT_EQ(vt.letters(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(vt.driveType('D'), DRIVE_REMOVABLE);
    EXPECT_EQ(vt.driveType('C'), DRIVE_FIXED);
    EXPECT_EQ(vt.driveType('Q'), DRIVE_NO_ROOT_DIR);
    // The file need not exist: the letter follows from disk1, the folder at the start of the path.
    EXPECT_EQ(vt.letterOf(d / "OkuDat" / "x.idx"), 'D');
    EXPECT_FALSE(vt.letterOf("/usr"));
    EXPECT_TRUE(oku::spaceOf(d).has_value());

    vt.set('F', root.path() / "f");
    ASSERT_TRUE(vt.save());
    // Folder f was never made. mappedPath returns the entry all the same, while drivePath gives
    // nothing for a folder that is absent, as with Q above.
    EXPECT_EQ(oku::VolumeTable::load().mappedPath('F'), root.path() / "f");
    EXPECT_EQ(oku::VolumeTable::load().driveType('D'), DRIVE_REMOVABLE);  // type lines survive a save
}

TEST(VolumeTable, CdromLettersMayNameASimulatedMedium) {
    oku::testing::TempRoot root;
    {
        std::ofstream out(root.path() / "volumes");
        // The lower-case x.medium belongs to the same letter as X.type. A medium counts only for a
        // letter typed cdrom, which Y lacks and Z contradicts.
        out << "X.type=cdrom\nx.medium=discs/x.img:dvd+r\nY.medium=y.img\nZ.type=fixed\nZ.medium=z.img\n";
    }
    auto vt = oku::VolumeTable::load();
    EXPECT_EQ(vt.simulatedMedium('X'), "discs/x.img:dvd+r");
    EXPECT_EQ(vt.simulatedMedium('Y'), "");  // not a cdrom letter
    EXPECT_EQ(vt.simulatedMedium('Z'), "");
    EXPECT_EQ(vt.driveType('X'), DRIVE_NO_ROOT_DIR);  // no folder: no drive of files
    // Setting an unrelated letter makes save write the table anew, and the medium line of X has to
    // come through that.
    vt.set('F', root.path() / "f");
    ASSERT_TRUE(vt.save());
    EXPECT_EQ(oku::VolumeTable::load().simulatedMedium('X'), "discs/x.img:dvd+r");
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
    // A path with a letter lands in that drive's folder, whatever the case of the letter. One
    // without keeps its shape: "Help\Welcome.htm" stays relative, and "\abs\x" starts at the
    // native root.
    for (auto& k : cases) EXPECT_EQ(oku::nativePath(k.in, vt), k.out) << k.in;
}

TEST(Paths, ExistingFilesAreFoundWhateverTheirCase) {
    oku::testing::TempRoot root;
    fs::create_directories(root.path() / "OKUDAT");
    std::ofstream(root.path() / "OKUDAT" / "Info.INX") << "x";
    // The folder is matched without regard to case just like the file name, and the result carries
    // the spelling found on disk.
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
    // The first write gave no mode. The file must end up with the mode passed here, not with that
    // of the file it replaces.
    ASSERT_TRUE(oku::writeFileAtomic(p, b, 0600));
    EXPECT_EQ(oku::readWholeFile(p), b);
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(oku::readWholeFile(p, 5));  // larger than the caller allows
    EXPECT_FALSE(oku::writeFileAtomic(root.path() / "no/such/dir/x", a));
    size_t entries = 0;
    // Entries of each kind are counted, so this also shows that the failed write did not create
    // the missing folders.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(root.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary left behind
}

TEST(InstanceLock, OneHolderAtATimeAndFreedWhenTheHolderDies) {
    oku::testing::TempRoot root;
    oku::InstanceLock a, b;
    ASSERT_TRUE(a.acquire("OkuClient"));
    EXPECT_FALSE(b.acquire("OkuClient"));
    // Each name is a lock of its own, so b gets a free name while a still holds the other.
    EXPECT_TRUE(b.acquire("OkuSearch"));
    // Both are released before the fork, so the child neither inherits a held lock nor is refused
    // by one.
    a.release();
    b.release();

    // The child reports through the pipe after its acquire has returned, so the parent cannot try
    // the lock too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child keeps the lock while it pauses and never releases it itself.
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
    // SIGKILL cannot be caught, so no cleanup ran in the child; the lock must have gone with the
    // process.
    EXPECT_TRUE(a.acquireWait("OkuClient", 2000));
}

namespace {

// A uid no account has, to stand for another user.
uid_t unusedUid() {
    // Moves up from here until the number has no account.
    uid_t uid = 54321;
    while (::getpwuid(uid)) ++uid;
    return uid;
}

// Notes the named variables when made and puts them back when destroyed, also when a failed ASSERT
// leaves the test early. One that was unset is kept as nullopt and unset again, since an empty
// value is not the same.
struct EnvSaver {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    explicit EnvSaver(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = ::getenv(n);
            // The text is copied, because a later setenv may invalidate the pointer from getenv.
            saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvSaver() {
        for (auto& [n, v] : saved) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
    }
};

}  // namespace

TEST(Paths, FoldersOfAnotherUserOrOpenToOthersAreRefused) {
    oku::testing::TempRoot base;
    // Declared after base and therefore destroyed first, so the variables are back as base left
    // them before base itself goes.
    EnvSaver env{"OKU_ROOT", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    const uid_t other = unusedUid();
    const bool canChown = ::geteuid() == 0;
    auto chownTo = [](const fs::path& p, uid_t uid) { return ::lchown(p.c_str(), uid, ::getegid()) == 0; };
    struct Case {
        const char* name;
        bool needsChown;
        bool runtimeFromXdg;  // the runtime folder under XDG_RUNTIME_DIR instead of the root's run/
        // Prepares the folders of a case before the check; what it does not make is left for the
        // calls under test to create.
        std::function<void(const fs::path& r, const fs::path& run)> spoil;
        const char* refusedFolder;  // nullptr: accepted
        const char* why;
    } cases[] = {
        {"root of another uid", true, false,
         [&](auto& r, auto&) { fs::create_directory(r), chownTo(r, other); }, "machine root",
         "belongs to uid"},
        {"root writable by all", false, false,
         [](auto& r, auto&) { fs::create_directory(r), ::chmod(r.c_str(), 0777); }, "machine root",
         "can be written by other users (mode 0777)"},
        {"root writable by its group", false, false,
         [](auto& r, auto&) { fs::create_directory(r), ::chmod(r.c_str(), 0770); }, "machine root",
         "can be written by other users"},
        {"root a link to a folder", false, false,
         [&](auto& r, auto&) {
             // The folder behind the link is an ordinary one, so the refusal can only come from
             // the link.
             fs::create_directory(base.path() / "real"),
                 fs::create_directory_symlink(base.path() / "real", r);
         },
         "machine root", "symbolic link"},
        {"root a file", false, false, [](auto& r, auto&) { std::ofstream(r) << "x"; }, "machine root",
         "not a folder"},
        {"root readable by all", false, false,
         [](auto& r, auto&) { fs::create_directory(r), ::chmod(r.c_str(), 0755); }, nullptr, nullptr},
        {"runtime readable by its group", false, false,
         [](auto& r, auto& run) { fs::create_directories(run), ::chmod(run.c_str(), 0750); },
         "runtime folder", "open to other users (mode 0750)"},
        {"runtime of another uid", true, false,
         [&](auto&, auto& run) { fs::create_directories(run), chownTo(run, other); }, "runtime folder",
         "belongs to uid"},
        {"runtime under XDG_RUNTIME_DIR of another uid", true, true,
         [&](auto&, auto& run) { fs::create_directories(run), chownTo(run, other); }, "runtime folder",
         "belongs to uid"},
        {"runtime under XDG_RUNTIME_DIR made fresh", false, true, [](auto&, auto&) {}, nullptr, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsChown && !canChown) continue;  // only root can give a folder away
        const fs::path r = base.path() / ("root" + std::to_string(n));
        // Each case gets unused names, so the leftovers of one cannot affect the next. The
        // increment comes after both names are built: root0 goes with xdg0, and the data folder
        // below then gets 1. A skipped case uses up no number.
        const fs::path xdg = base.path() / ("xdg" + std::to_string(n++));
        const fs::path run = c.runtimeFromXdg ? xdg / "oku" : r / "run";
        if (c.runtimeFromXdg) {
            // Outside tests the runtime folder follows XDG_RUNTIME_DIR.
            ::unsetenv("OKU_ROOT");
            ::setenv("XDG_DATA_HOME", (base.path() / ("data" + std::to_string(n))).c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        } else {
            ::setenv("OKU_ROOT", r.c_str(), 1);
        }
        c.spoil(r, run);
        // Returns the problem as text, whereas runtimeDir throws for the same folders, so both are
        // checked against each case.
        auto problem = oku::machineFolderProblem();
        if (!c.refusedFolder) {
            EXPECT_FALSE(problem) << *problem;
            EXPECT_NO_THROW(oku::runtimeDir());
            // Holds below a root that others may read, too: the runtime folder is still open to
            // its owner alone.
            EXPECT_EQ(fs::status(oku::runtimeDir()).permissions() & fs::perms::all, fs::perms::owner_all);
            continue;
        }
        ASSERT_TRUE(problem);
        // The message has to name the folder at fault by kind and path, so the expected path is
        // picked to match.
        const fs::path& named = std::string(c.refusedFolder) == "machine root" ? r : run;
        EXPECT_NE(problem->find(std::string(c.refusedFolder) + " " + named.string()), std::string::npos)
            << *problem;
        EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
        // A refused machine root makes this throw as well, as in these cases the runtime folder
        // lies below it.
        EXPECT_THROW(oku::runtimeDir(), oku::FolderError);
    }
}

TEST(Paths, WithoutHomeTheRootIsAClearErrorNotAFolderInTmp) {
    EnvSaver env{"OKU_ROOT", "XDG_DATA_HOME", "HOME"};
    ::unsetenv("OKU_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // A try block instead of EXPECT_THROW lets the test look at the message, and shows the folder
    // if one is returned after all.
    try {
        auto r = oku::root();
        ADD_FAILURE() << "root without HOME: " << r;
    } catch (const oku::FolderError& e) {
        EXPECT_NE(std::string(e.what()).find("HOME is not set"), std::string::npos) << e.what();
    }
    // Here the same failure comes back as a problem, and no exception gets out.
    EXPECT_TRUE(oku::machineFolderProblem());
    ::setenv("HOME", "", 1);
    // An empty HOME counts like a missing one.
    EXPECT_THROW(oku::root(), oku::FolderError);
}

TEST(InstanceLock, APlantedLinkIsNotFollowed) {
    oku::testing::TempRoot root;
    fs::path target = root.path() / "victim";
    // The link takes the place of the lock file, which is named after the lock with ".lock" added.
    // Its target does not exist, so an open that followed it could create the file there.
    fs::create_symlink(target, oku::runtimeDir() / "OkuClient.lock");
    oku::InstanceLock lock;
    EXPECT_FALSE(lock.acquire("OkuClient"));
    EXPECT_FALSE(fs::exists(target));  // not created through the link
}
