// The recorder alarm page without widgets: the alarm hours over the record schedule, the per-camera
// duration and sound, the notification use and targets with the notify dialog's checks, and what the
// page writes back into the slot's configuration after OK.
#include <gtest/gtest.h>

#include "client/core/AlarmPage.h"

using namespace oku::client::setup;
namespace an = oku::client::setup::alarm_notify;
namespace ca = oku::client::setup::camera_alarm;
namespace cam = oku::camera_record;

namespace {

constexpr uint8_t kC = 1, kM = 3, kPre = 6, kE = 7;

class AlarmPage : public ::testing::Test {
protected:
    void SetUp() override {
        for (int c = 0; c < 4; ++c) slot.camera(c).setU8(cam::kInUse, 1);
        for (int h = 0; h < 7 * 24; ++h) slot.camera(0).setU8(cam::kSchedule + size_t(h), kC);
        slot.camera(0).setU8(ca::kDuration, 5);
        Reload();
    }
    // The sheet opened on `slot`: the sources and the page copied in.
    void Reload(uint32_t model = 0x10000000) {
        system.CopyIn(slot);
        camera.CopyIn(slot);
        page.CopyIn(slot);
        page.SetSources(&system, &camera, model);
    }
    void SetMode(int day, int hour, uint8_t mode) {
        camera.Copy().camera(0).setU8(cam::kSchedule + size_t(24 * day + hour), mode);
    }
    uint8_t AlarmByte(int day, int hour) const {
        return page.Copy().camera(0).u8(ca::kHours + size_t(24 * day + hour));
    }
    void SetTarget(int entry, uint8_t kind, const char* text, uint16_t port) {
        auto e =
            oku::RecordRef(slot.systemConfig().field(an::kEntries + an::kEntrySize * entry, an::kEntrySize));
        e.setU8(an::kKind, kind);
        e.setText(an::kText, an::kTextSize, text);
        e.setU16(an::kPort, port);
        e.setU8(200, uint8_t(0xA0 + entry));  // a carried byte
    }
    std::vector<std::string> TargetTexts() const {
        std::vector<std::string> out;
        for (int e : page.TargetRows()) out.push_back(page.Target(e).text);
        return out;
    }
    AlarmNotifyModel Dialog(uint8_t kind, const std::string& text, const std::string& port,
                            AlarmNotifyModel m) {
        m.m_nKind = kind;
        EXPECT_FALSE(m.Check(text, port)) << text;
        return m;
    }

    oku::RecorderConfig slot;
    DvrSystemPageCore system, camera;  // stand in for the pages holding camera use and the schedule
    DvrAlarmPageCore page;
};

// Every record mode, with the hour's alarm byte off and on, through Use and UnUse: the byte stored
// and the cell shown.
TEST_F(AlarmPage, UseAndUnUseFollowTheRecordMode) {
    struct Case {
        uint8_t mode, before;
        uint8_t afterUse;
        const char* useText;  // "" = the mode's letter string
        bool useColour;
        const char* unUseText;
        bool unUseColour;
    };
    const Case cases[] = {
        {0, 0, 0, "", false, "", false},     {1, 0, 0, "", false, "", false},
        {1, 1, 1, "", false, "", false},     {2, 0, 1, "A", true, "", false},
        {3, 0, 1, "A", true, "", false},     {4, 1, 1, "A", true, "", false},
        {5, 0, 1, "A", true, "", false},     {kPre, 0, 0, "P", true, "P", true},
        {kE, 0, 1, "A", true, "E", false},   {8, 0, 0, "?", false, "?", false},
        {255, 1, 1, "?", false, "?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " alarm " << int(c.before));
        slot.camera(0).setU8(ca::kHours + 24 + 9, c.before);
        Reload();
        SetMode(1, 9, c.mode);
        ASSERT_TRUE(page.ChooseCamera(0));
        EXPECT_EQ(page.OddSchedule(), c.mode > kE);
        page.Use(1, 9, 1, 9);
        EXPECT_EQ(AlarmByte(1, 9), c.afterUse);
        const AlarmCell& used = page.Cell(1, 9);
        const int letter = c.mode <= 5 ? kStrModeLetter + c.mode : 0;
        EXPECT_EQ(used.stringId, *c.useText ? 0 : letter);
        EXPECT_EQ(used.text, c.useText);
        EXPECT_EQ(used.alarmColour, c.useColour);
        page.UnUse(1, 9, 1, 9);
        EXPECT_EQ(AlarmByte(1, 9), 0);
        const AlarmCell& unused = page.Cell(1, 9);
        EXPECT_EQ(unused.stringId, *c.unUseText ? 0 : letter);
        EXPECT_EQ(unused.text, c.unUseText);
        EXPECT_EQ(unused.alarmColour, c.unUseColour);
        EXPECT_EQ(page.m_bModified, 1u);
    }
}

// Monday 09:00-12:00 over a schedule with motion hours 9-11 and a continuous hour 12: only the event
// hours take the alarm, and after OK the slot differs from before only there, with the page's flag and
// sections 1 and 2.
TEST_F(AlarmPage, UseOverASelectionWritesBackOnlyTheEventHours) {
    for (int h = 9; h <= 11; ++h) SetMode(1, h, kM);
    ASSERT_TRUE(page.ChooseCamera(0));
    page.Use(0, 8, 3, 12);  // Sunday to Wednesday; Sunday and Tuesday hold continuous hours only
    for (int h = 9; h <= 11; ++h) {
        EXPECT_EQ(AlarmByte(1, h), 1);
        EXPECT_EQ(page.Cell(1, h), (AlarmCell{0, "A", true}));
    }
    EXPECT_EQ(AlarmByte(1, 12), 0);
    EXPECT_EQ(page.Cell(1, 12), (AlarmCell{kStrModeLetter + kC, {}, false}));

    oku::RecorderConfig after = slot;
    RecorderPage* pages[] = {&system, &page};
    const ConfigWriteBack w = WriteBackPages(pages, after);
    EXPECT_EQ(w.sections, unsigned(oku::kSendSystem | oku::kSendCameras));
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(after.system, slot.system);
    std::vector<size_t> changed;
    for (size_t i = 0; i < after.cameras.size(); ++i)
        if (after.cameras[i] != slot.cameras[i]) changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<size_t>{956 + 24 + 9, 956 + 24 + 10, 956 + 24 + 11}));
    // Nothing touched: nothing written back, nothing sent.
    Reload();
    EXPECT_FALSE(WriteBackPages(pages, after).Any());
}

// The pages' bytes: the alarm block of section 1 and each camera's two alarm blocks, nothing more.
TEST_F(AlarmPage, RangesAreTheAlarmBytesOnly) {
    const auto r = page.Ranges();
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(r[0], (ByteRange{0, 147, 1501}));
    EXPECT_EQ(r[1], (ByteRange{1, 825, 299}));
    EXPECT_EQ(r[16], (ByteRange{1, 15 * 1468 + 825, 299}));
}

TEST_F(AlarmPage, TheGridFollowsTheScheduleAsTheCameraPageNowHoldsIt) {
    SetMode(2, 14, kM);
    ASSERT_TRUE(page.ChooseCamera(0));
    page.Use(2, 14, 2, 14);
    // The camera page turns the hour continuous: the alarm byte stays, the cell shows the mode.
    SetMode(2, 14, kC);
    page.OnSetActive();
    EXPECT_EQ(AlarmByte(2, 14), 1);
    EXPECT_EQ(page.Cell(2, 14), (AlarmCell{kStrModeLetter + kC, {}, false}));
    SetMode(2, 14, kE);
    page.OnSetActive();
    EXPECT_EQ(page.Cell(2, 14), (AlarmCell{0, "A", true}));
}

TEST_F(AlarmPage, CamerasFollowTheirUseAndTheModel) {
    system.Copy().camera(2).setU8(cam::kInUse, 0);  // taken out of use on the system page
    EXPECT_TRUE(page.CameraEnabled(1));
    EXPECT_FALSE(page.CameraEnabled(2));
    EXPECT_FALSE(page.CameraEnabled(4));
    EXPECT_FALSE(page.CameraEnabled(16));
    EXPECT_FALSE(page.CameraEnabled(-1));
    EXPECT_FALSE(page.ChooseCamera(2));
    EXPECT_EQ(page.m_nCamera, -1);
    // Without a chosen camera the editing handlers change nothing.
    page.Use(0, 0, 6, 23);
    page.SetDuration(30);
    page.ToggleSound();
    oku::RecorderConfig after = slot;
    RecorderPage* pages[] = {&page};
    WriteBackPages(pages, after);
    EXPECT_EQ(after, slot);

    Reload(kModelOneCamera);
    EXPECT_TRUE(page.CameraEnabled(0));
    EXPECT_FALSE(page.CameraEnabled(1));
}

// Stored values outside what the controls show: clamped and told, and written only when changed.
TEST_F(AlarmPage, StoredValuesOutsideTheControlsAreShownClamped) {
    struct Case {
        uint8_t stored;
        int shown;
        bool clamped;
    };
    for (const Case& c : {Case{0, 2, true}, Case{1, 2, true}, Case{2, 2, false}, Case{60, 60, false},
                          Case{61, 60, true}, Case{255, 60, true}}) {
        slot.camera(1).setU8(ca::kDuration, c.stored);
        Reload();
        ASSERT_TRUE(page.ChooseCamera(1));
        EXPECT_EQ(page.Duration(), c.shown) << int(c.stored);
        EXPECT_EQ(page.DurationClamped(), c.clamped) << int(c.stored);
        EXPECT_EQ(page.Copy().camera(1).u8(ca::kDuration), c.stored);
    }
    page.SetDuration(99);
    EXPECT_EQ(page.Copy().camera(1).u8(ca::kDuration), 60);

    // Sound and connection: on only at 1; any other value turns on with a click.
    slot.camera(1).setU8(ca::kSound, 7);
    slot.systemConfig().setU8(an::kUse, 2);
    Reload();
    ASSERT_TRUE(page.ChooseCamera(1));
    EXPECT_FALSE(page.Sound());
    EXPECT_FALSE(page.ConnectionUse());
    page.ToggleSound();
    page.ToggleConnection();
    EXPECT_EQ(page.Copy().camera(1).u8(ca::kSound), 1);
    EXPECT_EQ(page.Copy().systemConfig().u8(an::kUse), 1);
    page.ToggleConnection();
    EXPECT_EQ(page.Copy().systemConfig().u8(an::kUse), 0);
}

TEST_F(AlarmPage, TargetsAreAddedModifiedAndClosedUpOnDelete) {
    auto lan = page.AddDialog();
    EXPECT_EQ(lan.m_nKind, AlarmNotifyModel::kDialIndex);
    EXPECT_EQ(lan.PortText(), "5824");
    EXPECT_FALSE(page.Add(Dialog(AlarmNotifyModel::kLanIndex, "10.0.0.5", "5824", page.AddDialog())));
    EXPECT_FALSE(page.Add(Dialog(AlarmNotifyModel::kDialIndex, "0212345678", "", page.AddDialog())));
    // The same text again is refused in the dialog.
    auto again = page.AddDialog();
    again.m_nKind = AlarmNotifyModel::kLanIndex;
    EXPECT_EQ(again.Check("10.0.0.5", "6000").stringId, kStrIdExisted);
    EXPECT_FALSE(page.Add(Dialog(AlarmNotifyModel::kLanIndex, "10.0.0.7", "9999", page.AddDialog())));
    EXPECT_EQ(TargetTexts(), (std::vector<std::string>{"10.0.0.5", "0212345678", "10.0.0.7"}));
    EXPECT_EQ(page.Target(1), (NotifyTarget{an::kDial, "0212345678", 0}));
    EXPECT_EQ(page.Target(2), (NotifyTarget{an::kLan, "10.0.0.7", 9999}));
    // A fourth is told and not stored.
    EXPECT_EQ(page.Add(Dialog(AlarmNotifyModel::kLanIndex, "10.0.0.8", "5000", page.AddDialog())).stringId,
              kStrTargetLimit);

    // Modified to its own text: accepted.
    page.SelectTarget(0);
    auto mod = page.ModDialog();
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->m_nKind, AlarmNotifyModel::kLanIndex);
    EXPECT_EQ(mod->m_nEditIndex, 0);
    EXPECT_FALSE(mod->Check("10.0.0.5", "7000"));
    page.Modify(*mod);
    EXPECT_EQ(page.Target(0), (NotifyTarget{an::kLan, "10.0.0.5", 7000}));

    // Deleting the first: the others move up and the third entry is empty.
    page.Delete();
    EXPECT_EQ(TargetTexts(), (std::vector<std::string>{"0212345678", "10.0.0.7"}));
    EXPECT_EQ(page.Target(0), (NotifyTarget{an::kDial, "0212345678", 0}));
    EXPECT_EQ(page.Target(2), NotifyTarget{});
    page.SelectTarget(2);  // no such row
    EXPECT_FALSE(page.ModDialog());
    page.Delete();
    EXPECT_EQ(TargetTexts().size(), 2u);
}

// Targets the recorder holds with a gap or an unknown kind: rows name the entries they show, so no
// handler edits or overwrites another entry.
TEST_F(AlarmPage, RowsOfTargetsWithAGapNameTheirEntries) {
    SetTarget(1, an::kLan, "10.1.1.1", 5824);
    SetTarget(2, 9, "odd", 6000);
    Reload();
    EXPECT_EQ(page.TargetRows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(DvrAlarmPageCore::KindString(9), 0);
    page.SelectTarget(1);
    auto mod = page.ModDialog();
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->m_nEditIndex, 2);
    EXPECT_EQ(mod->m_nKind, AlarmNotifyModel::kDialIndex);  // no radio for kind 9
    EXPECT_FALSE(page.Add(Dialog(AlarmNotifyModel::kDialIndex, "5551234", "", page.AddDialog())));
    EXPECT_EQ(page.Target(0), (NotifyTarget{an::kDial, "5551234", 0}));
    EXPECT_EQ(page.Target(1).text, "10.1.1.1");
    EXPECT_EQ(page.Target(2).text, "odd");
    // Deleting row 0 (entry 0) closes up: the carried bytes of a moved target stay where they were.
    page.SelectTarget(0);
    page.Delete();
    EXPECT_EQ(page.Target(0).text, "10.1.1.1");
    EXPECT_EQ(page.Target(1), (NotifyTarget{9, "odd", 6000}));
    EXPECT_EQ(page.Copy().systemConfig().u8(an::kEntries + 200), 0);
    EXPECT_EQ(page.Copy().systemConfig().u8(an::kEntries + an::kEntrySize + 200), 0xA1);
    EXPECT_EQ(page.Target(2), NotifyTarget{});
}

TEST(AlarmNotifyDialog, ChecksTextAndPortOfEachKind) {
    using M = AlarmNotifyModel;
    const std::vector<NotifyTarget> stored = {{an::kLan, "10.0.0.5", 5824}, {an::kDial, "0212345678", 0}, {}};
    struct Case {
        uint8_t kind;
        const char* text;
        const char* port;
        uint8_t editIndex;
        int refusal;
        uint16_t storedPort;
    };
    const Case cases[] = {
        {M::kLanIndex, "10.0.0.9", "1000", 9, 0, 1000},
        {M::kLanIndex, "10.0.0.9", "9999", 9, 0, 9999},
        {M::kLanIndex, "10.0.0.9", "999", 9, kStrPortRange, 0},
        {M::kLanIndex, "10.0.0.9", "10000", 9, kStrPortRange, 0},
        {M::kLanIndex, "10.0.0.9", "70000", 9, kStrPortRange, 0},  // not taken modulo 65536
        {M::kLanIndex, "10.0.0.9", "5x", 9, kStrPortRange, 0},
        {M::kLanIndex, "10.0.0.9", "", 9, kStrAlarmInputFail, 0},
        {M::kLanIndex, "", "5824", 9, kStrAlarmInputFail, 0},
        {M::kLanIndex, "host.example", "5824", 9, kStrAlarmIpFail, 0},
        {M::kLanIndex, "10.0.0.300", "5824", 9, kStrAlarmIpFail, 0},
        {M::kLanIndex, "0.0.0.0", "5824", 9, kStrAlarmIpFail, 0},
        {M::kLanIndex, "10.0.0.5", "5824", 9, kStrIdExisted, 0},
        {M::kLanIndex, "10.0.0.5", "6000", 0, 0, 6000},  // its own text
        {M::kLanIndex, "0212345678", "6000", 0, kStrAlarmIpFail, 0},
        {M::kDialIndex, "031-555 1234", "abc", 9, 0, 0},  // the port is not read
        {M::kDialIndex, "0212345678", "", 9, kStrIdExisted, 0},
        {M::kDialIndex, "0212345678", "", 1, 0, 0},
        {M::kDialIndex, "", "", 9, kStrAlarmInputFail, 0},
        {M::kDialIndex, "12;reboot", "", 9, kStrAlarmInputFail, 0},
        {M::kAdslIndex, "site-7", "5900", 9, 0, 5900},
        {M::kAdslIndex, "site 7", "5900", 9, kStrAlarmInputFail, 0},
        {M::kAdslIndex, "site-7", "", 9, kStrAlarmInputFail, 0},
    };
    for (const Case& c : cases) {
        M m(stored, c.kind, {}, 0, c.editIndex);
        const Notice n = m.Check(c.text, c.port);
        EXPECT_EQ(n.stringId, c.refusal) << int(c.kind) << " '" << c.text << "' '" << c.port << "'";
        if (!n) {
            EXPECT_EQ(m.m_strText, c.text);
            EXPECT_EQ(m.m_nPort, c.storedPort) << c.text;
            EXPECT_EQ(m.StoredKind(), c.kind + 1);
        }
    }
    // Longer than the field keeps.
    M m(stored, M::kAdslIndex, {}, 0, 9);
    EXPECT_EQ(m.Check(std::string(128, 'x'), "5900").stringId, kStrAlarmInputFail);
    EXPECT_FALSE(m.Check(std::string(127, 'x'), "5900"));
    EXPECT_EQ(M(stored, 200, {}, 0, 9).m_nKind, M::kDialIndex);
    EXPECT_EQ(M(stored, M::kLanIndex, {}, 6100, 9).PortText(), "6100");
}

}  // namespace
