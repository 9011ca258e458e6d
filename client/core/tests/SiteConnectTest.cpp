// The site connect dialog's rules, the login answer as the connect path takes it, and the reset of a
// dropped slot.
#include <gtest/gtest.h>

#include <cstring>

#include "client/core/LoginReply.h"
#include "client/core/RecorderRequests.h"
#include "client/core/SiteConnectModel.h"
#include "client/core/SiteValue.h"
#include "libs/link/LinkMessage.h"
#include "platform/Cp949.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"

using namespace oku::client;
using Ending = SiteConnectModel::Ending;

namespace {

// Writes straight into the registry block, without the model. A type other than 0 puts the row in
// use, and speed 0 means that no size is stored yet.
void SetRow(oku::ClientRegistryBlocks& b, int row, uint8_t type, const char* name, const char* address,
            uint8_t speed = 0) {
    oku::SiteRecord* r = b.sites.row(row);
    r->type = type;
    r->speed = speed;
    oku::copyToField(r->name, sizeof r->name, name);
    oku::copyToField(r->address, sizeof r->address, address);
}

// Reads the block itself, to show that the model has written a size through and not just
// remembered it.
uint8_t StoredSpeed(oku::ClientRegistryBlocks& b, int row) {
    return b.sites.row(row)->speed;
}

}  // namespace

TEST(SiteConnectModel, AnEmptyTableShowsEmptyLinesAndOkSaysNotSelected) {
    oku::ClientRegistryBlocks blocks{};
    SiteConnectModel m(blocks);
    m.Init();
    for (const auto& line : m.Lines()) {
        EXPECT_EQ(line.index, -1);
        EXPECT_TRUE(line.server.empty());
    }
    // The three flags stand for Normal, Midium and Fast, in that order.
    EXPECT_EQ(m.Radios().enabled, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(m.m_ReceiveSize, kSizeNormal);
    // Choosing an empty line must do no harm. OK then reports that nothing is selected, while a
    // double click on it simply leaves the dialog open.
    m.SelectLine(0);
    EXPECT_EQ(m.OnOK(0), Ending::NotSelected);
    EXPECT_EQ(m.OnDoubleClick(0), Ending::Stay);
}

TEST(SiteConnectModel, ListsTheRowsInUseAndOffersSizesByTheRowsType) {
    oku::ClientRegistryBlocks blocks{};
    SetRow(blocks, 3, oku::kSiteLan, "lan", "10.0.0.3", 3);
    SetRow(blocks, 40, oku::kSiteDial, "dial", "5551234", 2);
    SetRow(blocks, 99, oku::kSiteDynamic, "dyn", "recsim01");
    SiteConnectModel m(blocks);
    m.Init();
    EXPECT_EQ(m.Lines()[0].index, 3);
    EXPECT_EQ(m.Lines()[1].index, 40);
    EXPECT_EQ(m.Lines()[1].server, "dial");
    EXPECT_EQ(m.Lines()[2].address, "recsim01");
    EXPECT_EQ(m.Lines()[3].index, -1);

    // A Lan row without the speed setting offers no size, but its stored size is marked.
    m.SelectLine(0);
    EXPECT_EQ(m.m_ChosenRow, 3);
    EXPECT_EQ(m.Radios().enabled, (std::array<bool, 3>{false, false, false}));
    EXPECT_FALSE(m.Radios().midiumHidden);
    // The stored speeds map as 1 to Normal, 2 to Midium and 3 to Fast; this row holds 3.
    EXPECT_EQ(m.m_ReceiveSize, kSizeFast);
    // With it: Normal and Fast, Midium hidden.
    blocks.system.speedUse = 1;
    // The model works on the caller's blocks, not on a copy, so choosing the line again is enough
    // to pick up the changed setting.
    m.SelectLine(0);
    EXPECT_EQ(m.Radios().enabled, (std::array<bool, 3>{true, false, true}));
    EXPECT_TRUE(m.Radios().midiumHidden);
    // A Dial row offers all three; a choice is stored in its row at once.
    m.SelectLine(1);
    EXPECT_EQ(m.Radios().enabled, (std::array<bool, 3>{true, true, true}));
    EXPECT_FALSE(m.Radios().midiumHidden);
    EXPECT_EQ(m.m_ReceiveSize, kSizeMidium);
    m.SetReceiveSize(kSizeFast);
    EXPECT_EQ(StoredSpeed(blocks, 40), 3);
    // A row without a stored size shows Normal, and OK stores it.
    m.SelectLine(2);
    EXPECT_EQ(m.m_ReceiveSize, kSizeNormal);
    // The row came with speed 0, so the Normal that was only shown is now written as 1, as checked
    // below.
    EXPECT_EQ(m.OnOK(2), Ending::Ok);
    EXPECT_EQ(m.m_ChosenRow, 99);
    EXPECT_EQ(m.m_ChosenType, oku::kSiteDynamic);
    EXPECT_EQ(StoredSpeed(blocks, 99), 1);
    // The focused line is the one taken; an empty one chooses nothing.
    EXPECT_EQ(m.OnOK(1), Ending::Ok);
    EXPECT_EQ(m.m_ChosenRow, 40);
    EXPECT_EQ(m.m_ChosenType, oku::kSiteDial);
    EXPECT_EQ(m.OnOK(7), Ending::NotSelected);
    EXPECT_EQ(m.OnDoubleClick(0), Ending::Ok);
    EXPECT_EQ(m.m_ChosenRow, 3);
}

TEST(SiteConnectModel, MultiConnectListsTheEntriesInUseAndChoosesTypeFour) {
    oku::ClientRegistryBlocks blocks{};
    SetRow(blocks, 0, oku::kSiteLan, "lan", "10.0.0.3");
    blocks.multiConnect.entries[2].type = 1;
    oku::copyToField(blocks.multiConnect.entries[2].serverName, 80, "east");
    oku::copyToField(blocks.multiConnect.entries[2].address, 80, "10.0.0.2");
    blocks.multiConnect.entries[9].type = 3;
    oku::copyToField(blocks.multiConnect.entries[9].serverName, 80, "west");
    SiteConnectModel m(blocks);
    m.Init();
    // Changing the connect type fills the lines anew from the other table; Init is not needed
    // again.
    m.SetConnectType(kConnectMulti);
    EXPECT_FALSE(m.FindOffered());
    ASSERT_EQ(m.Lines()[0].index, 2);
    EXPECT_EQ(m.Lines()[0].server, "east");
    EXPECT_EQ(m.Lines()[0].address, "10.0.0.2");
    EXPECT_EQ(m.Lines()[1].index, 9);
    EXPECT_EQ(m.Lines()[1].type, 3);
    EXPECT_EQ(m.Lines()[2].index, -1);
    m.SelectLine(1);
    EXPECT_EQ(m.Radios().enabled, (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(m.OnOK(1), Ending::Ok);
    EXPECT_EQ(m.m_ChosenRow, 9);
    // The chosen type says that this is a multi connect and is not the entry's own type, which is
    // 3 here.
    EXPECT_EQ(m.m_ChosenType, kChosenMulti);
    m.SetConnectType(kConnectNormal);
    EXPECT_TRUE(m.FindOffered());
    EXPECT_EQ(m.Lines()[0].server, "lan");
}

TEST(SiteConnectModel, FindAPlaceTakesTheLowestRowInUseThatMatchesExactly) {
    oku::ClientRegistryBlocks blocks{};
    SetRow(blocks, 5, oku::kSiteLan, "Shop", "10.0.0.5");
    SetRow(blocks, 7, oku::kSiteLan, "shop", "10.0.0.7");
    SetRow(blocks, 8, oku::kSiteLan, "shop", "10.0.0.8");
    oku::copyToField(blocks.sites.row(2)->name, 80, "shop");  // a free row is no site
    SiteConnectModel m(blocks);
    m.Init();
    // The comparison is on the whole text and on case: "Shop" finds row 5, "shop" passes it by and
    // takes 7 ahead of 8, and "sho" finds nothing. Empty text finds no row, although unused rows
    // have empty names.
    const struct {
        uint8_t kind;
        const char* text;
        int row;
    } cases[] = {{kFindServer, "shop", 7},      {kFindServer, "Shop", 5},   {kFindServer, "sho", -1},
                 {kFindAddress, "10.0.0.8", 8}, {kFindAddress, "shop", -1}, {kFindServer, "", -1}};
    for (const auto& c : cases) EXPECT_EQ(m.FindRow(c.kind, c.text), c.row) << c.text;
    EXPECT_EQ(m.LineOf(7), 1);
    EXPECT_EQ(m.LineOf(2), -1);
}

namespace {

// Builds the reply as it comes over the link: a byte of 1, the two-byte code, the head from byte 3
// and, if asked for, the four sections and the lock bytes. Without the configuration it is 19
// bytes long and ends with the head.
std::vector<uint8_t> LoginReply(uint16_t result, uint32_t user, bool withConfig,
                                const oku::RecorderConfig& config) {
    std::vector<uint8_t> m(withConfig ? oku::kLoginReplySize : 19, 0);
    m[0] = 1;
    oku::link::PutU16(&m[1], oku::kLoginReplyCode);
    LoginReplyHead head{result, user, 0x10001100, 0x5, 7, 4};
    std::memcpy(&m[3], &head, sizeof head);
    if (withConfig) {
        size_t at = oku::kLoginReplySectionsAt;
        // The sections lie one after another in tag order, so at moves on by the size of each.
        for (int tag = 1; tag <= 4; ++tag) {
            auto section = config.section(tag);
            std::copy(section.begin(), section.end(), m.begin() + long(at));
            at += section.size();
        }
        // Locks 0 and 2 are set and lock 1 stays 0, so a mix-up in their order would show in the
        // setup, color and PTZ checks.
        m[oku::kLoginReplyLocksAt] = 1;
        m[oku::kLoginReplyLocksAt + 2] = 1;
    }
    return m;
}

// Members are built in the order written: the temporary root has to exist before the data and the
// key store are made, and the window is built on the data. Destruction runs the other way, so the
// root goes last.
struct Model {
    oku::testing::TempRoot root;
    ClientProgramData data;
    MainWindowModel w{data, oku::KeyStore::machine()};
    RecorderLinkState link;
    Model() { w.ResetState(); }
};

}  // namespace

TEST(LoginReply, ARefusalNamesItsTextAndAnAcceptedLoginKeepsTheRecordersState) {
    const std::pair<uint16_t, int> refusals[] = {{0, 1}, {1, 3}, {11, 1133}, {12, 1134}, {13, 1135}, {5, 31}};
    for (auto [result, text] : refusals) {
        // A fresh model for each result, so that nothing kept from one refusal can make the next
        // one pass.
        Model m;
        // Declared after the model, so the lock is released before the window that owns the
        // section is destroyed.
        oku::RecursiveLock g(m.w.DispatchSection());
        const auto out = ApplyLoginReply(m.w, m.link, 1, false, false, LoginReply(result, 0, false, {}));
        ASSERT_TRUE(out.has_value());
        EXPECT_FALSE(out->accepted);
        EXPECT_EQ(out->refusalText, text);
        // The link keeps the recorder's result even when it is a refusal, but the slot takes no
        // model code from the reply.
        EXPECT_EQ(m.link.m_LoginResult.load(), result);
        EXPECT_EQ(m.w.m_bShowNotFound.load(), 0);
        EXPECT_EQ(m.w.ModelCode(1), 0u);
    }

    Model m;
    oku::RecorderConfig config;
    // The login below names user 3, so this record decides the slot's manual relay right. The 7 is
    // there to show that a value other than 0 and 1 comes out as 2.
    config.user(3).setU8(oku::user_record::kManualOutput, 7);
    config.camera(0).setU8(oku::camera_record::kInUse, 1);
    oku::RecursiveLock g(m.w.DispatchSection());
    m.w.ConnectTargetChosen(1, m.w.SlotKind(1), 4);
    oku::SiteValue(m.w.Blocks().sites, 4, 1, oku::kSiteColumnSpeed, "2");
    // Result 3 is an accepted login just as 2 is; the link stores the number as it came.
    auto out = ApplyLoginReply(m.w, m.link, 1, true, false, LoginReply(3, 3, true, config));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->accepted);
    EXPECT_EQ(m.link.m_LoginResult.load(), 3);
    EXPECT_EQ(m.link.m_UserIndex.load(), 3u);
    EXPECT_EQ(m.w.ModelCode(1), 0x10001100u);
    EXPECT_EQ(m.w.CapabilityB(1), 4);
    EXPECT_EQ(m.w.ManualRelayRight(1), 2);  // neither 0 nor 1
    EXPECT_EQ(m.data.configs[1], config);
    EXPECT_EQ(m.w.LockReply(kToolSetup), 1);
    EXPECT_EQ(m.w.LockReply(kToolColor), 0);
    EXPECT_EQ(m.w.LockReply(kToolPtz), 1);
    EXPECT_EQ(m.w.ConfigReceived(), 1u);
    // A dialled modem slot asks next for camera 0 at its row's size, in mode 2.
    const std::vector<uint8_t> modem = {12, 0, 0, 0, 1, 50, 0, 0, 0, 2, 0, 2, 1, 0, 0, 0};
    // The leading 12 counts the bytes that follow it, for 16 in all. The 1 in byte 12 is the bit
    // of camera 0.
    EXPECT_EQ(out->modemRequest, modem);
    m.w.SingleCameraChosen(1, 5);
    out = ApplyLoginReply(m.w, m.link, 1, true, true, LoginReply(2, 3, true, config));
    // Camera 5 is bit 1 << 5 = 0x20, and the byte before it is now 1 in place of 2. The other
    // bytes are the same as in the first request.
    EXPECT_EQ(out->modemRequest, (std::vector<uint8_t>{12, 0, 0, 0, 1, 50, 0, 0, 0, 2, 0, 1, 0x20, 0, 0, 0}));

    // A head cut short, a slot outside 0-7: ignored.
    m.link.m_LoginResult.store(0);
    auto shortReply = LoginReply(2, 0, false, {});
    // One byte less than the 19 that reach to the end of the head.
    shortReply.resize(18);
    EXPECT_FALSE(ApplyLoginReply(m.w, m.link, 1, false, false, shortReply).has_value());
    EXPECT_FALSE(ApplyLoginReply(m.w, m.link, 8, false, false, LoginReply(2, 0, true, config)).has_value());
    // Accepted for a user past the table's 128: refused with "Access Denied", the link not logged in.
    for (uint32_t user : {128u, 0xFFFFFFFFu}) {
        // The largest number would be -1 if taken as signed and would then pass a plain "below
        // 128" test, so the index has to be compared as unsigned.
        out = ApplyLoginReply(m.w, m.link, 1, false, false, LoginReply(2, user, true, config));
        ASSERT_TRUE(out.has_value());
        EXPECT_FALSE(out->accepted);
        EXPECT_EQ(out->refusalText, 31);
    }
    // Unlike a refusal sent by the recorder, whose result is kept, this one leaves the link's
    // result alone: the reply said 2, and storing that would make the link look logged in.
    EXPECT_EQ(m.link.m_LoginResult.load(), 0);
    // The table's last user logs in.
    out = ApplyLoginReply(m.w, m.link, 1, false, false, LoginReply(2, 127, true, config));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->accepted);
    EXPECT_EQ(m.link.m_UserIndex.load(), 127u);
}

TEST(LoginReply, AReplyWithoutTheWholeConfigurationLeavesTheSlotNone) {
    Model m;
    oku::RecorderConfig config;
    // The configuration must differ from an empty one, or the later comparisons with
    // RecorderConfig{} would prove nothing. User 0's right is set for the same reason.
    config.systemConfig().setU8(0, 0x5A);
    config.user(0).setU8(oku::user_record::kManualOutput, 1);
    oku::RecursiveLock g(m.w.DispatchSection());
    ASSERT_TRUE(ApplyLoginReply(m.w, m.link, 2, false, false, LoginReply(2, 0, true, config))->accepted);
    EXPECT_EQ(m.data.configs[2], config);
    EXPECT_EQ(m.w.ConfigWhole(2), 1);
    // The next recorder on the slot accepts the login but sends the head alone, or a part of the
    // sections: nothing of the one before stays.
    for (size_t size : {oku::kLoginReplySectionsAt, oku::kLoginReplyLocksAt - 1}) {
        // A whole login comes first on each pass, because the short reply of the pass before has
        // emptied the slot and there would be nothing left to clear.
        ASSERT_TRUE(ApplyLoginReply(m.w, m.link, 2, false, false, LoginReply(2, 0, true, config))->accepted);
        auto reply = LoginReply(2, 0, true, config);
        reply.resize(size);
        const auto out = ApplyLoginReply(m.w, m.link, 2, false, false, reply);
        ASSERT_TRUE(out.has_value());
        // The login itself still counts as accepted; a missing configuration empties the slot's
        // copy but does not refuse the user.
        EXPECT_TRUE(out->accepted);
        EXPECT_EQ(m.data.configs[2], oku::RecorderConfig{}) << size;
        EXPECT_EQ(m.w.ConfigWhole(2), 0) << size;
        EXPECT_EQ(m.w.ManualRelayRight(2), 0) << size;
    }
    // A slot that connects again starts with none.
    ASSERT_TRUE(ApplyLoginReply(m.w, m.link, 2, false, false, LoginReply(2, 0, true, config))->accepted);
    // The number is only compared for a change, so the test does not depend on how far
    // ForgetSlotConfig moves it.
    const uint32_t epoch = m.w.ConfigEpoch(2);
    m.w.ForgetSlotConfig(2);
    EXPECT_EQ(m.data.configs[2], oku::RecorderConfig{});
    EXPECT_EQ(m.w.ConfigWhole(2), 0);
    EXPECT_NE(m.w.ConfigEpoch(2), epoch);
}

TEST(MainWindowModel, ResetSlotLeavesTheSlotFree) {
    Model m;
    oku::RecursiveLock g(m.w.DispatchSection());
    // Everything up to the reset gives slot 6 a value other than its free state, so each check
    // afterwards can fail if ResetSlot misses that part.
    m.w.ConnectTargetChosen(6, kLinkMulti, 9);
    m.w.ConnectUp(6);
    for (int pass = 0; pass < 3; ++pass) m.w.KeepAlivePass();  // -1, 0, 1, 2
    m.w.SingleCameraChosen(6, 3);
    m.w.RecorderLoggedIn(6, 0x10001100, 0, 0, true);
    m.w.PaneShown(6, 2, 1);
    std::array<uint8_t, kCameras> marks{};
    marks[4] = 1;
    m.w.CamerasLost(6, marks);
    m.w.PaneTitled(0, "", "east");
    m.w.AlarmDataShown(6);
    m.w.LockAnswered(kToolSetup, 1);
    // A second connected slot, to show that the reset reaches slot 6 alone.
    m.w.ConnectUp(2);
    m.w.ResetSlot(6);
    EXPECT_EQ(m.w.Connected(6), 0);
    EXPECT_EQ(m.w.SlotKind(6), kLinkFree);
    EXPECT_EQ(m.w.SiteRow(6), 0);
    EXPECT_EQ(m.w.KeepAliveMisses(6), -1);
    // No single camera is -1 and not 0, because 0 is a camera.
    EXPECT_EQ(m.w.SingleCamera(6), -1);
    EXPECT_EQ(m.w.ModelCode(6), 0u);
    EXPECT_EQ(m.w.ShownCameras(6)[2], 0);
    EXPECT_EQ(m.w.LossMarks(6)[4], 0);
    EXPECT_STREQ(m.w.PaneSiteName(0), "");
    EXPECT_EQ(m.w.AlarmDataSlot(), 0);
    // The lock replies are not kept per slot, yet the reset of a slot clears them too.
    EXPECT_EQ(m.w.LockReply(kToolSetup), 0);
    EXPECT_EQ(m.w.Connected(2), 1);  // other slots keep theirs
    // Slots run from 0 to 7. The numbers just outside on both sides must be ignored and not used
    // as an index.
    m.w.ResetSlot(-1);                 // nothing outside the slots
    m.w.ResetSlot(8);
}

// The window's links take a recorder's configuration and live frames whole, and nothing else large.
TEST(MainWindowModel, TheLinksCapMessagesByCode) {
    Model m;
    const auto limit = m.w.m_LinkSettings.messageLimit;
    // ASSERT, because the checks below call it and cannot go on without it.
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit(1, 80), m.w.m_LinkSettings.maxMessage);  // live frames
    // Only a lower bound: the cap may be larger, but a smaller one would keep a whole login reply
    // from getting through.
    EXPECT_GE(limit(1, oku::kLoginReplyCode), oku::kLoginReplySize);
    EXPECT_GE(limit(1, oku::kConfigRefreshCode), oku::kConfigRefreshSize);
    EXPECT_GE(limit(1, 400), 1u << 20);  // a site map's picture
    // 256u << 10 is 262144 bytes, a quarter of the 1048576 that a picture must be allowed. 0 and
    // 65535 are the two ends of what a 16-bit code can hold.
    for (uint16_t code : {0, 100, 155, 250, 380, 999, 65535}) EXPECT_LE(limit(1, code), 256u << 10) << code;
}
