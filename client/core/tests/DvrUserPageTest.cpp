// The recorder's user list without widgets: add, change and delete through the editor's rules, the
// list's lines, and what the page writes back and sends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/DvrUserPageCore.h"

using namespace oku::client::setup;
namespace usr = oku::user_record;

namespace {

struct SampleUser {
    const char* id;
    uint8_t level;
};

std::unique_ptr<oku::RecorderConfig> Sample(std::initializer_list<SampleUser> users) {
    auto c = std::make_unique<oku::RecorderConfig>();
    int i = 0;
    for (const SampleUser& u : users) {
        auto r = c->user(i++);
        r.setU8(usr::kInUse, 1);
        r.setText(usr::kId, usr::kIdSize, u.id);
        r.setText(usr::kPassword, usr::kPasswordSize, "pw");
        r.setU8(usr::kLevel, u.level);
        r.setU8(usr::kConnection, 1);
        r.setU8(100, uint8_t(0x40 + i));  // bytes the client never reads travel with their record
    }
    for (size_t k = 0; k < oku::kUserTailSize; ++k) c->userTail()[k] = uint8_t(k);
    return c;
}

constexpr std::array<uint8_t, oku::kCameraCount> kFourCameras = {1, 1, 1, 1};

// The editor opened on record `index` (-1: a new user), as the page opens it.
std::unique_ptr<UserEditModel> Editor(const DvrUserPageCore& page, int index, uint32_t model = 0x10001100) {
    return std::make_unique<UserEditModel>(page.Users(), index, model, kFourCameras);
}

// Adds a user the way the operator does: ID, password twice, OK, then into the page.
Notice AddUser(DvrUserPageCore& page, const char* id, int level = kLevelUser) {
    if (Notice n = page.CanAdd()) return n;
    auto e = Editor(page, -1);
    e->SetText(kIdcUserId, id);
    e->SetText(kIdcUserPassword, "secret");
    e->SetText(kIdcUserConfirm, "secret");
    if (level != kLevelUser) e->SetLevel(level);
    if (Notice n = e->Accept()) return n;
    return page.Commit(-1, e->Record());
}

Notice SetLevel(DvrUserPageCore& page, int index, int level) {
    auto e = Editor(page, index);
    e->SetLevel(level);
    if (Notice n = e->Accept()) return n;
    return page.Commit(index, e->Record());
}

Notice Delete(DvrUserPageCore& page, int index) {
    if (Notice n = page.AskDelete(index)) return n;
    page.Delete(index);
    return {};
}

std::vector<std::string> Users(const DvrUserPageCore& page) {
    std::vector<std::string> out;
    for (int i = 0; i < page.Count(); ++i) {
        const auto r = page.Record(i);
        out.push_back(std::string(oku::fieldText(reinterpret_cast<const char*>(&r[usr::kId]), 16)) + "/" +
                      std::to_string(r[usr::kLevel]));
    }
    return out;
}

TEST(DvrUserPage, OperationsOnTheUserList) {
    struct Case {
        const char* name;
        std::function<Notice(DvrUserPageCore&)> operation;
        Notice notice;
        std::vector<std::string> after;  // ID/level of the users in use afterwards
    };
    const Notice idExisted{4, {}}, lastAdmin{0, kLastAdministrator};
    const Case cases[] = {
        {"add", [](auto& p) { return AddUser(p, "op"); }, {}, {"admin/0", "watch/2", "power/1", "op/2"}},
        {"add an existing ID",
         [](auto& p) { return AddUser(p, "watch"); },
         idExisted,
         {"admin/0", "watch/2", "power/1"}},
        {"IDs differ by case",
         [](auto& p) { return AddUser(p, "Watch"); },
         {},
         {"admin/0", "watch/2", "power/1", "Watch/2"}},
        {"edit level",
         [](auto& p) { return SetLevel(p, 1, kLevelPowerUser); },
         {},
         {"admin/0", "watch/1", "power/1"}},
        {"delete", [](auto& p) { return Delete(p, 1); }, {}, {"admin/0", "power/1"}},
        {"delete the last administrator",
         [](auto& p) { return Delete(p, 0); },
         lastAdmin,
         {"admin/0", "watch/2", "power/1"}},
        {"demote the last administrator",
         [](auto& p) { return SetLevel(p, 0, kLevelUser); },
         lastAdmin,
         {"admin/0", "watch/2", "power/1"}},
        {"demote one of two administrators",
         [](auto& p) {
             EXPECT_FALSE(SetLevel(p, 2, kLevelAdministrator));
             return SetLevel(p, 0, kLevelPowerUser);
         },
         {},
         {"admin/1", "watch/2", "power/0"}},
        {"delete one of two administrators",
         [](auto& p) {
             EXPECT_FALSE(AddUser(p, "boss", kLevelAdministrator));
             return Delete(p, 0);
         },
         {},
         {"watch/2", "power/1", "boss/0"}},
        {"add when all 128 are in use",
         [](auto& p) {
             for (int i = 3; i < 128; ++i) EXPECT_FALSE(AddUser(p, ("u" + std::to_string(i)).c_str()));
             return AddUser(p, "one more");
         },
         Notice{14, {}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slot = Sample({{"admin", 0}, {"watch", 2}, {"power", 1}});
        DvrUserPageCore page;
        page.CopyIn(*slot);
        const auto before = page.Copy();
        EXPECT_EQ(c.operation(page), c.notice);
        if (c.after.empty()) {
            EXPECT_EQ(page.Count(), 128);
            continue;
        }
        EXPECT_EQ(Users(page), c.after);
        if (c.notice) {  // a refusal changes nothing
            EXPECT_FALSE(page.Modified());
            EXPECT_EQ(page.Copy(), before);
        }
    }
}

TEST(DvrUserPage, DeleteMovesTheFollowingUsersUp) {
    auto slot = Sample({{"u0", 0}, {"u1", 2}, {"u2", 2}, {"u3", 1}, {"u4", 2}});
    DvrUserPageCore page;
    page.CopyIn(*slot);
    ASSERT_FALSE(Delete(page, 2));
    EXPECT_EQ(Users(page), (std::vector<std::string>{"u0/0", "u1/2", "u3/1", "u4/2"}));
    // Whole records move, the bytes the client never reads with them; the record left is all zero.
    EXPECT_EQ(page.Record(2)[100], 0x44);
    EXPECT_EQ(page.Record(4), UserRecordBytes{});
    EXPECT_TRUE(
        std::equal(page.Copy().userTail().begin(), page.Copy().userTail().end(), slot->userTail().begin()));
    EXPECT_EQ(page.AskDelete(4), (Notice{13, {}}));  // no such user
}

TEST(DvrUserPage, ListLinesShowLevelAndRightsOfTheirOwnRecord) {
    auto slot = Sample({{"admin", 0}, {"odd", 7}, {"power", 1}, {"watch", 2}});
    auto power = slot->user(2);
    power.setU8(usr::kBackup, 1);
    power.setU8(usr::kRemotePtz, 1);
    DvrUserPageCore page;
    page.CopyIn(*slot);
    const auto rows = page.Rows();
    ASSERT_EQ(rows.size(), 3u);  // the unknown level has no line
    constexpr int E = 106, D = 107;
    EXPECT_EQ(rows[0], (UserRow{0, 103, "admin", {E, E, E, E, E, E, E, E}}));
    EXPECT_EQ(rows[1], (UserRow{2, 104, "power", {D, D, E, D, E, E, D, D}}));
    // A User's Connection right shows in its own column.
    EXPECT_EQ(rows[2], (UserRow{3, 105, "watch", {D, D, D, D, E, D, D, D}}));

    // Lines after the unknown one still change their own record.
    auto e = Editor(page, rows[2].record);
    EXPECT_EQ(e->Text(kIdcUserId), "watch");
    e->SetLevel(kLevelPowerUser);
    ASSERT_FALSE(e->Accept());
    ASSERT_FALSE(page.Commit(rows[2].record, e->Record()));
    EXPECT_EQ(page.Record(3)[usr::kLevel], kLevelPowerUser);
    EXPECT_EQ(page.Record(1)[usr::kLevel], 7);
}

TEST(DvrUserPage, EditorDefaultsLevelsAndChecks) {
    auto slot = Sample({{"admin", 0}, {"watch", 2}});
    DvrUserPageCore page;
    page.CopyIn(*slot);

    // A new user: only watching, connection and outputs by hand; no right open to change.
    auto e = Editor(page, -1);
    UserRecordBytes expected{};
    expected[usr::kLevel] = 2;
    expected[usr::kConnection] = 1;
    expected[usr::kManualOutput] = 1;
    EXPECT_EQ(e->Record(), expected);
    for (const RightCheck& r : kUserRights)
        EXPECT_EQ(e->Check(r.control), (CheckState{expected[r.offset] != 0, false})) << r.control;
    EXPECT_EQ(e->Check(kIdcHideCameraFirst), (CheckState{false, false}));

    // OK's checks, in order.
    EXPECT_EQ(e->Accept(), (Notice{1, {}}));
    e->SetText(kIdcUserId, "new");
    EXPECT_EQ(e->Accept(), (Notice{2, {}}));
    e->SetText(kIdcUserPassword, "abc");
    EXPECT_EQ(e->Accept(), (Notice{3, {}}));
    e->SetText(kIdcUserConfirm, "abC");
    EXPECT_EQ(e->Accept(), (Notice{3, {}}));
    // Nothing longer than the field holds is taken, so nothing is cut unseen.
    EXPECT_FALSE(e->SetText(kIdcUserConfirm, "0123456789abcdef"));
    EXPECT_EQ(e->Text(kIdcUserConfirm), "abC");
    EXPECT_TRUE(e->SetText(kIdcUserConfirm, "abc"));
    EXPECT_FALSE(e->Accept());
    EXPECT_EQ(e->Record()[usr::kInUse], 1);
    EXPECT_TRUE(e->SetText(kIdcUserId, "0123456789abcde"));
    EXPECT_EQ(e->Text(kIdcUserId), "0123456789abcde");

    // Power User's defaults come back after a detour through User; earlier choices are lost.
    e->SetLevel(kLevelPowerUser);
    e->SetCheck(kIdcRightBackup, true);
    e->SetCheck(kIdcRightPtz, false);
    e->SetLevel(kLevelUser);
    EXPECT_EQ(e->Check(kIdcRightConnection), (CheckState{true, false}));
    e->SetCheck(kIdcRightPtz, true);  // disabled: no change
    EXPECT_EQ(e->Record()[usr::kPtz], 0);
    e->SetLevel(kLevelPowerUser);
    const size_t on[] = {34, 35, 38, 39, 41, 59, 60, 61, 62}, off[] = {36, 37, 40, 42};
    for (size_t o : on) EXPECT_EQ(e->Record()[o], 1) << o;
    for (size_t o : off) EXPECT_EQ(e->Record()[o], 0) << o;
    EXPECT_EQ(e->Check(kIdcRightBackup), (CheckState{false, true}));
    e->SetLevel(kLevelAdministrator);
    EXPECT_EQ(e->Check(kIdcHideCameras), (CheckState{false, false}));
    EXPECT_EQ(e->Check(kIdcRightShutdown), (CheckState{true, false}));
    EXPECT_EQ(e->Record()[usr::kShutdown], 1);

    // An existing user: the ID stays, the password is there to confirm.
    auto w = Editor(page, 1);
    EXPECT_FALSE(w->IdEditable());
    EXPECT_FALSE(w->SetText(kIdcUserId, "other"));
    EXPECT_EQ(w->Text(kIdcUserConfirm), "pw");
    EXPECT_EQ(w->Check(kIdcRightConnection), (CheckState{true, false}));
    EXPECT_FALSE(w->Accept());
}

TEST(DvrUserPage, HiddenCamerasFollowUseAndTheCamerasInUse) {
    auto slot = Sample({{"admin", 0}, {"watch", 2}});
    auto watch = slot->user(1);
    watch.setU8(usr::kHideCameras, 1);
    watch.setU8(usr::kHiddenCamera + 2, 1);
    DvrUserPageCore page;
    page.CopyIn(*slot);

    struct Case {
        const char* name;
        uint32_t model;
        int index;
        std::array<bool, 6> enabled;  // camera checks 1-6 after "Use" is on
    };
    const Case cases[] = {
        {"new user, four cameras in use", 0x10001100, -1, {true, true, true, true, false, false}},
        {"new user, one-camera model", kSingleHideCameraModel, -1, {true, false, false, false, false, false}},
        {"user hiding camera 3", 0x10001100, 1, {true, true, true, true, false, false}},
        {"user hiding camera 3, one-camera model",
         kSingleHideCameraModel,
         1,
         {true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Editor(page, c.index, c.model);
        if (c.index < 0) {
            EXPECT_FALSE(e->Check(kIdcHideCameraFirst).enabled);
            e->SetCheck(kIdcHideCameras, true);
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(e->Check(kIdcHideCameraFirst + i).enabled, c.enabled[size_t(i)]) << i;
        EXPECT_EQ(e->Check(kIdcHideCameraFirst + 2).checked, c.index == 1);
    }

    // A tick reaches the record at once, whatever the password edits hold; "Use" off clears them all.
    auto e = Editor(page, -1);
    e->SetCheck(kIdcHideCameras, true);
    e->SetCheck(kIdcHideCameraFirst + 1, true);
    e->SetCheck(kIdcHideCameraFirst + 5, true);  // camera 6 is not in use: no change
    EXPECT_EQ(e->Record()[usr::kHiddenCamera + 1], 1);
    EXPECT_EQ(e->Record()[usr::kHiddenCamera + 5], 0);
    EXPECT_TRUE(e->CamerasChanged());
    e->SetCheck(kIdcHideCameras, false);
    for (size_t c = 0; c < oku::kCameraCount; ++c) EXPECT_EQ(e->Record()[usr::kHiddenCamera + c], 0);
    EXPECT_EQ(e->Check(kIdcHideCameraFirst + 1), (CheckState{false, false}));
}

TEST(DvrUserPage, ChangedListSendsTheWholeUserSection) {
    auto slot = Sample({{"admin", 0}, {"watch", 2}});
    DvrUserPageCore page;
    page.CopyIn(*slot);
    RecorderPage* pages[] = {&page};

    // Delete answered No: the page still counts as changed, and the section goes back as it was.
    ASSERT_FALSE(page.AskDelete(1));
    auto copy = std::make_unique<oku::RecorderConfig>(*slot);
    ConfigWriteBack w = WriteBackPages(pages, *copy);
    EXPECT_EQ(w.sections, oku::kSendUsers);
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(*copy, *slot);

    ASSERT_FALSE(SetLevel(page, 1, kLevelPowerUser));
    // A refresh while the sheet was open: its tail survives, the records are the page's.
    slot->userTail()[5] = 0xEE;
    const auto before = std::make_unique<oku::RecorderConfig>(*slot);
    w = WriteBackPages(pages, *slot);
    std::vector<size_t> differ;
    for (size_t i = 0; i < slot->users.size(); ++i)
        if (slot->users[i] != before->users[i]) differ.push_back(i - oku::kUserRecordSize);
    EXPECT_EQ(differ, (std::vector<size_t>{33, 34, 35, 39, 41, 59, 60, 61, 62}));
    EXPECT_EQ(slot->userTail()[5], 0xEE);
    EXPECT_EQ(oku::BuildConfigChangeRequest(*slot, w.sections, w.flags).size(), 22414u + 4);
}

}  // namespace
