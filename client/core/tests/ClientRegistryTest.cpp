/*
 * Checks how client settings blocks travel between memory, the registry store and the key file
 * that protects their password fields. Most tests set up a temporary root, change blocks through a
 * client or write raw bytes to the store, run a load or save, then compare stored bytes or the
 * state seen by a fresh client. A second client on the same root stands for a restart, since it
 * shares nothing with the first but the store and key file. The root is declared before the
 * clients that use it, so it outlives them. Separate tests cover site value parsing, typed
 * password conversion and the group list file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "client/core/CClientRegistry.h"
#include "client/core/FieldCipher.h"
#include "client/core/MultiGroupList.h"
#include "client/core/SettingsPasswords.h"
#include "client/core/SiteValue.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"
#include "platform/Win32Types.h"
#include "platform/testing/TempRoot.h"

using namespace oku;

namespace {

// Reads the raw stored bytes past CClientRegistry, so protected password fields come back in their
// protected form. A missing value and an empty one both give an empty vector; tests that must tell
// them apart call read() themselves.
std::vector<uint8_t> stored(int section) {
    auto v = KeyStore::machine().read(kRegistrySections[section].key);
    return v ? v->data : std::vector<uint8_t>{};
}

// Copies the whole object representation, padding included, so two blocks compare equal only if
// each byte matches. It suits flat blocks without pointers.
template <typename T>
std::vector<uint8_t> bytesOf(const T& block) {
    auto* p = reinterpret_cast<const uint8_t*>(&block);
    return {p, p + sizeof block};
}

// Members are initialised in declaration order, so blocks has to stay above reg, whose constructor
// dereferences it. The reset in the constructor body then fills the same blocks that reg works on.
struct Client {
    Client() : blocks(std::make_unique<ClientRegistryBlocks>()), reg(*blocks, KeyStore::machine()) {
        blocks->ResetToStartup();
    }
    std::unique_ptr<ClientRegistryBlocks> blocks;
    CClientRegistry reg;
};

}  // namespace

// With an empty store, LoadStartSections has to write a value for each section except
// kSectionOther. The expected image is all zeros apart from the few start values patched in below.
TEST(ClientRegistry, CleanStartWritesTheStartValues) {
    oku::testing::TempRoot root;
    Client c;
    ASSERT_EQ(c.reg.LoadStartSections(), 1);
    for (int s = 0; s < kRegistrySectionCount; ++s) {
        SCOPED_TRACE(s);
        auto v = KeyStore::machine().read(kRegistrySections[s].key);
        if (s == kSectionOther) {  // loaded only around a modem call
            EXPECT_FALSE(v);
            continue;
        }
        ASSERT_TRUE(v);
        // The type tag is REG_DWORD even though the data is a whole block, so the length has to
        // come from the data and not from the type.
        EXPECT_EQ(v->type, REG_DWORD);
        std::vector<uint8_t> want(kRegistrySections[s].size, 0);
        // The port is stored low byte first: 5824 is 0x16C0, so byte 4 holds 0xC0 and byte 5 holds
        // 0x16.
        if (s == kSectionSystem) want[4] = 5824 & 0xFF, want[5] = 5824 >> 8;
        if (s == kSectionSystemInfo) want[0] = 5;
        EXPECT_EQ(v->data, want);
    }
    EXPECT_EQ(uint16_t{c.blocks->system.alarmPort}, 5824);
}

TEST(ClientRegistry, StartKeepsStoredBlocksAndOnlyClearsSystemInfoByteOne) {
    oku::testing::TempRoot root;
    auto& store = KeyStore::machine();
    std::vector<uint8_t> info(131);
    // Each byte gets a distinct non-zero value from 1 to 131, so a cleared or shifted byte shows
    // up. Byte 1 starts as 2 and is the only one expected to become 0.
    for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(store.writeBlock(kRegistrySections[kSectionSystemInfo].key, info.data(), info.size()));
    MultiConnectBlock multi{};
    multi.entries[2].type = 1;
    std::strcpy(multi.entries[2].serverName, "Lobby");
    std::strcpy(multi.entries[2].password, "plain-pw");  // a block from before protection
    multi.entries[2].port = 5823;
    ASSERT_TRUE(store.writeBlock(kRegistrySections[kSectionMultiConnect].key, &multi, sizeof multi));

    Client c;
    ASSERT_EQ(c.reg.LoadStartSections(), 1);
    info[1] = 0;
    EXPECT_EQ(stored(kSectionSystemInfo), info);
    // The plain password also stays as it was in the store: loading accepts it but does not
    // rewrite the block in protected form. Only a save does that.
    EXPECT_EQ(stored(kSectionMultiConnect), bytesOf(multi));  // not written when it exists
    EXPECT_EQ(bytesOf(c.blocks->multiConnect), bytesOf(multi));
    EXPECT_EQ(stored(kSectionSystem).size(), 9586u);  // the missing System key was written
}

TEST(ClientRegistry, ShortAndLongStoredValues) {
    oku::testing::TempRoot root;
    auto& store = KeyStore::machine();
    struct Case {
        size_t storedSize;
    } cases[] = {{1}, {10}, {582}, {700}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.storedSize);
        std::vector<uint8_t> value(cs.storedSize, 0x5A);
        ASSERT_TRUE(store.writeBlock(kRegistrySections[kSectionDisplay].key, value.data(), value.size()));
        Client c;
        // The 0xEE fill marks bytes the read did not touch. With a stored size of 10, bytes 0 to 9
        // must become 0x5A and the rest stay 0xEE; a value at least as long as the block replaces
        // all of it.
        std::memset(&c.blocks->display, 0xEE, sizeof c.blocks->display);
        ASSERT_EQ(c.reg.ReadRegistrySection(kSectionDisplay), 1);
        auto got = bytesOf(c.blocks->display);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], i < cs.storedSize ? 0x5A : 0xEE) << i;  // the rest keeps its content
    }
    Client c;
    EXPECT_EQ(c.reg.ReadRegistrySection(kSectionOther), 0);  // missing: unchanged
    // Section numbers outside the table give 0 for reading and for saving, the same result as a
    // missing value, so callers can't tell the two apart from the return value.
    EXPECT_EQ(c.reg.ReadRegistrySection(11), 0);
    EXPECT_EQ(c.reg.SaveRegistrySection(-1), 0);
}

TEST(ClientRegistry, AFailedWriteIsReported) {
    oku::testing::TempRoot root;
    // The parent folder does not exist, so the store can't open its file. The registry object
    // still accepts the closed store and reports the failure through its return values.
    KeyStore broken(root.path() / "no-such-folder" / "registry.db");
    ASSERT_FALSE(broken.isOpen());
    auto blocks = std::make_unique<ClientRegistryBlocks>();
    blocks->ResetToStartup();
    CClientRegistry reg(*blocks, broken);
    EXPECT_EQ(reg.SaveRegistrySection(kSectionDisplay), 0);
    EXPECT_EQ(reg.LoadRegistrySection(kSectionSystemInfo), 0);
    EXPECT_EQ(blocks->systemInfo.bytes[0], 5);  // the defaults are in memory all the same
    EXPECT_EQ(reg.LoadStartSections(), 0);
}

// A site row is 464 bytes and a block holds 20 of them, 9280 bytes in all. Row r lands in section
// 6 + r / 20 at offset (r % 20) * 464, so row 99 goes to section 10 at 19 * 464 = 8816. The cases
// take the first and last row of a block and the first row of the next one.
TEST(ClientRegistry, SiteRowsLandInTheirBlockAndOffset) {
    oku::testing::TempRoot root;
    Client c;
    struct Case {
        int row, section;
        size_t offset;
    } cases[] = {{0, 6, 0}, {19, 6, 8816}, {20, 7, 0}, {99, 10, 8816}};
    for (auto cs : cases) {
        std::string name = "site" + std::to_string(cs.row);
        // The third argument selects the direction: 1 writes the text and 0 reads the column. A
        // write reports success as number 0, while a read puts the value itself in number or text.
        EXPECT_EQ(SiteValue(c.blocks->sites, cs.row, 1, kSiteColumnType, "1").number, 0);
        EXPECT_EQ(SiteValue(c.blocks->sites, cs.row, 1, kSiteColumnName, name).number, 0);
        EXPECT_EQ(SiteValue(c.blocks->sites, cs.row, 1, kSiteColumnAddress, "10.0.0.9").number, 0);
        EXPECT_EQ(SiteValue(c.blocks->sites, cs.row, 1, kSiteColumnPort, "5823").number, 0);
        EXPECT_EQ(SiteValue(c.blocks->sites, cs.row, 1, kSiteColumnSpeed, "2").number, 0);
    }
    for (int s = 6; s <= 10; ++s) ASSERT_EQ(c.reg.SaveRegistrySection(s), 1);
    for (auto cs : cases) {
        SCOPED_TRACE(cs.row);
        auto block = stored(cs.section);
        ASSERT_EQ(block.size(), 9280u);
        // The offsets below fix the stored row layout: type at 0, speed at 1, the name from 2, the
        // address from 82 and the port at 162, low byte first. Changing the row structure would
        // make blocks already stored unreadable.
        const uint8_t* r = block.data() + cs.offset;
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[1], 2);
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 2), ("site" + std::to_string(cs.row)).c_str());
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 82), "10.0.0.9");
        EXPECT_EQ(r[162] | r[163] << 8, 5823);
    }
    // Reading them back through a fresh client gives the same values.
    Client again;
    ASSERT_EQ(again.reg.LoadStartSections(), 1);
    auto got = SiteValue(again.blocks->sites, 99, 0, kSiteColumnName);
    EXPECT_EQ(got.text, "site99");
    EXPECT_EQ(SiteValue(again.blocks->sites, 99, 0, kSiteColumnPort).number, 5823);
}

// The cases share row 7 and run in order, so a rejected number must leave what the previous case
// stored. "65536" returns -1 and the port stays 65535; "256" returns -1 and the type stays 3. Text
// without leading digits counts as 0 and "12ab" as 12, while "-5" gives 0 without an error.
TEST(ClientRegistry, SiteValueParsesNumbersAndBoundsTexts) {
    auto blocks = std::make_unique<ClientRegistryBlocks>();
    SiteTable& t = blocks->sites;
    struct Case {
        int column;
        const char* text;
        int32_t result;
        int32_t stored;
    } numbers[] = {
        {kSiteColumnPort, "65535", 0, 65535},
        {kSiteColumnPort, "65536", -1, 65535},
        {kSiteColumnPort, "99999999999999", -1, 65535},
        {kSiteColumnPort, "abc", 0, 0},
        {kSiteColumnPort, "12ab", 0, 12},
        {kSiteColumnPort, "-5", 0, 0},
        {kSiteColumnType, "3", 0, 3},
        {kSiteColumnType, "256", -1, 3},
        {kSiteColumnSpeed, "2", 0, 2},
        {kSiteColumnSpeed, "300", -1, 2},
    };
    for (auto cs : numbers) {
        SCOPED_TRACE(cs.text);
        EXPECT_EQ(SiteValue(t, 7, 1, cs.column, cs.text).number, cs.result);
        EXPECT_EQ(SiteValue(t, 7, 0, cs.column).number, cs.stored);
    }
    // Text columns keep at most 79 bytes, which leaves room for the terminator in an 80-byte
    // field. Longer text is cut rather than refused, unlike an overflowing number.
    std::string longName(100, 'n');
    SiteValue(t, 7, 1, kSiteColumnName, longName);
    EXPECT_EQ(SiteValue(t, 7, 0, kSiteColumnName).text, std::string(79, 'n'));
    // The last character takes two bytes, so the text is 78 + 2 = 80 bytes long. Cutting at 79
    // would leave half a character, so the whole character is dropped and 78 bytes remain.
    std::string korean = std::string(78, 'a') + "\xB0\xA1";  // the character would end past byte 79
    SiteValue(t, 7, 1, kSiteColumnAddress, korean);
    EXPECT_EQ(SiteValue(t, 7, 0, kSiteColumnAddress).text, std::string(78, 'a'));

    // An unknown column or a row outside 0 to 99 reads as 0, while a write to such a row gives -1.
    // A read result of 0 therefore doesn't prove that the row exists.
    EXPECT_EQ(SiteValue(t, 7, 0, 9).number, 0);
    EXPECT_EQ(SiteValue(t, 100, 1, kSiteColumnType, "1").number, -1);
    EXPECT_EQ(SiteValue(t, -1, 0, kSiteColumnType).number, 0);
}

TEST(ClientRegistry, PasswordsAreProtectedInTheStoreAndTextInMemory) {
    oku::testing::TempRoot root;
    Client c;
    std::strcpy(c.blocks->multiConnect.entries[3].password, "s3cret");
    std::strcpy(c.blocks->multiConnect.entries[3].loginId, "admin");
    std::strcpy(c.blocks->schedule.entries[19].dialPassword, "dial-pw");
    std::strcpy(c.blocks->schedule.entries[0].lanPassword, "123456789012345");  // fills the field
    // These images are taken before saving. They prove that the save protects a copy, and they
    // serve below as the reference for the stored bytes outside the password fields.
    auto memoryMulti = bytesOf(c.blocks->multiConnect);
    auto memorySchedule = bytesOf(c.blocks->schedule);
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 1);
    EXPECT_EQ(bytesOf(c.blocks->multiConnect), memoryMulti);  // memory keeps the texts
    EXPECT_EQ(bytesOf(c.blocks->schedule), memorySchedule);

    struct stat st {};
    // The first save of a password creates the key file. Masking with 0777 drops the file type
    // bits, leaving read and write for the owner alone.
    ASSERT_EQ(::stat(FieldCipher::installationKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Only the non-empty password fields differ from memory, each in protected form.
    auto multi = stored(kSectionMultiConnect);
    size_t pw = 3 * sizeof(MultiConnectEntry) + offsetof(MultiConnectEntry, password);
    for (size_t i = 0; i < multi.size(); ++i) {
        if (i >= pw && i < pw + 16) continue;
        ASSERT_EQ(multi[i], memoryMulti[i]) << i;
    }
    EXPECT_TRUE(FieldCipher::isProtected(reinterpret_cast<const char*>(&multi[pw]), 16));
    EXPECT_EQ(std::search(multi.begin(), multi.end(), std::begin("s3cret"), std::end("s3cret") - 1),
              multi.end());
    auto sched = stored(kSectionSchedule);
    // The schedule block has one byte in front of its entries, hence the leading 1; the
    // MultiConnect block starts directly with entry 0.
    size_t dial = 1 + 19 * sizeof(ScheduleEntry) + offsetof(ScheduleEntry, dialPassword);
    size_t lan = 1 + offsetof(ScheduleEntry, lanPassword);
    EXPECT_TRUE(FieldCipher::isProtected(reinterpret_cast<const char*>(&sched[dial]), 16));
    EXPECT_TRUE(FieldCipher::isProtected(reinterpret_cast<const char*>(&sched[lan]), 16));

    // Saving again gives the same bytes; a fresh client reads the texts back.
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
    EXPECT_EQ(stored(kSectionMultiConnect), multi);
    Client again;
    ASSERT_EQ(again.reg.LoadStartSections(), 1);
    EXPECT_STREQ(again.blocks->multiConnect.entries[3].password, "s3cret");
    EXPECT_STREQ(again.blocks->schedule.entries[19].dialPassword, "dial-pw");
    // Exactly 15 bytes are compared, the longest password the 16-byte field can hold together with
    // its terminator.
    EXPECT_EQ(std::string(again.blocks->schedule.entries[0].lanPassword, 15), "123456789012345");
    EXPECT_EQ(again.reg.UnreadablePasswords(), 0);

    // Under another installation key the protected forms do not open and are cleared, not misread.
    // A wrong key passes the check by chance (about 1 in 1,300 pairs), so both keys are fixed here.
    auto useKey = [](uint8_t fill) {
        FieldCipher::Key key{};
        key.fill(fill);
        std::ofstream(FieldCipher::installationKeyPath(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(key.data()), key.size());
    };
    useKey(3);
    {
        // The stored form was made under the earlier key, so it is saved again under key 3.
        // Reading it back first shows that this form does open, which means the later failure
        // comes from the change to key 7 alone.
        Client known;
        std::strcpy(known.blocks->multiConnect.entries[3].password, "s3cret");
        std::strcpy(known.blocks->multiConnect.entries[3].loginId, "admin");
        ASSERT_EQ(known.reg.SaveRegistrySection(kSectionMultiConnect), 1);
        Client same;
        ASSERT_EQ(same.reg.ReadRegistrySection(kSectionMultiConnect), 1);
        ASSERT_STREQ(same.blocks->multiConnect.entries[3].password, "s3cret");
    }
    useKey(7);
    Client wrongKey;
    // Only this section is read. The schedule block still holds two passwords protected under the
    // first key, and loading it too would raise the unreadable count above 1.
    ASSERT_EQ(wrongKey.reg.ReadRegistrySection(kSectionMultiConnect), 1);
    EXPECT_STREQ(wrongKey.blocks->multiConnect.entries[3].password, "");
    EXPECT_STREQ(wrongKey.blocks->multiConnect.entries[3].loginId, "admin");
    EXPECT_EQ(wrongKey.reg.UnreadablePasswords(), 1);
}

TEST(ClientRegistry, PlainPasswordsOfOlderBlocksAreReadAndBounded) {
    oku::testing::TempRoot root;
    ScheduleSettings old{};
    std::strcpy(old.entries[4].lanPassword, "older");
    // All 16 bytes are filled, so the reader has to supply the end of the string itself: it keeps
    // 15 characters and turns the last byte into the terminator.
    std::memset(old.entries[5].dialPassword, 'x', 16);  // no terminator in the field
    ASSERT_TRUE(KeyStore::machine().writeBlock(kRegistrySections[kSectionSchedule].key, &old, sizeof old));
    Client c;
    ASSERT_EQ(c.reg.ReadRegistrySection(kSectionSchedule), 1);
    EXPECT_STREQ(c.blocks->schedule.entries[4].lanPassword, "older");
    EXPECT_STREQ(c.blocks->schedule.entries[5].dialPassword, std::string(15, 'x').c_str());
    EXPECT_EQ(c.blocks->schedule.entries[5].lanId[0], 0);  // did not run into the next field
}

TEST(MultiGroupList, GroupsCountPartialRecordsAndMissingFile) {
    oku::testing::TempRoot root;
    auto path = root.path() / "MultiGroupList.lgr";
    std::vector<MultiConnectGroup> groups;
    // A missing file is not an error: the call returns 1, leaves the list empty and creates a file
    // of 0 bytes. No cipher is needed for that.
    ASSERT_EQ(LoadMultiGroupList(path, groups, nullptr), 1);
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(std::filesystem::exists(path));  // made empty
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    auto cipher = FieldCipher::installation();
    ASSERT_TRUE(cipher);
    std::vector<MultiConnectGroup> file(3);
    for (int g = 0; g < 3; ++g) {
        file[g].block.entries[0].type = 1;
        file[g].block.entries[0].port = static_cast<uint16_t>(6000 + g);
        std::strcpy(file[g].block.entries[1].password, "plain");
    }
    // The label names the entry inside its block but not the group, so the form in group 2 uses
    // index 0. Loading must build the same label or the password won't open.
    cipher->protect("guarded", "MultiConnect/0/password", file[2].block.entries[0].password, 16);
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(file.data()),
                               reinterpret_cast<uint8_t*>(file.data() + file.size()));
    // The file length is no longer a multiple of the record size. The loader takes the three whole
    // records and ignores the 100 bytes left over.
    bytes.resize(bytes.size() + 100, 0xCC);  // a partial fourth record
    ASSERT_TRUE(writeFileAtomic(path, bytes));
    ASSERT_EQ(LoadMultiGroupList(path, groups, &*cipher), 1);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(uint16_t{groups[1].block.entries[0].port}, 6001);
    EXPECT_STREQ(groups[0].block.entries[1].password, "plain");
    EXPECT_STREQ(groups[2].block.entries[0].password, "guarded");

    // One record more than the loader accepts: of 101 whole records, 100 are kept.
    bytes.assign(sizeof(MultiConnectGroup) * 101, 0);
    ASSERT_TRUE(writeFileAtomic(path, bytes));
    LoadMultiGroupList(path, groups, nullptr);
    EXPECT_EQ(groups.size(), 100u);
}

namespace {

namespace fs = std::filesystem;

// Takes the full fixed-size field, zero bytes included, so protected forms are compared as raw
// bytes and not as C strings. There is no length check, so the block must reach at least offset +
// kPasswordFieldSize.
std::string passwordAt(const std::vector<uint8_t>& block, size_t offset) {
    return {reinterpret_cast<const char*>(block.data() + offset), kPasswordFieldSize};
}

// Byte offsets of the three password fields set by saveThreePasswords, counted from the start of
// each stored value. The schedule offsets add 1 for the byte before its entries.
const size_t kMulti3 = 3 * sizeof(MultiConnectEntry) + offsetof(MultiConnectEntry, password);
const size_t kDial19 = 1 + 19 * sizeof(ScheduleEntry) + offsetof(ScheduleEntry, dialPassword);
const size_t kLan0 = 1 + offsetof(ScheduleEntry, lanPassword);

// Three passwords of two blocks, saved under the installation key.
void saveThreePasswords() {
    Client c;
    auto& e = c.blocks->multiConnect.entries[3];
    e.type = 1;
    std::strcpy(e.address, "10.0.0.3");
    e.port = 5823;
    std::strcpy(e.loginId, "admin");
    std::strcpy(e.password, "s3cret");
    std::strcpy(c.blocks->schedule.entries[19].telephone, "0212345678");
    std::strcpy(c.blocks->schedule.entries[19].dialPassword, "dial-pw");
    std::strcpy(c.blocks->schedule.entries[0].address, "10.0.0.9");
    std::strcpy(c.blocks->schedule.entries[0].lanPassword, "123456789012345");
    // A failing ASSERT here leaves only this helper; the calling test carries on and may then fail
    // on later checks as well.
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 1);
}

void expectThreePasswords(const Client& c) {
    EXPECT_STREQ(c.blocks->multiConnect.entries[3].password, "s3cret");
    EXPECT_STREQ(c.blocks->schedule.entries[19].dialPassword, "dial-pw");
    EXPECT_EQ(std::string(c.blocks->schedule.entries[0].lanPassword, 15), "123456789012345");
}

// Changes a stored block directly through the KeyStore, as if something other than the client had
// edited it. Going through CClientRegistry would protect the passwords again for the edited entry
// and hide the effect under test. The edit sees protected forms, not password texts.
template <typename Block>
void editStored(int section, const std::function<void(Block&)>& edit) {
    auto block = std::make_unique<Block>();
    auto bytes = stored(section);
    ASSERT_EQ(bytes.size(), sizeof(Block));
    std::memcpy(block.get(), bytes.data(), sizeof(Block));
    edit(*block);
    ASSERT_TRUE(KeyStore::machine().writeBlock(kRegistrySections[section].key, block.get(), sizeof(Block)));
}

}  // namespace

// Each case starts in its own root with three saved passwords, then spoils the key file. A client
// working in that state must neither show nor destroy the unreadable forms, so that putting the
// good key back recovers them.
TEST(ClientRegistry, PasswordsSavedWhileTheKeyIsUnusableReadBackOnceItReturns) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        bool newPasswordSaves;  // a password typed meanwhile can be protected
    } cases[] = {
        {"damaged key", [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << "short"; }, false},
        {"missing key", [](const fs::path& p) { fs::remove(p); }, false},
        {"another key", [](const fs::path& p) { writeFileAtomic(p, std::vector<uint8_t>(32, 7), 0600); },
         true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        oku::testing::TempRoot root;
        saveThreePasswords();
        const fs::path keyPath = FieldCipher::installationKeyPath();
        const auto goodKey = readWholeFile(keyPath);
        ASSERT_TRUE(goodKey);
        // Stored images from before the key is spoiled; they hold the forms that later saves must
        // carry through unchanged.
        const auto multi = stored(kSectionMultiConnect), schedule = stored(kSectionSchedule);
        cs.spoil(keyPath);
        {
            Client c;
            ASSERT_EQ(c.reg.LoadStartSections(), 1);
            EXPECT_STREQ(c.blocks->multiConnect.entries[3].password, "");  // never sent as a password
            EXPECT_STREQ(c.blocks->schedule.entries[19].dialPassword, "");
            EXPECT_EQ(c.reg.UnreadablePasswords(), 3);
            EXPECT_TRUE(c.reg.TakePasswordNotice());
            EXPECT_FALSE(c.reg.TakePasswordNotice());  // told once

            // Saving other changes writes the unreadable forms back as they were.
            std::strcpy(c.blocks->multiConnect.entries[3].serverName, "Lobby");
            ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
            ASSERT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 1);
            // Only the password field is compared, since the block now differs in serverName. The
            // schedule was not edited, so there the whole value must match.
            EXPECT_EQ(passwordAt(stored(kSectionMultiConnect), kMulti3), passwordAt(multi, kMulti3));
            EXPECT_EQ(stored(kSectionSchedule), schedule);

            // A new password needs a usable key; a missing one is not replaced while forms depend on it.
            const auto before = stored(kSectionMultiConnect);
            std::strcpy(c.blocks->multiConnect.entries[5].password, "typed");
            // With another valid key the save succeeds, and the block then holds forms made under
            // two keys: entry 3 under the original and entry 5 under the new one. With a damaged
            // or missing key the save returns 0 and the stored block stays as it was.
            EXPECT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), cs.newPasswordSaves ? 1 : 0);
            if (!cs.newPasswordSaves) {
                EXPECT_EQ(stored(kSectionMultiConnect), before);
            }
            EXPECT_EQ(passwordAt(stored(kSectionMultiConnect), kMulti3), passwordAt(multi, kMulti3));
            if (std::string(cs.name) == "missing key") {
                EXPECT_FALSE(fs::exists(keyPath));
            }
        }
        // The inner client is gone by now, so the next one starts from the store and the restored
        // key alone. Entry 3 still opens although its serverName changed, because that field is
        // not bound to the password.
        ASSERT_TRUE(writeFileAtomic(keyPath, *goodKey, 0600));
        Client restored;
        ASSERT_EQ(restored.reg.LoadStartSections(), 1);
        expectThreePasswords(restored);
        EXPECT_STREQ(restored.blocks->multiConnect.entries[3].serverName, "Lobby");
        EXPECT_EQ(restored.reg.UnreadablePasswords(),
                  cs.newPasswordSaves ? 1 : 0);  // typed under the other key
    }
}

TEST(ClientRegistry, AKeyIsMadeOnlyWhenNoStoredPasswordDependsOnTheMissingOne) {
    oku::testing::TempRoot root;
    const fs::path keyPath = FieldCipher::installationKeyPath();
    {
        Client c;
        ASSERT_EQ(c.reg.LoadStartSections(), 1);
        EXPECT_FALSE(fs::exists(keyPath));  // reading makes no key
        std::strcpy(c.blocks->schedule.entries[2].lanPassword, "first");
        ASSERT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 1);
        EXPECT_TRUE(fs::exists(keyPath));
    }
    fs::remove(keyPath);
    Client c;
    ASSERT_EQ(c.reg.LoadStartSections(), 1);
    EXPECT_EQ(c.reg.PasswordKeyState(), FieldCipher::KeyState::kMissing);
    // The stored Schedule form depends on the lost key, so saving a MultiConnect password makes none.
    std::strcpy(c.blocks->multiConnect.entries[0].password, "second");
    EXPECT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 0);
    EXPECT_FALSE(fs::exists(keyPath));
    // Once the lost password is typed again nothing depends on the old key.
    std::strcpy(c.blocks->schedule.entries[2].lanPassword, "first");
    // The schedule has to be saved first. That replaces the last form made under the lost key, so
    // a new key can be created, and the MultiConnect save that was refused above then succeeds
    // with it.
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 1);
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
    Client again;
    ASSERT_EQ(again.reg.LoadStartSections(), 1);
    EXPECT_STREQ(again.blocks->schedule.entries[2].lanPassword, "first");
    EXPECT_STREQ(again.blocks->multiConnect.entries[0].password, "second");
}

TEST(ClientRegistry, AnEntryChangedInTheStoreNoLongerOpensItsPassword) {
    oku::testing::TempRoot root;
    {
        Client c;
        // All five entries get the same address, port, login and password. Entries 3 and 4
        // therefore differ only in position, so a form copied between them can fail only because
        // the position is bound too.
        for (int e = 0; e < 5; ++e) {
            auto& m = c.blocks->multiConnect.entries[e];
            std::strcpy(m.address, "10.0.0.1");
            m.port = 5823;
            std::strcpy(m.loginId, "admin");
            std::strcpy(m.password, "pw");
        }
        auto& s = c.blocks->schedule.entries;
        std::strcpy(s[0].address, "10.0.0.2"), std::strcpy(s[0].lanId, "admin"),
            std::strcpy(s[0].lanPassword, "lan");
        std::strcpy(s[1].telephone, "0212345678"), std::strcpy(s[1].dialPassword, "dial");
        ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
        ASSERT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 1);
    }
    editStored<MultiConnectBlock>(kSectionMultiConnect, [](MultiConnectBlock& b) {
        std::strcpy(b.entries[0].address, "10.6.6.6");
        b.entries[1].port = 5800;
        std::strcpy(b.entries[2].loginId, "guest");
        std::strcpy(b.entries[3].serverName, "Renamed");  // not part of the binding
        std::memcpy(b.entries[4].password, b.entries[3].password,
                    kPasswordFieldSize);  // another field's form
    });
    editStored<ScheduleSettings>(kSectionSchedule, [](ScheduleSettings& b) {
        std::strcpy(b.entries[0].address, "10.6.6.6");
        std::strcpy(b.entries[1].telephone, "0299999999");
    });
    Client c;
    ASSERT_EQ(c.reg.LoadStartSections(), 1);
    // Entry 3 keeps its password, since only its serverName changed. Entries 0, 1 and 2 lose
    // theirs through the address, port and login, and entry 4 through the copied form. With the
    // two schedule entries that makes 4 + 2 = 6 unreadable passwords.
    const char* want[] = {"", "", "", "pw", ""};
    for (int e = 0; e < 5; ++e) EXPECT_STREQ(c.blocks->multiConnect.entries[e].password, want[e]) << e;
    EXPECT_STREQ(c.blocks->schedule.entries[0].lanPassword, "");
    EXPECT_STREQ(c.blocks->schedule.entries[1].dialPassword, "");
    EXPECT_EQ(c.reg.UnreadablePasswords(), 6);
}

TEST(ClientRegistry, FormsBoundToTheFieldNameAloneAreReadOnceAndStoredBoundToTheirEntry) {
    oku::testing::TempRoot root;
    auto cipher = FieldCipher::installation();
    ASSERT_TRUE(cipher);
    auto old = std::make_unique<MultiConnectBlock>();
    std::strcpy(old->entries[2].address, "10.0.0.2");
    old->entries[2].port = 5823;
    // This label holds just the block, entry number and field, without the entry's address or
    // port. The block is written without the separate value that records how each form is bound,
    // so the reader has to find the older binding itself.
    ASSERT_TRUE(
        cipher->protect("old-pw", "MultiConnect/2/password", old->entries[2].password, kPasswordFieldSize));
    ASSERT_TRUE(
        KeyStore::machine().writeBlock(kRegistrySections[kSectionMultiConnect].key, old.get(), sizeof *old));
    {
        Client c;
        ASSERT_EQ(c.reg.ReadRegistrySection(kSectionMultiConnect), 1);
        EXPECT_STREQ(c.blocks->multiConnect.entries[2].password, "old-pw");
        // The read has already written the block back, with no save call in between. The field
        // must differ from the old form because it is now bound to the entry's content as well.
        auto rewritten = stored(kSectionMultiConnect);
        const size_t at = 2 * sizeof(MultiConnectEntry) + offsetof(MultiConnectEntry, password);
        EXPECT_NE(passwordAt(rewritten, at), std::string(old->entries[2].password, kPasswordFieldSize));
        auto forms =
            KeyStore::machine().read(kRegistrySections[kSectionMultiConnect].key, kPasswordFormsValue);
        ASSERT_TRUE(forms);
        ASSERT_EQ(forms->data.size(), 16u);
        // The separate value has one byte per entry; index 2 belongs to the entry used here and
        // marks its form as bound to the entry.
        EXPECT_EQ(forms->data[2], kFormByEntry);
    }
    // Now bound, the password no longer follows a changed address; the old way is not tried again.
    editStored<MultiConnectBlock>(
        kSectionMultiConnect, [](MultiConnectBlock& b) { std::strcpy(b.entries[2].address, "10.6.6.6"); });
    Client c;
    ASSERT_EQ(c.reg.ReadRegistrySection(kSectionMultiConnect), 1);
    EXPECT_STREQ(c.blocks->multiConnect.entries[2].password, "");
    EXPECT_EQ(c.reg.UnreadablePasswords(), 1);
}

TEST(ClientRegistry, PasswordsThatCannotBeStoredWholeAreRefused) {
    // A password is refused as a whole instead of being cut, since a shortened one would fail at
    // login without a visible reason. The limit counts code page 949 bytes, not characters: 14
    // digits and one Hangul syllable make 14 + 2 = 16 bytes, one more than fits. An empty text is
    // valid and differs from a refusal.
    struct Case {
        const char* typed;  // UTF-8
        std::optional<std::string> kept;
    } cases[] = {
        {"pass\xF0\x9F\x98\x80", std::nullopt},  // a character code page 949 lacks
        {"tab\there", std::nullopt},
        {"1234567890123456", std::nullopt},  // 16 bytes
        {"123456789012345", "123456789012345"},
        {"\xEA\xB0\x80\xEB\x82\x98", "\xB0\xA1\xB3\xAA"},  // two Hangul syllables
        {"12345678901234\xEA\xB0\x80", std::nullopt},      // the last character would end at byte 16
        {"", ""},
    };
    for (const auto& cs : cases) EXPECT_EQ(TypedPassword(cs.typed), cs.kept) << cs.typed;

    // Bytes that did not come through the page are refused by the save, which changes nothing then.
    oku::testing::TempRoot root;
    Client c;
    std::strcpy(c.blocks->multiConnect.entries[1].password, "fine");
    ASSERT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 1);
    const auto before = stored(kSectionMultiConnect);
    // The first literal is split because a hex escape takes in all hex digits after it, and "cd"
    // would become part of \x80. The last one is a lead byte without its second byte.
    for (const char* bad : {"ab\x80"
                            "cd",
                            "a\tb", "\xB0"}) {
        std::strcpy(c.blocks->multiConnect.entries[1].password, bad);
        EXPECT_EQ(c.reg.SaveRegistrySection(kSectionMultiConnect), 0) << bad;
        EXPECT_EQ(stored(kSectionMultiConnect), before);
    }
    // 0x7F is a control character as well, and the schedule section applies the same check as
    // MultiConnect.
    std::strcpy(c.blocks->schedule.entries[7].dialPassword, "x\x7f");
    EXPECT_EQ(c.reg.SaveRegistrySection(kSectionSchedule), 0);
}
