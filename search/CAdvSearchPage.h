// The advanced search page (dialog 237) on the local store or a recorder: the day tree, the time boxes,
// the picture with its detection areas, Find All / Find Next, the event search by reason with periodic
// or individual grouping, the found list and the player. The work, the state and the recorder's answers
// are AdvancedSearchCore's; the page shows them and forwards the operator's actions.
#pragma once

#include <QImage>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "search/core/AdvancedSearchCore.h"

class CAreaImageView;
class CItemListCtrl;
class CSkinSlider;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
namespace oku::skin {
class Skin;
}

class CAdvSearchPage : public QWidget, public oku::search::AdvancedSearchCore {
    Q_OBJECT
public:
    static constexpr int IDC_VIEW = 1114, IDC_CAPTION = 1115, IDC_START_HOUR = 1116, IDC_START_MINUTE = 1117,
                         IDC_END_HOUR = 1118, IDC_END_MINUTE = 1119, IDC_SENSITIVITY = 1109, IDC_LIST = 1110,
                         IDC_COUNT = 1129, IDC_TREE = 1153, IDC_REASON1 = 1151, IDC_REASON2 = 1152,
                         IDC_PERIODIC = 1149, IDC_INDIVIDUAL = 1150, IDC_MULTI = 1125, IDC_FIND_ALL = 1113,
                         IDC_FIND_NEXT = 1108, IDC_STOP_SEARCH = 1122, IDC_ADD_ALL = 1123, IDC_CLEAR = 1124,
                         IDC_EVENT = 1156, IDC_PLAY = 1011, IDC_REVERSE = 1008, IDC_STOP_PLAY = 1010,
                         IDC_NEXT = 1131, IDC_PREVIOUS = 1133, IDC_GOTO = 1121, IDC_RESET = 1120,
                         IDC_SPEED = 1157;
    using RemoteSend = oku::search::AdvancedSearchCore::RemoteSend;

    // `skin` and `layout` (the skin's coordinates) outlive the page; the store is read as `folder`
    // on `drive` (-1: every drive); `now` is the player's clock (the steady clock when empty).
    CAdvSearchPage(const oku::skin::Skin* skin, const std::vector<int32_t>& layout, const char* folder,
                   int drive, QWidget* parent = nullptr, oku::Executor::NowFn now = {});
    ~CAdvSearchPage() override;

    // Tab 0 motion, 1 event, 2 the third kind.
    void SetSearchKind(int tab);
    void OnAddAll();
    void ClearAreas() override;
    int PlayPeriod() const override;

    // Chooses a camera of a day in the tree (as a click on its node does).
    bool SelectCamera(uint16_t year, uint16_t month, uint16_t day, int camera);

    // The time table this page drives (the window's).
    void SetTimeTable(QWidget* table, oku::search::TimeTableModel* model);

    // For tests and the window.
    CAreaImageView* View() const { return m_pView; }
    CItemListCtrl* List() const { return m_pList; }
    QTreeWidget* Tree() const { return m_pTree; }
    QWidget* Control(int id) const;
    const QImage& Picture() const;

signals:
    // A picture was shown; a search or play ended.
    void frameShown();
    void searchEnded();
    // The clip was completed (true) or failed (false).
    void aviEnded(bool created);

protected:
    // AdvancedSearchCore.
    std::string CamWord() const override;
    int StartMinute() const override;
    int EndMinute() const override;
    void SetTimeBoxes(int startMinute, int endMinute) override;
    bool MultiChecked() const override;
    int Grouping() const override;
    std::string AreaName(int area) const override;
    int SensitivityIndex() const override;
    oku::search::MotionAreas Areas() const override;
    bool PictureDrawn() const override;
    void SetFrameValid(bool valid) override;
    void DrawPicture(const oku::search::AdvancedPicture& picture) override;
    void SetCaption(int camera, int second) override;
    const oku::search::FoundItemList& FoundRows() const override;
    void ClearFoundRows() override;
    void AddFoundRow(const std::string& text, const oku::search::FoundItemPosition& place,
                     const std::string& detail, const oku::search::FoundSpan& span, bool scroll) override;
    void ClearTree() override;
    void FillTree(const std::vector<oku::search::AdvancedDay>& days) override;
    void FillDayCameras(const std::string& label, const std::array<uint8_t, 16>& cameras) override;
    void EnableBusyControls(bool busy) override;
    void EnablePlayControls() override;
    void SetPlayButtons(uint8_t mode) override;
    void TableChanged() override;
    void ShowMessage(int stringId) override;
    void FrameShown() override { emit frameShown(); }
    void SearchEnded() override { emit searchEnded(); }
    void AviEnded(bool created) override { emit aviEnded(created); }
    oku::search::AviPreviewWindow* ClipCaptioner() override;

private:
    void Layout(oku::search::AdvSearchKind kind);
    // Camera nodes under a day for the flagged cameras; false when none is flagged.
    bool AddCameraNodes(QTreeWidgetItem* day, const std::array<uint8_t, 16>& cameras);
    void OnTreeExpanding(QTreeWidgetItem* item);
    void OnTreeSelChanged();
    void SetCount();
    QRect At(int position) const;

    const oku::skin::Skin* m_pSkin;
    const std::vector<int32_t>& m_Layout;

    CAreaImageView* m_pView = nullptr;
    CItemListCtrl* m_pList = nullptr;
    QTreeWidget* m_pTree = nullptr;
    QLabel* m_pCaption = nullptr;
    QLabel* m_pCount = nullptr;
    QComboBox* m_pTimes[4] = {};
    QComboBox* m_pSensitivity = nullptr;
    QCheckBox* m_pMulti = nullptr;
    QLineEdit* m_pNames[3] = {};
    QButtonGroup* m_pReason = nullptr;
    QButtonGroup* m_pGrouping = nullptr;
    std::map<int, QWidget*> m_Controls;
    QWidget* m_pTable = nullptr;
    CSkinSlider* m_pSpeed = nullptr;
    std::unique_ptr<oku::search::AviPreviewWindow> m_pCaptioner;
};
