// The recorder's site map in the real client window: the E-map button asks the test recorder for its
// maps (370), the answer (380) opens the site map dialog, a map picked asks for its picture (390) and
// shows the recorder's picture (400), a camera clicked on the map becomes the selected camera, and the
// close box closes the dialog. Pictures under build/client/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "ClientWindowFixture.h"
#include "widgets/sitemap/CEMapDlg.h"
#include "widgets/sitemap/CItemButton.h"
#include "libs/sitemap/EMapFile.h"
#include "widgets/sitemap/tests/FloorPlan.h"
#include "libs/sitemap/tests/MapFixtures.h"

namespace sm = oku::sitemap;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

class SiteMapHost : public clienttest::ClientWindowFixture {
protected:
    // The recorder's map folder: "Lobby" (the floor plan, camera 1, sensor 2 and relay 3 on it) and
    // "Yard", whose picture is missing.
    std::filesystem::path MapFolder() {
        const auto folder = root.path() / "recorder-maps";
        sm::testing::DrawFloorPlan(folder / "Lobby.bmp");
        sm::EMapItemSetting s = sm::testing::SettingWithMaps({"Lobby", "Yard"});
        sm::testing::PlaceThreeItems(s, 1);
        EXPECT_TRUE(sm::WriteSettingRange(folder / sm::kSettingFileName, s, 0, sm::kSettingSize));
        return folder;
    }
};

TEST_F(SiteMapHost, TheRecordersMapsOpenShowTheirPictureSelectACameraAndClose) {
    ASSERT_NO_FATAL_FAILURE(ConnectSim({"--cameras", "4", "--site-map", MapFolder().string()}));
    dlg->show();
    // Camera 3 selected first, so that the map's camera 1 is seen to take over.
    Click(dlg->Control(CClientMainDlg::IDC_CAMERA_FIRST + 2));
    ASSERT_EQ(dlg->Model().SelectedCamera(0), 2);

    Click(dlg->Control(CClientMainDlg::IDC_EMAP));
    EXPECT_TRUE(sim.WaitForLog("rx 17 370"));
    CEMapDlg* map = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (map = dlg->SiteMapDialog()) && map->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map));
    EXPECT_EQ(map->Mode(), 1);
    auto* combo = map->findChild<QComboBox*>(QString::number(sm::kIdMapCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Lobby");
    EXPECT_FALSE(map->MapShown());

    // The lobby picked: its picture comes from the recorder, its items stand on it.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_TRUE(pumpUntil([&] { return map->MapShown(); }));
    EXPECT_EQ(sim.LogLines("rx 17 390").size(), 1u);
    EXPECT_EQ(map->CurrentMap(), 1);
    EXPECT_EQ(map->Map().width(), 432);
    CItemButton* camera = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (camera = map->ItemButton(sm::kCamera, 0)) != nullptr; }));
    saveShot(*map, "OkuClient-sitemap.png");

    // Camera 1 clicked on the map is the slot's selected camera, and the recorder is asked for it.
    const size_t asked = sim.LogLines("rx 17 110").size();
    Click(camera);
    EXPECT_TRUE(pumpUntil([&] { return dlg->Model().SelectedCamera(0) == 0; }));
    EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("rx 17 110").size() > asked; }));

    // The yard has no picture on the recorder: nothing is shown for it, and nothing breaks.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("rx 17 390").size() == 2; }));
    EXPECT_EQ(map->CurrentMap(), 2);
    EXPECT_TRUE(map->isVisible());

    // The close box closes the dialog.
    QPointer<CEMapDlg> closing = map;
    map->close();
    EXPECT_TRUE(pumpUntil([&] { return dlg->SiteMapDialog() == nullptr; }));
    EXPECT_TRUE(pumpUntil([&] { return closing.isNull() || !closing->isVisible(); }));

    // Opened again, then the recorder dropped: the map goes with it.
    Click(dlg->Control(CClientMainDlg::IDC_EMAP));
    ASSERT_TRUE(pumpUntil([&] { return dlg->SiteMapDialog() != nullptr; }));
    Click(dlg->Control(clienttest::kConnectButton));
    EXPECT_TRUE(pumpUntil([&] { return dlg->SiteMapDialog() == nullptr && dlg->Model().Connected(0) == 0; }));
}

}  // namespace
