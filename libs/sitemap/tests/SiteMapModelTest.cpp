// The site map dialog's rules without widgets: maps and their folder, views, items, blinking,
// registering, dragging and the recorder mode, against a recording view and a temporary machine root.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "libs/sitemap/EMapFile.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "libs/sitemap/SiteMapModel.h"
#include "libs/sitemap/tests/FakeView.h"
#include "libs/sitemap/tests/MapFixtures.h"
#include "platform/File.h"
#include "platform/testing/TempRoot.h"

namespace sm = oku::sitemap;
namespace fs = std::filesystem;
using sm::testing::FakeView;
using sm::testing::MakeBitmap;
using sm::testing::Place;
using sm::testing::SettingWithMaps;
using Post = FakeView::Post;

namespace {

// Gives each test its own machine root, a recording view and helpers that put maps and emap.cfg on
// disk. The files have to be there before Open, because the model reads them while it initialises.
class SiteMapModelTest : public ::testing::Test {
protected:
    // The folder is looked up here, once the temporary root is in place.
    void SetUp() override { folder = sm::LocalMapFolder(); }

    // The default 432 x 288 is the map's size in Middle and Edit view, so item positions there
    // equal pixels from the map's corner.
    void WriteMap(const char* name, sm::testing::BitmapShape shape = {432, 288, 24}) {
        sm::testing::WriteFile(folder / (std::string(name) + ".bmp"), MakeBitmap(shape));
    }
    void WriteSetting(const sm::EMapItemSetting& s) {
        fs::create_directories(folder);
        // A failed ASSERT in a helper returns from the helper only; the test itself goes on.
        ASSERT_TRUE(sm::WriteSettingRange(folder / sm::kSettingFileName, s, 0, sm::kSettingSize));
    }
    sm::EMapItemSetting SavedSetting() {
        sm::EMapItemSetting s{};
        std::string error;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(sm::ReadSettingFile(folder / sm::kSettingFileName, s, error), sm::SettingRead::kRead);
        return s;
    }
    // Three maps on disk and in emap.cfg: Lobby with camera 1, sensor 2 and relay 3; Yard with
    // camera 2; Roof with camera 3.
    void ThreeMaps() {
        WriteMap("Lobby");
        WriteMap("Yard");
        WriteMap("Roof");
        // The order gives the map numbers: Lobby is 1, Yard 2 and Roof 3. Zero is kept for an item
        // that is on no map.
        sm::EMapItemSetting s = SettingWithMaps({"Lobby", "Yard", "Roof"});
        Place(s, sm::kCamera, 0, 1, 40, 30);
        Place(s, sm::kSensor, 1, 1, 200, 120);
        Place(s, sm::kRelay, 2, 1, 396, 264);
        Place(s, sm::kCamera, 1, 2, 10, 10);
        Place(s, sm::kCamera, 2, 3, 20, 20);
        WriteSetting(s);
    }
    // A second call acts like a restart on the same folder. The view is not reset, so it still
    // holds what the earlier model recorded.
    sm::SiteMapModel& Open(uint8_t mode = 0) {
        model = std::make_unique<sm::SiteMapModel>(mode, view);
        model->OnInitDialog();
        return *model;
    }
    // Opens and shows the first map.
    sm::SiteMapModel& OpenLobby() {
        ThreeMaps();
        Open();
        // The list index counts from 0, while the map numbers in the block and CurrentMap count
        // from 1.
        model->OnSelchangeCboLoadmap(0);
        EXPECT_TRUE(model->MapShown());
        return *model;
    }
    // Looks through all messages so far, whatever their order.
    bool Posted(const Post& p) const {
        return std::find(view.posts.begin(), view.posts.end(), p) != view.posts.end();
    }

    // Declared first so that it is created before the other members and removed after them. In the
    // same way the model comes after the view it refers to and is destroyed before it.
    oku::testing::TempRoot root;
    fs::path folder;
    FakeView view;
    std::unique_ptr<sm::SiteMapModel> model;
};

}  // namespace

// Places the item box in each view, counted from the dialog's corner. The map begins at (8, 40),
// or at (6, 38) in Small view.
TEST(SiteMapGeometry, ItemPlacesInEveryView) {
    const sm::ItemPosition corner{396, 264}, origin{0, 0}, mid{100, 60};
    // Large view scales by one and a half and adds a small shift: 396 * 3 / 2 + 3 = 597 and 264 *
    // 3 / 2 + 2 = 398.
    EXPECT_EQ(sm::ItemRect(sm::kLargeView, corner), (sm::Rect{8 + 597, 40 + 398, 36, 24}));
    // x / 2 - 3 = 195 and y / 2 - 2 = 130 are pulled back so that the button ends at the map's edge.
    EXPECT_EQ(sm::ItemRect(sm::kSmallView, corner), (sm::Rect{6 + 189, 38 + 126, 27, 18}));
    // At the origin the shift would give -3 and -2, so the box is held at the map's edge.
    EXPECT_EQ(sm::ItemRect(sm::kSmallView, origin), (sm::Rect{6, 38, 27, 18}));
    // Away from the edges nothing is limited: 100 / 2 - 3 = 47 and 60 / 2 - 2 = 28.
    EXPECT_EQ(sm::ItemRect(sm::kSmallView, mid), (sm::Rect{6 + 47, 38 + 28, 27, 18}));
    EXPECT_EQ(sm::ItemRect(sm::kMiddleView, corner), (sm::Rect{8 + 396, 40 + 264, 36, 24}));
    EXPECT_EQ(sm::ItemRect(sm::kEditView, mid), (sm::Rect{108, 100, 36, 24}));
}

// The dialog keeps to the host's right edge, 100 + 1024 = 1124, in all four views. Large, Middle
// and Edit view also end at its bottom edge, 818.
TEST(SiteMapGeometry, DialogLayoutFollowsTheHostWindow) {
    const sm::Rect host{100, 50, 1024, 768};
    auto find = [](const sm::DialogLayout& l, int id) {
        for (auto& c : l.controls)
            if (c.id == id) return c;
        // A control missing from the layout reads as one that is not shown, so the checks for
        // hidden controls accept either.
        return sm::ControlPlace{0, {}, false};
    };
    const sm::DialogLayout small = sm::LayoutFor(sm::kSmallView, host);
    EXPECT_EQ(small.window, (sm::Rect{890, 436, 234, 243}));
    EXPECT_FALSE(find(small, sm::kIdMapCombo).shown);
    EXPECT_EQ(find(small, sm::kIdStatus).rect, (sm::Rect{8, 189, 216, 17}));
    const sm::DialogLayout large = sm::LayoutFor(sm::kLargeView, host);
    EXPECT_EQ(large.window, (sm::Rect{452, 284, 672, 534}));
    EXPECT_EQ(find(large, sm::kIdStatus).rect, (sm::Rect{10, 480, 628, 17}));
    EXPECT_FALSE(find(large, sm::kIdAdd).shown);
    const sm::DialogLayout edit = sm::LayoutFor(sm::kEditView, host);
    EXPECT_EQ(edit.window, (sm::Rect{668, 392, 456, 426}));
    EXPECT_EQ(find(edit, sm::kIdDeleteAll).rect, (sm::Rect{314, 363, 126, 20}));
    EXPECT_TRUE(find(edit, sm::kIdRegister).shown);
    EXPECT_FALSE(find(edit, sm::kIdOk).shown);
    EXPECT_EQ(sm::LayoutFor(sm::kMiddleView, host).window, (sm::Rect{668, 428, 456, 390}));

    // The add-item dialog stays inside the site map dialog.
    const sm::Rect dialog{668, 392, 456, 426};
    EXPECT_EQ(sm::AddDialogPlace({700, 400}, dialog), (sm::Point{700, 400}));
    // The add-item dialog takes 230 x 120. Opened at (1000, 760) it would pass the right and
    // bottom edges, 1124 and 818, so it is moved back to (894, 698).
    EXPECT_EQ(sm::AddDialogPlace({1000, 760}, dialog), (sm::Point{668 + 456 - 230, 392 + 426 - 120}));
}

// With no folder and no emap.cfg there is nothing to show, so the model creates the folder and
// opens where a map can be registered.
TEST_F(SiteMapModelTest, FirstStartMakesTheFolderAndOpensInEditView) {
    Open();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(model->View(), sm::kEditView);
    EXPECT_EQ(view.status, "Register E-Map bitmap file");
    EXPECT_EQ(view.viewCount, 4);
    EXPECT_EQ(view.selectedView, sm::kEditView);
    // The recording view's host is 1024 x 768 at the origin, so the corner is 1024 - 456 = 568 and
    // 768 - 426 = 342.
    EXPECT_EQ(view.layout.window, (sm::Rect{568, 342, 456, 426}));
    EXPECT_FALSE(model->MapShown());
}

// Map numbers are positions in the list, so dropping map 2 turns map 3 into map 2. The items have
// to be renumbered in the same step or they would show on the wrong map.
TEST_F(SiteMapModelTest, MapsWithoutBitmapsAreDroppedAndTheirItemsRenumbered) {
    ThreeMaps();
    fs::remove(folder / "Yard.bmp");
    Open();
    EXPECT_EQ(view.mapList, (std::vector<std::string>{"Lobby", "Roof"}));
    EXPECT_EQ(view.status, "Select E-Map bitmap file");
    EXPECT_EQ(model->View(), sm::kMiddleView);
    // Read from disk, which shows that the model has written the cleaned list itself while
    // opening.
    const sm::EMapItemSetting saved = SavedSetting();
    EXPECT_EQ(saved.mapCount, 2);
    EXPECT_STREQ(saved.mapName[1], "Roof");
    EXPECT_EQ(saved.itemMap[sm::kCamera][0], 1);  // Lobby stays map 1
    EXPECT_EQ(saved.itemMap[sm::kCamera][1], 0);  // Yard's camera is unplaced
    EXPECT_EQ(+saved.itemPosition[sm::kCamera][1].x, 0);
    EXPECT_EQ(saved.itemMap[sm::kCamera][2], 2);  // Roof's camera moves with it

    // A name that is not a file name in the folder counts as a missing bitmap.
    sm::EMapItemSetting s = saved;
    // The slash makes the name unusable, whatever file the path might lead to.
    std::strcpy(s.mapName[1], "../Roof");
    WriteSetting(s);
    Open();
    EXPECT_EQ(view.mapList, (std::vector<std::string>{"Lobby"}));
}

TEST_F(SiteMapModelTest, ShowingAMapMakesItsItemButtons) {
    OpenLobby();
    EXPECT_EQ(view.status, "Lobby - 1 Camera, 1 Sensor, 1 Relay");
    ASSERT_EQ(view.buttons.size(), 3u);
    // The stored position (40, 30) plus the map's corner (8, 40).
    EXPECT_EQ(view.buttons[sm::ItemIndex(sm::kCamera, 0)], (sm::Rect{48, 70, 36, 24}));
    EXPECT_EQ(view.buttons[sm::ItemIndex(sm::kRelay, 2)], (sm::Rect{404, 304, 36, 24}));

    // Another map: the first map's buttons go.
    model->OnSelchangeCboLoadmap(1);
    EXPECT_EQ(view.buttons.size(), 1u);
    EXPECT_TRUE(view.buttons.count(sm::ItemIndex(sm::kCamera, 1)));

    // Views move the buttons.
    model->OnSelchangeCboViewmode(sm::kLargeView);
    // Position 10 becomes 10 * 3 / 2 + 3 = 18 across and 10 * 3 / 2 + 2 = 17 down.
    EXPECT_EQ(view.buttons[sm::ItemIndex(sm::kCamera, 1)], (sm::Rect{8 + 18, 40 + 17, 36, 24}));
    EXPECT_EQ(view.status, "Large Viewer");
    EXPECT_EQ(model->DrawRect(), (sm::Rect{8, 40, 648, 432}));

    // A button that cannot be made is reported and left out.
    view.failCreate = true;
    model->OnSelchangeCboLoadmap(2);
    // Roof does have camera 3 in the block. The status counts the buttons that were made, so it
    // says 0.
    EXPECT_EQ(view.status, "Roof - 0 Camera, 0 Sensor, 0 Relay");
    view.failCreate = false;
}

// Follows one activation from the first light to the removal of its timer. The item index serves
// as the timer id.
TEST_F(SiteMapModelTest, ActivationBlinksThreeTimesInTwoSeconds) {
    OpenLobby();
    const int camera = sm::ItemIndex(sm::kCamera, 0);
    model->OnActiveItem(sm::kCamera, 0);
    EXPECT_EQ(view.status, "Camera 1 is active");
    EXPECT_EQ(view.timers.at(camera), 400);
    EXPECT_TRUE(model->Lit(sm::kCamera, 0));
    // A second activation while it blinks changes nothing.
    model->OnActiveItem(sm::kCamera, 0);
    // Still the value set by the first activation; a restart would let repeated alarms keep an
    // item blinking without end.
    EXPECT_EQ(model->BlinkCount(sm::kCamera, 0), 2);
    // Starts at 1 because the activation itself lights the item. The five ticks of 400 ms make up
    // the two seconds, and two of them must light it again.
    int litPhases = 1;
    for (int tick = 0; tick < 5; ++tick) {
        model->OnTimer(camera);
        if (model->Lit(sm::kCamera, 0)) ++litPhases;
    }
    EXPECT_EQ(litPhases, 3);
    EXPECT_FALSE(view.timers.count(camera));
    EXPECT_FALSE(model->Lit(sm::kCamera, 0));
    EXPECT_EQ(model->BlinkCount(sm::kCamera, 0), 0);
    // The last order to the button must be to go dark, or it would stay lit with no timer left to
    // change it.
    EXPECT_EQ(view.lights.back(), (std::pair{camera, false}));

    // Items not on the shown map, numbers out of range and unknown kinds light nothing.
    view.timers.clear();
    // Camera index 1 is on Yard while Lobby is shown. Index 16 is one past the last camera, -1 is
    // below the first, and 7 is no kind.
    model->OnActiveItem(sm::kCamera, 1);
    model->OnActiveItem(sm::kCamera, 16);
    model->OnActiveItem(sm::kSensor, -1);
    model->OnActiveItem(7, 0);
    EXPECT_TRUE(view.timers.empty());
}

// For relays the second argument is a mask and not an item number, so one activation can start
// several blinks.
TEST_F(SiteMapModelTest, RelayMaskBlinksEachRelayOnTheMap) {
    ThreeMaps();
    sm::EMapItemSetting s = SavedSetting();
    Place(s, sm::kRelay, 0, 1, 50, 50);
    Place(s, sm::kRelay, 3, 2, 60, 60);  // another map
    WriteSetting(s);
    Open();
    model->OnSelchangeCboLoadmap(0);
    // The mask 0x0d has bits 0, 2 and 3. Bit 3 is the relay placed on Yard, so only two timers may
    // start.
    model->OnActiveItem(sm::kRelay, 0x0005 | 0x0008);  // relays 1, 3 and 4
    EXPECT_TRUE(view.timers.count(sm::ItemIndex(sm::kRelay, 0)));
    EXPECT_TRUE(view.timers.count(sm::ItemIndex(sm::kRelay, 2)));
    EXPECT_FALSE(view.timers.count(sm::ItemIndex(sm::kRelay, 3)));
    EXPECT_EQ(view.timers.size(), 2u);
}

TEST_F(SiteMapModelTest, BlinksStopInEditViewAndWithTheirButtons) {
    OpenLobby();
    model->OnActiveItem(sm::kSensor, 1);
    ASSERT_EQ(view.timers.size(), 1u);
    // A map change destroys the button: its timer must not outlive it.
    model->OnSelchangeCboLoadmap(1);
    EXPECT_TRUE(view.timers.empty());
    // The count has to go back to zero along with the timer. Otherwise the item would pass for one
    // still blinking, and the next activation after returning to Lobby would be ignored.
    EXPECT_EQ(model->BlinkCount(sm::kSensor, 1), 0);

    model->OnSelchangeCboLoadmap(0);
    model->OnActiveItem(sm::kSensor, 1);
    model->OnSelchangeCboViewmode(sm::kEditView);
    EXPECT_TRUE(view.timers.empty());
    // The light goes out with the timer, so no item stays lit while it is being edited.
    EXPECT_FALSE(model->Lit(sm::kSensor, 1));
    // Edit view ignores activations.
    model->OnActiveItem(sm::kSensor, 1);
    EXPECT_TRUE(view.timers.empty());
}

// Walks through add mode in the order a user does: switch it on, click the map, choose the item in
// the dialog. At each stage it tries the actions that must be refused.
TEST_F(SiteMapModelTest, AddingItemsInEditView) {
    OpenLobby();
    model->OnSelchangeCboViewmode(sm::kEditView);
    // Add mode needs a map and no delete mode.
    model->OnChkAdd(true);
    ASSERT_TRUE(model->AddMode());
    // A click at the map's far corner puts the item where its box still fits.
    model->OnLButtonDown({8 + 431, 40 + 287}, {1000, 760});
    ASSERT_TRUE(view.addDialogAt);
    // The click is at (431, 287) on the map. A box of 36 x 24 must end within 432 x 288, which
    // gives 396 and 264 at most.
    EXPECT_EQ(model->ClickPoint(), (sm::Point{396, 264}));
    EXPECT_TRUE(model->AddDialogOpen());
    // While the add-item dialog is open a click only gives it the focus, and add mode stays.
    model->OnLButtonDown({100, 100}, {0, 0});
    model->OnChkAdd(false);
    // Two refusals, two focus calls: the click on the map and the attempt to switch add mode off.
    EXPECT_EQ(view.addDialogFocus, 2);
    EXPECT_TRUE(model->AddMode());
    model->OnSelchangeCboLoadmap(1);
    EXPECT_EQ(view.status, "Item is now being edited");
    // The list had already moved to another entry when the model was told, so it is set back to
    // the shown map.
    EXPECT_EQ(view.selectedMap, 0);

    // The dialog is reported closed before the chosen item is added. The clicked point has to
    // survive that, as OnAddItem uses it for the new button.
    model->OnAddItemDialogDone();
    model->OnAddItem(sm::kRelay, 15);
    EXPECT_EQ(view.status, "Relay 16 is registered on Lobby");
    EXPECT_EQ(view.buttons[sm::ItemIndex(sm::kRelay, 15)], (sm::Rect{8 + 396, 40 + 264, 36, 24}));
    EXPECT_EQ(model->m_ItemSetting.itemMap[sm::kRelay][15], 1);
    // An item placed already, on this map or another, is not added twice.
    model->OnAddItem(sm::kCamera, 1);
    // The status names the map that holds the item, Yard, and not the one on show.
    EXPECT_EQ(view.status, "Camera 2 has already been registered Yard");
    EXPECT_FALSE(view.buttons.count(sm::ItemIndex(sm::kCamera, 1)));

    // Delete mode is refused while adding; Add is refused while deleting.
    model->OnChkDelete(true);
    EXPECT_FALSE(model->DeleteMode());
    // The check box changes on its own when clicked, so after a refusal it has to be cleared
    // again.
    EXPECT_FALSE(view.checks[sm::kIdDelete]);
    // Switching Add off first is what makes delete mode available, and the refusal then works the
    // other way round.
    model->OnChkAdd(false);
    model->OnChkDelete(true);
    model->OnChkAdd(true);
    EXPECT_FALSE(model->AddMode());
    EXPECT_EQ(view.status, "Item is now being edited");
}

TEST_F(SiteMapModelTest, DeletingItems) {
    OpenLobby();
    model->OnSelchangeCboViewmode(sm::kEditView);
    model->OnChkDelete(true);
    // Button ids are the first item id plus the item index. In delete mode a press removes the
    // item at once, without a question.
    model->OnBtnItemDown(sm::kIdItemFirst + sm::ItemIndex(sm::kSensor, 1));
    EXPECT_EQ(view.status, "Sensor 2 is deleted on Lobby");
    EXPECT_EQ(model->m_ItemSetting.itemMap[sm::kSensor][1], 0);
    EXPECT_FALSE(view.buttons.count(sm::ItemIndex(sm::kSensor, 1)));
    // Delete all is refused in delete mode, then asks.
    model->OnBtnDeleteall();
    // Nothing was asked, because deleting single items is still switched on.
    EXPECT_EQ(view.deleteAllAsked, 0);
    model->OnChkDelete(false);
    model->OnBtnDeleteall();
    EXPECT_EQ(view.deleteAllAsked, 1);
    model->OnDeleteAllAnswer(false);
    // Camera 1 and relay 3 are left, since the sensor went earlier and the answer was no.
    EXPECT_EQ(view.buttons.size(), 2u);
    model->OnDeleteAllAnswer(true);
    EXPECT_TRUE(view.buttons.empty());
    EXPECT_EQ(view.status, "Item(s) is deleted on Lobby");
    EXPECT_EQ(model->m_ItemSetting.itemMap[sm::kCamera][1], 2);  // other maps keep theirs

    // Leaving Edit view saves the placement and tells the host.
    model->OnSelchangeCboViewmode(sm::kMiddleView);
    EXPECT_TRUE(Posted({sm::WM_EMAP_UPDATED, 0, 0}));
    const sm::EMapItemSetting saved = SavedSetting();
    EXPECT_EQ(saved.itemMap[sm::kCamera][0], 0);
    EXPECT_EQ(saved.itemMap[sm::kCamera][1], 2);
    // The map list in the file is still complete after the placement is saved.
    EXPECT_EQ(saved.mapCount, 3);
}

TEST_F(SiteMapModelTest, ClickingACameraAsksTheHostToShowIt) {
    OpenLobby();
    model->OnBtnItemDown(sm::kIdItemFirst + sm::ItemIndex(sm::kCamera, 0));
    model->OnBtnItemDown(sm::kIdItemFirst + sm::ItemIndex(sm::kSensor, 1));
    // Index 48 is 3 * 16, one past the last relay, and has to be ignored.
    model->OnBtnItemDown(sm::kIdItemFirst + 48);
    // Comparing the whole list shows that the sensor and the unknown id posted nothing.
    EXPECT_EQ(view.posts, (std::vector<Post>{{sm::WM_EMAP_SELECTCAMERA, 0, 0}}));
    model->FocusOnTheItemBtn(sm::kCamera, 0);
    EXPECT_EQ(view.status, "Camera 1");
    // The hand marks a button that reacts to the mouse: outside Edit view the camera does and the
    // sensor does not, while in Edit view the sensor gets it too.
    EXPECT_TRUE(view.hand);
    model->FocusOnTheItemBtn(sm::kSensor, 1);
    EXPECT_FALSE(view.hand);

    model->OnSelchangeCboViewmode(sm::kEditView);
    view.posts.clear();
    model->OnBtnItemDown(sm::kIdItemFirst + sm::ItemIndex(sm::kCamera, 0));
    // In Edit view a press on a camera is for editing, so the host is not asked to show it.
    EXPECT_TRUE(view.posts.empty());
    model->FocusOnTheItemBtn(sm::kSensor, 1);
    EXPECT_TRUE(view.hand);
}

// Registering has two steps: the button asks the view for a file, and the chosen path comes back
// through OnMapFileChosen. Refused files come first, so that the list is still empty after each of
// them.
TEST_F(SiteMapModelTest, RegisteringMaps) {
    Open();
    WriteMap("Hall", {640, 480, 24});
    WriteMap("Wide", {800, 600, 24});
    WriteMap("Grey", {320, 240, 8});
    // Seventeen characters do not fit the 16-byte name field with its NUL. The picture itself is
    // within the limits, so only the name can be the reason.
    WriteMap("ThisNameIsTooLong", {320, 240, 24});
    // A valid picture, refused only for lying outside the map folder.
    sm::testing::WriteFile(root.path() / "elsewhere" / "Out.bmp", MakeBitmap({320, 240, 24}));
    const struct {
        fs::path file;
        std::string status;
    } refusals[] = {
        {root.path() / "elsewhere" / "Out.bmp", "E-Map bitmap file must be in '" + folder.string() + "'"},
        {folder / "Wide.bmp", "Min Bitmap Size - 320*240   Max Bitmap Size - 640*480"},
        {folder / "Grey.bmp", "The bitmap has unsupported low bitcount"},
        {folder / "ThisNameIsTooLong.bmp", "File name Length is limited below 15"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file);
        model->OnBtnRegistermap();
        EXPECT_EQ(view.chooseIn, folder);
        model->OnMapFileChosen(r.file);
        EXPECT_EQ(view.status, r.status);
        EXPECT_EQ(model->m_ItemSetting.mapCount, 0);
        EXPECT_FALSE(model->MapShown());
    }

    // A registered map is shown at once and saved without leaving Edit view. This update message
    // carries 1, where saving a placement sends 0.
    model->OnMapFileChosen(folder / "Hall.bmp");
    EXPECT_TRUE(model->MapShown());
    EXPECT_EQ(model->CurrentMap(), 1);
    EXPECT_EQ(view.mapList, (std::vector<std::string>{"Hall"}));
    EXPECT_EQ(view.selectedMap, 0);
    EXPECT_TRUE(Posted({sm::WM_EMAP_UPDATED, 1, 0}));
    EXPECT_EQ(SavedSetting().mapCount, 1);
    EXPECT_STREQ(SavedSetting().mapName[0], "Hall");
    model->OnMapFileChosen(folder / "Hall.bmp");
    EXPECT_EQ(view.status, "The map has already been registered");

    // Ten maps fill the list.
    for (int i = 2; i <= 10; ++i) {
        // Starts at 2 because Hall already holds the first of the ten places.
        const std::string name = "Map" + std::to_string(i);
        WriteMap(name.c_str(), {320, 240, 24});
        model->OnMapFileChosen(folder / (name + ".bmp"));
    }
    EXPECT_EQ(SavedSetting().mapCount, 10);
    // Still set from the refusals above. Clearing it shows that with a full list the chooser is
    // not opened at all.
    view.chooseIn.reset();
    model->OnBtnRegistermap();
    EXPECT_FALSE(view.chooseIn);
    EXPECT_EQ(view.status, "No more than 10 E-Maps can be registered");
}

TEST_F(SiteMapModelTest, DraggingInEditView) {
    OpenLobby();
    const int camera = sm::ItemIndex(sm::kCamera, 0);
    const sm::Rect start = view.buttons[camera];  // (48, 70)
    // Items can be dragged in Edit view only, and the map opens in Middle view.
    EXPECT_FALSE(model->BeginDrag(sm::kCamera, 0, {start.x, start.y}, {start.x + 5, start.y + 5}));
    model->OnSelchangeCboViewmode(sm::kEditView);

    // Grabbed 30 pixels into the button: the box keeps that distance to the mouse.
    ASSERT_TRUE(model->BeginDrag(sm::kCamera, 0, {start.x, start.y}, {start.x + 30, start.y + 10}));
    // The mouse moves by (100, 50) and the box by the same amount, so it does not jump to the
    // pointer.
    EXPECT_TRUE(model->DragTo({start.x + 30 + 100, start.y + 10 + 50}));
    EXPECT_EQ(model->DragRect(), (sm::Rect{start.x + 100, start.y + 50, 36, 24}));
    // Onto or past the map's border the box stops following.
    EXPECT_FALSE(model->DragTo({8 + 30, 100}));
    EXPECT_FALSE(model->DragTo({400, 40 + 288 - 24 + 10}));
    EXPECT_EQ(model->DragRect(), (sm::Rect{start.x + 100, start.y + 50, 36, 24}));
    // One pixel inside the left and top edges is the closest accepted place.
    EXPECT_TRUE(model->DragTo({8 + 1 + 30, 40 + 1 + 10}));
    model->EndDrag();
    EXPECT_FALSE(model->Dragging());
    EXPECT_EQ(view.buttons[camera], (sm::Rect{9, 41, 36, 24}));
    // Stored positions count from the map's corner: 9 - 8 = 1 and 41 - 40 = 1.
    EXPECT_EQ(+model->m_ItemSetting.itemPosition[sm::kCamera][0].x, 1);
    EXPECT_EQ(+model->m_ItemSetting.itemPosition[sm::kCamera][0].y, 1);

    // Pressed and released without a move, the item stays.
    ASSERT_TRUE(model->BeginDrag(sm::kCamera, 0, {9, 41}, {9 + 20, 41 + 20}));
    model->EndDrag();
    EXPECT_EQ(view.buttons[camera], (sm::Rect{9, 41, 36, 24}));
    // Near the left edge a small move is a small move.
    ASSERT_TRUE(model->BeginDrag(sm::kCamera, 0, {9, 41}, {9 + 20, 41 + 20}));
    EXPECT_TRUE(model->DragTo({9 + 20 + 3, 41 + 20 + 2}));
    EXPECT_EQ(model->DragRect(), (sm::Rect{12, 43, 36, 24}));
    model->EndDrag();

    model->OnChkDelete(true);
    // In delete mode a press means delete, so it must not start a drag.
    EXPECT_FALSE(model->BeginDrag(sm::kCamera, 0, {12, 43}, {20, 50}));
}

// Closing the window without leaving Edit view first must not lose the edits.
TEST_F(SiteMapModelTest, DestroyingInEditViewSavesThePlacement) {
    OpenLobby();
    model->OnSelchangeCboViewmode(sm::kEditView);
    model->OnChkAdd(true);
    // The click is 100 pixels from the map's corner both ways, which is the position expected in
    // the file below.
    model->OnLButtonDown({8 + 100, 40 + 100}, {0, 0});
    model->OnAddItemDialogDone();
    model->OnAddItem(sm::kSensor, 9);
    // Takes the buttons away, saves and tells the host, all before OnClose reports the closing.
    model->DestroyWindow();
    EXPECT_TRUE(view.buttons.empty());
    EXPECT_TRUE(Posted({sm::WM_EMAP_UPDATED, 0, 0}));
    const sm::EMapItemSetting saved = SavedSetting();
    EXPECT_EQ(saved.itemMap[sm::kSensor][9], 1);
    EXPECT_EQ(+saved.itemPosition[sm::kSensor][9].x, 100);
    model->OnClose();
    EXPECT_EQ(view.posts.back(), (Post{sm::WM_EMAP_CLOSE, 0, 0}));
}

// With mode 1 the map list and the pictures come from the host, and the local map folder is not
// used. Choosing a map only posts a request, and the map appears once its picture has been
// received.
TEST_F(SiteMapModelTest, RecorderModeTakesMapsFromTheHost) {
    Open(1);
    // Edit view is the one left out, as this placement is not edited here.
    EXPECT_EQ(view.viewCount, 3);
    EXPECT_FALSE(fs::exists(folder / sm::kSettingFileName));

    sm::EMapItemSetting block = SettingWithMaps({"Gate", "Store"});
    Place(block, sm::kCamera, 4, 2, 30, 40);
    model->ReceiveRemoteSetting(block);
    EXPECT_EQ(view.mapList, (std::vector<std::string>{"Gate", "Store"}));
    EXPECT_EQ(model->View(), sm::kMiddleView);
    model->OnSelchangeCboLoadmap(1);
    // The request carries the list index, 1 for Store, and not the map number 2.
    EXPECT_EQ(view.posts.back(), (Post{sm::WM_EMAP_REQUESTMAP, 1, 0}));
    EXPECT_FALSE(model->MapShown());

    // A picture that is no JPEG shows the open failure, not the last map under these items.
    model->ReceiveRemoteMap(std::vector<uint8_t>{0xff, 0xd8, 1, 2, 3});
    EXPECT_EQ(view.status, "The E-Map bitmap file open fail");
    EXPECT_EQ(model->CurrentMap(), 0);
    EXPECT_TRUE(view.buttons.empty());

    model->OnSelchangeCboLoadmap(1);
    sm::MapPicture picture;
    ASSERT_EQ(sm::ReadMapBitmap(MakeBitmap({432, 288, 24}), true, picture), sm::kBitmapOk);
    model->ReceiveRemoteMap(sm::PictureToJpeg(picture));
    EXPECT_TRUE(model->MapShown());
    // The received bytes are dropped after decoding, so they cannot be taken for the next map's
    // picture.
    EXPECT_TRUE(model->m_pJpeg.empty());
    EXPECT_EQ(model->Map().width(), 432);
    EXPECT_TRUE(view.buttons.count(sm::ItemIndex(sm::kCamera, 4)));
    EXPECT_EQ(view.status, "Store - 1 Camera, 0 Sensor, 0 Relay");

    // The recorder's placement never goes into a local file; Edit view does not exist here.
    EXPECT_EQ(model->SaveItemSetting(0, sm::kSettingSize), 0);
    model->OnSelchangeCboViewmode(sm::kEditView);
    EXPECT_EQ(model->View(), sm::kMiddleView);
    EXPECT_FALSE(fs::exists(sm::RecorderWorkFolder() / sm::kSettingFileName));
}

// The conversions share the buffer m_pJpeg: the sending side fills it and returns its length, and
// the receiving side decodes from it.
TEST_F(SiteMapModelTest, MapsConvertedForSending) {
    OpenLobby();
    const size_t length = model->ConvertRGBtoJPEG();
    ASSERT_GT(length, 0u);
    sm::MapPicture sent;
    ASSERT_TRUE(sm::PictureFromJpeg(model->m_pJpeg, sent));
    EXPECT_EQ(sent.width(), 432);
    // Converting for sending must leave the map on show.
    EXPECT_TRUE(model->MapShown());

    ASSERT_GT(model->Prepare_TransferEmap(2), 0u);
    // Roof, at index 2, was prepared for sending while Lobby stays the current map.
    EXPECT_EQ(model->CurrentMap(), 1);
    // Index 3 is one past the three maps and gives length 0.
    EXPECT_EQ(model->Prepare_TransferEmap(3), 0u);
    fs::remove(folder / "Roof.bmp");
    // The same map succeeded a moment ago, so its bitmap is read from the folder anew for each
    // transfer.
    EXPECT_EQ(model->Prepare_TransferEmap(2), 0u);

    // A received picture replaces the shown map; a length past the buffer reads only the buffer.
    sm::MapPicture small;
    // The width of 320 differs from the 432 of the shown map, which makes it plain which picture
    // is in place.
    ASSERT_EQ(sm::ReadMapBitmap(MakeBitmap({320, 240, 24}), true, small), sm::kBitmapOk);
    model->m_pJpeg = sm::PictureToJpeg(small);
    EXPECT_EQ(model->ConvertJPEGtoRGB(model->m_pJpeg.size() + 100), 1);
    EXPECT_EQ(model->Map().width(), 320);
    EXPECT_TRUE(model->m_pJpeg.empty());
    // Filled again because the successful conversion above emptied the buffer.
    model->m_pJpeg = sm::PictureToJpeg(small);
    // Ten bytes are too few to decode, so the call reports 0 and the map received before stays.
    EXPECT_EQ(model->ConvertJPEGtoRGB(10), 0);
    EXPECT_EQ(model->Map().width(), 320);
}
