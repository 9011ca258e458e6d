/*
 * Tests a store of typed values under backslash-separated keys, kept in a database file with
 * "-wal" and "-shm" files beside it. Some tests use the shared store from KeyStore::machine(),
 * which they fetch once a TempRoot exists. The others open a path of their own, so that they can
 * share the file between processes, plant links or damage its contents. There the first opening
 * sits in a block of its own, because the store must be closed before its files are copied or
 * changed or a process is forked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/KeyStore.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

using oku::KeyStore;

namespace {
// Copies the characters without a terminator, so bytes("x") is a single byte.
std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}
}  // namespace

TEST(KeyStore, StoresRawBytesWithTypeAndIgnoresKeyCase) {
    oku::testing::TempRoot root;
    KeyStore& ks = KeyStore::machine();
    ASSERT_TRUE(ks.isOpen()) << ks.lastError();

    struct stat st {};
    ASSERT_EQ(::stat(ks.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(ks.read("Software\\ZUR_Iduviv\\System").has_value());  // missing: caller writes defaults

    std::vector<uint8_t> big(9586);
    // Since 7 is odd, i * 7 modulo 256 runs through the 256 byte values before it repeats, so
    // shifted or cut data would not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    big[10] = 0;  // embedded NULs survive
    ASSERT_TRUE(ks.writeBlock("Software\\ZUR_Iduviv\\System", big.data(), big.size())) << ks.lastError();
    // The same key in another spelling: the leading HKEY_LOCAL_MACHINE, the case and the trailing
    // backslash make no difference.
    auto v = ks.read("HKEY_LOCAL_MACHINE\\software\\zur_iduviv\\SYSTEM\\");
    ASSERT_TRUE(v);
    // writeBlock stores its data as REG_DWORD whatever the length, here 9586 bytes, so the type
    // says nothing about the size.
    EXPECT_EQ(v->type, REG_DWORD);
    EXPECT_EQ(v->data, big);

    ASSERT_TRUE(ks.write("Software\\A", "Name", REG_SZ, bytes("x")));
    ASSERT_TRUE(ks.write("Software\\A\\B", "", REG_BINARY, {}));
    ASSERT_TRUE(ks.write("Software\\A_C", "", REG_BINARY, bytes("z")));
    // A read without a name finds the value stored under the empty name. Zero bytes of data still
    // make a value, which differs from a missing one.
    auto empty = ks.read("Software\\A\\B");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.empty());
    // Only direct children are listed, so B appears under Software\A and not here. Software was
    // never written itself; it exists through the longer keys.
    EXPECT_EQ(ks.subKeys("Software"), (std::vector<std::string>{"A", "A_C", "ZUR_Iduviv"}));
    EXPECT_EQ(ks.subKeys("Software\\A"), (std::vector<std::string>{"B"}));

    // Takes the key's values and the subkeys below it along, and again the case does not matter.
    ASSERT_TRUE(ks.removeKey("software\\a"));
    EXPECT_FALSE(ks.read("Software\\A", "Name"));
    EXPECT_FALSE(ks.read("Software\\A\\B"));
    EXPECT_TRUE(ks.read("Software\\A_C"));  // a sibling sharing the prefix stays
}

TEST(KeyStore, ReadBlockCopiesShortAndLongValuesIntoTheFixedSize) {
    oku::testing::TempRoot root;
    KeyStore& ks = KeyStore::machine();
    ASSERT_TRUE(ks.writeBlock("K\\Short", "abc", 3));
    ASSERT_TRUE(ks.writeBlock("K\\Long", "abcdefgh", 8));
    char buf[6];
    // The filling makes sure that the zeros after the short value come from readBlock and were not
    // there before.
    std::memset(buf, 'x', sizeof buf);
    ASSERT_TRUE(ks.readBlock("K\\Short", buf, sizeof buf));
    EXPECT_EQ(std::string(buf, 6), std::string("abc\0\0\0", 6));
    ASSERT_TRUE(ks.readBlock("K\\Long", buf, sizeof buf));
    // The 8 stored bytes are cut to the 6 that fit, and the call still counts as a success.
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_FALSE(ks.readBlock("K\\None", buf, sizeof buf));
}

TEST(KeyStore, ProcessesWritingAtOnceLoseNothing) {
    oku::testing::TempRoot root;
    const std::string db = (root.path() / "registry.db").string();
    {
        // The file is made and closed before the forks, so the children do not race to create it
        // and inherit no open store. Each then opens its own.
        KeyStore init(db);
        ASSERT_TRUE(init.isOpen());
    }
    constexpr int kWriters = 3, kRounds = 150;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            KeyStore ks(db);
            bool ok = ks.isOpen();
            for (int i = 0; i < kRounds && ok; ++i) {
                // Writer and round make the name unique, such as "2-149", so no write replaces
                // another and the final count shows a lost one.
                std::string name = std::to_string(w) + "-" + std::to_string(i);
                ok = ks.write("Software\\Race", name, REG_BINARY, bytes(name)) &&
                     ks.update("Software\\Race", "counter", [](std::optional<KeyStore::Value>& v) {
                         // A missing value, or one that is not 4 bytes long, counts as 0. Reading
                         // and storing must be one step for the other processes, or two writers
                         // could start from the same n and one increment would be lost.
                         uint32_t n = 0;
                         if (v && v->data.size() == 4) std::memcpy(&n, v->data.data(), 4);
                         ++n;
                         v = KeyStore::Value{REG_DWORD, std::vector<uint8_t>(4)};
                         std::memcpy(v->data.data(), &n, 4);
                         // Tells update to store what v now holds.
                         return true;
                     });
            }
            ::_exit(ok ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A failure in a child reaches the parent only through its exit status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    KeyStore ks(db);
    // 3 writers times 150 rounds give 450 names, and the counter makes 451.
    EXPECT_EQ(ks.valueNames("Software\\Race").size(), static_cast<size_t>(kWriters * kRounds + 1));
    auto counter = ks.read("Software\\Race", "counter");
    ASSERT_TRUE(counter);
    uint32_t n = 0;
    std::memcpy(&n, counter->data.data(), 4);
    EXPECT_EQ(n, static_cast<uint32_t>(kWriters * kRounds));
}

TEST(KeyStore, ATransactionLandsWholeOrNotAtAll) {
    oku::testing::TempRoot root;
    KeyStore& ks = KeyStore::machine();
    ASSERT_TRUE(ks.transaction([&] {
        return ks.write("K", "a", REG_BINARY, bytes("1")) && ks.write("K", "b", REG_BINARY, bytes("2"));
    }));
    EXPECT_EQ(ks.valueNames("K"), (std::vector<std::string>{"a", "b"}));
    // The result of the callback decides: false undoes the write already made inside and becomes
    // the result of the transaction.
    EXPECT_FALSE(ks.transaction([&] {
        ks.write("K", "a", REG_BINARY, bytes("changed"));
        return false;
    }));
    EXPECT_EQ(ks.read("K", "a")->data, bytes("1"));
}

TEST(KeyStore, LinksAreNotFollowedAndSideFilesArePrivate) {
    oku::testing::TempRoot root;
    namespace fs = std::filesystem;
    const fs::path db = root.path() / "registry.db";
    // This file is never made by the test, so finding it would prove that an open had created it
    // through the link.
    const fs::path elsewhere = root.path() / "elsewhere.db";
    struct Case {
        const char* planted;  // the file replaced by a link
    } links[] = {{""}, {"-wal"}, {"-shm"}};
    for (auto c : links) {
        SCOPED_TRACE(c.planted);
        // Clears what the round before left. Removing a link leaves its target alone, and a
        // missing file is no error.
        fs::remove_all(db), fs::remove(db.string() + "-wal"), fs::remove(db.string() + "-shm");
        fs::create_symlink(elsewhere, db.string() + c.planted);
        KeyStore ks(db);
        EXPECT_FALSE(ks.isOpen());
        EXPECT_FALSE(fs::exists(elsewhere));
        fs::remove(db.string() + c.planted);
    }

    // Side files another program left readable by all are narrowed to 0600 on open.
    {
        KeyStore init(db);
        ASSERT_TRUE(init.isOpen());
    }
    for (const char* side : {"-wal", "-shm"}) {
        // Append mode makes the file if it is missing and keeps its contents if it is there.
        std::ofstream(db.string() + side, std::ios::app).flush();
        ::chmod((db.string() + side).c_str(), 0644);
    }
    KeyStore ks(db);
    ASSERT_TRUE(ks.isOpen()) << ks.lastError();
    ASSERT_TRUE(ks.writeBlock("K", "x", 1));
    // Checked while ks is still open, as closing a store may take its side files away.
    for (const char* side : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((db.string() + side).c_str(), &st), 0) << side;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << side;
    }
}

// A store that is no database is refused at once, says which file and why, and is never overwritten.
TEST(KeyStore, ADamagedStoreIsNamedAndLeftAlone) {
    oku::testing::TempRoot root;
    namespace fs = std::filesystem;
    const fs::path db = root.path() / "registry.db";
    std::string good;
    {
        KeyStore init(db);
        ASSERT_TRUE(init.writeBlock("K", "x", 1));
    }
    {
        std::ifstream in(db, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A shorter file would make good.size() - 100 below wrap round to a huge length.
    ASSERT_GE(good.size(), 100u);
    // The first 100 bytes and the total length stay right, so the damage shows only in what
    // follows.
    std::string headerThenJunk = good.substr(0, 100) + std::string(good.size() - 100, '\x5a');
    std::string junkHeader = good;
    // Both the replaced part and its replacement are 16 bytes long, so the rest of the file keeps
    // its place.
    junkHeader.replace(0, 16, "not a store 1234");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text", std::string(4096, 'x')}, {"foreign header", junkHeader}, {"damaged pages", headerThenJunk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Side files of an earlier opening belong to other contents and must not be combined with
        // this case's file.
        fs::remove(db.string() + "-wal"), fs::remove(db.string() + "-shm");
        {
            std::ofstream out(db, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        KeyStore ks(db);
        EXPECT_FALSE(ks.isOpen());
        const auto problem = ks.openProblem();
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(db.string() + " is damaged"), std::string::npos) << *problem;
        // Calls on a store that did not open fail without touching the file, which is compared
        // byte for byte below.
        EXPECT_FALSE(ks.writeBlock("K", "y", 2));
        EXPECT_FALSE(ks.read("K", "x"));
        std::ifstream in(db, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
    }
    fs::remove(db.string() + "-wal"), fs::remove(db.string() + "-shm");
    // With the damaged file gone the same path opens as a new store, so the refusal is not
    // remembered for the path.
    fs::remove(db);
    KeyStore fresh(db);
    EXPECT_TRUE(fresh.isOpen());
    EXPECT_FALSE(fresh.openProblem());
}
