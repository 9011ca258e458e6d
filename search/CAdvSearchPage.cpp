/*
 * Puts widgets around the advanced search core: it builds the controls from the skin's layout
 * table, rearranges them for the chosen search kind and answers the core's questions about times,
 * areas and grouping. Button clicks go to handlers, and results come back through calls that fill
 * the tree, the found list, the caption and the picture. The widgets are kept by number in one
 * map, which the constructor must fill before Layout or the enabling methods look them up. The
 * core's kind, busy state and camera decide what can be used at a given moment.
 */
#include "search/CAdvSearchPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "common/CSkinSlider.h"
#include "common/SkinButton.h"
#include "platform/qt/MessageWindow.h"
#include "platform/qt/PostCall.h"
#include "search/CAreaImageView.h"
#include "search/CItemListCtrl.h"
#include "search/COverlayWnd.h"
#include "search/core/AviClip.h"
#include "search/core/CImageExport.h"
#include "skins/Skin.h"

using namespace oku::search;

namespace {

constexpr int kCamWord = 88;  // "Cam"

// A clip's captions in the default font, no preview; used on the worker thread.
struct Captioner : AviPreviewWindow {
    // With no window behind it, the captioner reports the clip's own size as its client area.
    int ClientWidth() const override { return CImageExport::kClipWidth; }
    int ClientHeight() const override { return CImageExport::kClipHeight; }
    void DrawCaption(uint8_t* f, int width, int height, const std::string& caption) override {
        // Touches no widget and no member of the page, so drawing from the worker thread shares
        // nothing with the user interface.
        COverlayWnd::DrawCaptionIn(QFont(), f, width, height, caption);
    }
    void ShowPreview(const uint8_t*, int, int, int, int) override {}
};

}  // namespace

// The core gets a function that posts calls to this widget, so work handed over from another
// thread runs where the widgets live. The worker starts on the constructor's last line, when the
// controls it may report to exist.
CAdvSearchPage::CAdvSearchPage(const oku::skin::Skin* skin, const std::vector<int32_t>& layout,
                               const char* folder, int drive, QWidget* parent, oku::Executor::NowFn now)
    : QWidget(parent),
      AdvancedSearchCore(
          folder, drive, [this](std::function<void()> fn) { oku::qt::postCall(this, std::move(fn)); },
          std::move(now)),
      m_pSkin(skin),
      m_Layout(layout),
      m_pCaptioner(std::make_unique<Captioner>()) {
    setObjectName(QStringLiteral("237"));
    setAccessibleName(QStringLiteral("Advanced search page"));
    // Registers a widget under its number: Control finds it through the map, and the object name
    // carries the same number.
    auto remember = [this](int id, QWidget* w, const QString& name) {
        w->setObjectName(QString::number(id));
        w->setAccessibleName(name);
        m_Controls[id] = w;
        return w;
    };
    auto group = [this, &remember](int id, int layout) {
        auto* g = new QGroupBox(this);
        g->setGeometry(At(layout));
        // Keeps the frame behind the controls it surrounds, which are its siblings and not its
        // children.
        g->lower();
        remember(id, g, QString());
        return g;
    };
    group(1136, 1220);
    group(1135, 1308);
    group(1137, 1312);
    group(1138, 1336);

    m_pView = new CAreaImageView(this);
    remember(IDC_VIEW, m_pView, QStringLiteral("Picture"));
    m_pView->setGeometry(At(1248));
    m_pView->SetImageRect(-1, -1);
    m_pCaption = new QLabel(this);
    remember(IDC_CAPTION, m_pCaption, QStringLiteral("Frame"));
    m_pCaption->setGeometry(At(1252));
    m_pList = new CItemListCtrl(skin, this);
    remember(IDC_LIST, m_pList, QStringLiteral("Found list"));
    m_pList->setGeometry(At(1244));
    m_pList->SetOwner(this);
    m_pList->SetColumns(1);
    m_pCount = new QLabel(QStringLiteral("0"), this);
    remember(IDC_COUNT, m_pCount, QStringLiteral("Found count"));
    m_pCount->setGeometry(At(1472));
    m_pTree = new QTreeWidget(this);
    remember(IDC_TREE, m_pTree, QStringLiteral("Recorded days"));
    m_pTree->setHeaderHidden(true);
    m_pTree->setGeometry(At(1376));
    connect(m_pTree, &QTreeWidget::itemSelectionChanged, this, &CAdvSearchPage::OnTreeSelChanged);
    connect(m_pTree, &QTreeWidget::itemExpanded, this, &CAdvSearchPage::OnTreeExpanding);

    const struct {
        int id, layout, count;
        const char* name;
    } times[] = {{IDC_START_HOUR, 1268, 24, "Start hour"},
                 {IDC_START_MINUTE, 1276, 60, "Start minute"},
                 {IDC_END_HOUR, 1272, 24, "End hour"},
                 {IDC_END_MINUTE, 1280, 60, "End minute"}};
    // The array order fixes the meaning of m_pTimes: 0 and 1 are the start hour and minute, 2 and
    // 3 the end. An item's text equals its index, so the index can be used directly as the value.
    for (int i = 0; i < 4; ++i) {
        auto* box = new QComboBox(this);
        for (int v = 0; v < times[i].count; ++v) box->addItem(QString::number(v));
        const QRect r = At(times[i].layout);
        box->setGeometry(r.x(), r.y(), r.width(), 22);
        remember(times[i].id, box, QString::fromLatin1(times[i].name));
        m_pTimes[i] = box;
    }
    const struct {
        int id, layout;
        const char* text;
    } statics[] = {{1111, 1260, "Start Time :"},  {1112, 1264, "End Time :"},
                   {1139, 1292, "hour"},          {1140, 1296, "minute"},
                   {1141, 1300, "hour"},          {1142, 1304, "minute"},
                   {1146, 1240, "Sensitivity :"}, {1160, 1256, "Detected List Item(s) :"},
                   {1143, 1340, "Area 1"},        {1144, 1344, "Area 2 "},
                   {1145, 1348, "Area 3 "}};
    for (const auto& s : statics) {
        auto* label = new QLabel(QString::fromLatin1(s.text), this);
        label->setGeometry(At(s.layout));
        remember(s.id, label, QString::fromLatin1(s.text));
    }

    m_pSensitivity = new QComboBox(this);
    // SensitivityIndex hands the position in this list to the core, so the order matters; index 2,
    // Standard, is the default.
    for (const char* t : {"Highest", "High", "Standard", "Low", "Lowest"})
        m_pSensitivity->addItem(QString::fromLatin1(t));
    m_pSensitivity->setCurrentIndex(2);
    m_pSensitivity->setGeometry(At(1236).x(), At(1236).y(), At(1236).width(), 22);
    remember(IDC_SENSITIVITY, m_pSensitivity, QStringLiteral("Sensitivity"));

    m_pMulti = new QCheckBox(skin->string(76), this);
    m_pMulti->setGeometry(At(1360));
    remember(IDC_MULTI, m_pMulti, QStringLiteral("Multi area"));
    // One check box has two uses. In the motion kind it allows three named areas instead of one;
    // in the event kinds it switches the time range on and off, and with it the event search
    // button.
    connect(m_pMulti, &QCheckBox::toggled, this, [this](bool on) {
        if (Kind() != AdvSearchKind::kMotion) {
            for (QComboBox* box : m_pTimes) box->setEnabled(on);
            Control(IDC_EVENT)->setEnabled(on && !IsBusy());
            EnablePlayControls();
            return;
        }
        // Areas drawn under the old limit are dropped, so going from three to one leaves no
        // surplus behind.
        ClearAreas();
        m_pView->Editor().SetMaxAreas(on ? 3 : 1);
        for (QLineEdit* e : m_pNames) e->setEnabled(on);
    });
    // Area i uses string 70 + i, position 1364 + 4 * i and number 1126 + i. The third gets 72,
    // 1372 and 1128, which must match the rows in Layout's table.
    for (int i = 0; i < 3; ++i) {
        m_pNames[i] = new QLineEdit(skin->string(70 + i), this);
        m_pNames[i]->setGeometry(At(1364 + 4 * i));
        m_pNames[i]->setEnabled(false);
        remember(1126 + i, m_pNames[i], QStringLiteral("Area %1 name").arg(i + 1));
    }

    // The four radio buttons share one parent, so without two groups they would all exclude each
    // other. The index given to addButton is what checkedId returns later.
    m_pReason = new QButtonGroup(this);
    m_pGrouping = new QButtonGroup(this);
    const struct {
        int id, layout;
        QButtonGroup* group;
        int index;
    } radios[] = {{IDC_REASON1, 1384, m_pReason, 0},
                  {IDC_REASON2, 1388, m_pReason, 1},
                  {IDC_PERIODIC, 1392, m_pGrouping, 0},
                  {IDC_INDIVIDUAL, 1396, m_pGrouping, 1}};
    for (const auto& r : radios) {
        auto* b = new QRadioButton(this);
        b->setGeometry(At(r.layout));
        r.group->addButton(b, r.index);
        remember(r.id, b, QString());
    }
    m_pGrouping->button(0)->setText(QStringLiteral("Periodic"));
    m_pGrouping->button(1)->setText(QStringLiteral("Individual"));
    m_pGrouping->button(0)->setAccessibleName(QStringLiteral("Periodic"));
    m_pGrouping->button(1)->setAccessibleName(QStringLiteral("Individual"));
    m_pReason->button(0)->setChecked(true);
    m_pGrouping->button(0)->setChecked(true);
    // idClicked answers user clicks only, so the defaults checked above start nothing.
    connect(m_pReason, &QButtonGroup::idClicked, this, [this](int id) { OnReasonRadio(id); });
    connect(m_pGrouping, &QButtonGroup::idClicked, this, [this](int) { OnGroupingChanged(); });

    const struct {
        int id, layout, normal, pressed;
        const char* name;
        std::function<void(CAdvSearchPage*)> handler;
    } buttons[] = {{IDC_FIND_NEXT, 1224, 218, 219, "Find next", &CAdvSearchPage::OnFindNext},
                   {IDC_FIND_ALL, 1228, 220, 221, "Find all", &CAdvSearchPage::OnFindAll},
                   {IDC_STOP_SEARCH, 1232, 222, 223, "Stop", &CAdvSearchPage::OnStop},
                   {IDC_ADD_ALL, 1352, 214, 215, "Add all", &CAdvSearchPage::OnAddAll},
                   {IDC_CLEAR, 1356, 216, 217, "Clear", &CAdvSearchPage::ClearAreas},
                   {IDC_EVENT, 1460, 206, 207, "Event search", &CAdvSearchPage::OnEventSearch},
                   {IDC_RESET, 1284, 212, 213, "Reset", &CAdvSearchPage::OnReset},
                   {IDC_GOTO, 1288, 210, 211, "Go to", &CAdvSearchPage::OnGoto},
                   {IDC_REVERSE, 1316, 224, 225, "Reverse", &CAdvSearchPage::OnReverse},
                   {IDC_PREVIOUS, 1320, 226, 227, "Previous", &CAdvSearchPage::OnPrevious},
                   {IDC_NEXT, 1324, 230, 231, "Next", &CAdvSearchPage::OnNext},
                   {IDC_PLAY, 1328, 232, 233, "Play", &CAdvSearchPage::OnPlay},
                   {IDC_STOP_PLAY, 1332, 228, 229, "Stop play", &CAdvSearchPage::OnStop}};
    for (const auto& b : buttons) {
        auto* button = new oku::SkinButton(this);
        button->SetControlId(b.id);
        const QPixmap face = skin->bitmap(b.normal);
        button->SetBitmaps(face, skin->bitmap(b.pressed), {}, oku::FadedFace(face));
        button->setGeometry(At(b.layout));
        remember(b.id, button, QString::fromLatin1(b.name));
        // The handler is copied into the connection, because the table it comes from is gone when
        // the constructor returns.
        connect(button, &QAbstractButton::clicked, this, [this, handler = b.handler] { handler(this); });
    }

    // Checkable, so that SetPlayButtons can show the running direction as a button held down.
    for (int id : {IDC_PLAY, IDC_REVERSE}) static_cast<QAbstractButton*>(Control(id))->setCheckable(true);
    auto* speedLabel = new QLabel(QStringLiteral("Play Speed"), this);
    speedLabel->setGeometry(At(1476));
    remember(1161, speedLabel, QStringLiteral("Play Speed"));
    m_pSpeed = new CSkinSlider(Qt::Horizontal, this);
    m_pSpeed->setRange(10, 600);
    m_pSpeed->setTickInterval(5);
    m_pSpeed->setPageStep(120);
    m_pSpeed->setSingleStep(1);
    m_pSpeed->setValue(30);
    // The first value at this position is a colour, not a coordinate.
    m_pSpeed->SetBackgroundColour(COLORREF(At(2405).x()));
    m_pSpeed->setGeometry(At(1380));
    remember(IDC_SPEED, m_pSpeed, QStringLiteral("Play speed"));
    // Acts once at the end of a drag instead of at each step on the way; PlayPeriod reads the
    // current value whenever it is asked.
    connect(m_pSpeed, &QSlider::sliderReleased, this, [this] { OnSpeedReleased(); });
    // Looks up the play, go to and reset buttons without a null check, so it has to follow the
    // loop that registers them.
    EnablePlayControls();
    StartWorker();
}

// The worker has to stop here and not in the base's destructor, where this class's overrides and
// the captioner would already be gone.
CAdvSearchPage::~CAdvSearchPage() {
    // No job may answer into widgets that are going.
    StopWorker();
}

// Reads four consecutive values as x, y, width and height, with 0 for entries outside the table.
// In a table of 1378 entries, At(1376) would have a place but no size.
QRect CAdvSearchPage::At(int position) const {
    auto v = [&](int i) { return i >= 0 && i < int(m_Layout.size()) ? int(m_Layout[size_t(i)]) : 0; };
    return QRect(v(position), v(position + 1), v(position + 2), v(position + 3));
}

// Gives null for an unknown number. Callers in this class use the result unchecked, so a number
// they name must have been registered by the constructor.
QWidget* CAdvSearchPage::Control(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

const QImage& CAdvSearchPage::Picture() const {
    return m_pView->Picture();
}

void CAdvSearchPage::ShowMessage(int stringId) {
    oku::qt::showMessageBox(this, stringId);
}

AviPreviewWindow* CAdvSearchPage::ClipCaptioner() {
    // The page keeps ownership; the captioner lives until the page is destroyed, after StopWorker
    // has run.
    return m_pCaptioner.get();
}

std::string CAdvSearchPage::CamWord() const {
    return m_pSkin->string(kCamWord).toStdString();
}

// ---- kinds, tree, selection --------------------------------------------------------------------------

void CAdvSearchPage::Layout(AdvSearchKind kind) {
    const bool motion = kind == AdvSearchKind::kMotion;
    // Each control's place in the motion kind and in the event kinds; 0: hidden there.
    const struct {
        // Controls not listed here, such as the picture, the found list and the play buttons, keep
        // the place the constructor gave them in all kinds. The tree is listed with two positions
        // and moves from 1376 to 1412 for the event kinds.
        int id, motionAt, eventAt;
    } places[] = {{1136, 1220, 1404},
                  {IDC_FIND_NEXT, 1224, 0},
                  {IDC_FIND_ALL, 1228, 0},
                  {IDC_STOP_SEARCH, 1232, 0},
                  {IDC_SENSITIVITY, 1236, 0},
                  {1146, 1240, 0},
                  {1111, 1260, 1416},
                  {1112, 1264, 1420},
                  {IDC_START_HOUR, 1268, 1424},
                  {IDC_END_HOUR, 1272, 1428},
                  {IDC_START_MINUTE, 1276, 1432},
                  {IDC_END_MINUTE, 1280, 1436},
                  {1139, 1292, 1440},
                  {1140, 1296, 1444},
                  {1141, 1300, 1448},
                  {1142, 1304, 1452},
                  {1135, 1308, 1400},
                  {1138, 1336, 1408},
                  {1143, 1340, 0},
                  {1144, 1344, 0},
                  {1145, 1348, 0},
                  {IDC_ADD_ALL, 1352, 0},
                  {IDC_CLEAR, 1356, 0},
                  {IDC_MULTI, 1360, 1464},
                  {1126, 1364, 0},
                  {1127, 1368, 0},
                  {1128, 1372, 0},
                  {IDC_TREE, 1376, 1412},
                  {IDC_REASON1, 0, 1384},
                  {IDC_REASON2, 0, 1388},
                  {IDC_PERIODIC, 0, 1392},
                  {IDC_INDIVIDUAL, 0, 1396},
                  {IDC_EVENT, 0, 1460},
                  {IDC_RESET, 1284, 1456},
                  {IDC_GOTO, 1288, 0}};
    for (const auto& p : places) {
        QWidget* w = Control(p.id);
        const int at = motion ? p.motionAt : p.eventAt;
        w->setVisible(at != 0);
        // A hidden control keeps its old geometry, which does no harm because it is placed again
        // before it is next seen.
        if (!at) continue;
        QRect r = At(at);
        // Drop-down boxes keep the fixed height of 22 from the constructor, whatever height the
        // layout holds.
        if (qobject_cast<QComboBox*>(w)) r.setHeight(22);
        // A caption wider than its place (the event kinds' 40-pixel "minute") takes the room it needs.
        if (auto* label = qobject_cast<QLabel*>(w))
            r.setWidth(std::max(r.width(), label->fontMetrics().horizontalAdvance(label->text()) + 2));
        w->setGeometry(r);
    }
    static_cast<QGroupBox*>(Control(1136))->setTitle(m_pSkin->string(motion ? 73 : 77));
    static_cast<QGroupBox*>(Control(1135))->setTitle(m_pSkin->string(motion ? 74 : 66));
    static_cast<QGroupBox*>(Control(1138))->setTitle(m_pSkin->string(motion ? 75 : 78));
    m_pMulti->setText(m_pSkin->string(motion ? 76 : 79));
    // The event kinds take the time boxes only with "Use".
    for (QComboBox* box : m_pTimes) box->setEnabled(motion || m_pMulti->isChecked());
    if (!motion) {
        // The two event kinds share these radio buttons and differ in their texts, which are first
        // set here; the accessible names have to follow them.
        m_pReason->button(0)->setText(m_pSkin->string(kind == AdvSearchKind::kEvent ? 93 : 96));
        m_pReason->button(1)->setText(m_pSkin->string(kind == AdvSearchKind::kEvent ? 94 : 97));
        for (int i = 0; i < 2; ++i) m_pReason->button(i)->setAccessibleName(m_pReason->button(i)->text());
    }
    m_pList->SetColumns(motion ? 1 : 0);
}

void CAdvSearchPage::SetSearchKind(int tab) {
    if (IsBusy()) return;
    // Tab 2 is the third kind and tab 1 the event kind; other values, including the -1 of a tab
    // bar without a current tab, mean motion.
    const AdvSearchKind kind = tab == 2   ? AdvSearchKind::kThird
                               : tab == 1 ? AdvSearchKind::kEvent
                                          : AdvSearchKind::kMotion;
    // The kind is set first because the check box handler, ClearAreas and EnablePlayControls all
    // ask for it and must see the new one. With no reason button checked, the first is assumed.
    SetKind(kind, m_pReason->checkedId() < 0 ? 0 : m_pReason->checkedId());
    m_pMulti->setChecked(false);
    // Unchecking the box above clears the areas only if it was checked, since toggled is not sent
    // without a change; this call covers the other case.
    ClearAreas();
    Layout(kind);
    m_pView->Editor().SetEditable(kind == AdvSearchKind::kMotion);
    m_pView->Editor().SetFrameValid(false);
    // The table stays blank until FillTree has added at least one camera.
    if (TableModel()) TableModel()->SetBlank(1);
    EnablePlayControls();
    BuildDayTree();
}

void CAdvSearchPage::ClearTree() {
    // Emptying the tree moves its selection through the old nodes: no camera is chosen by that.
    const QSignalBlocker quiet(m_pTree);
    m_pTree->clear();
}

void CAdvSearchPage::FillTree(const std::vector<AdvancedDay>& days) {
    ClearTree();
    if (IsRemote()) ClearFoundRows();
    // Locally the motion kind's days open empty and list their cameras when expanded.
    const bool onOpening = !IsRemote() && Kind() == AdvSearchKind::kMotion;
    bool cameras = false;
    for (const AdvancedDay& d : days) {
        auto* day =
            new QTreeWidgetItem(m_pTree, {QString::asprintf("%04d-%02d-%02d", d.year, d.month, d.day)});
        if (onOpening) {
            // The empty child makes the day expandable and marks it as not read yet;
            // OnTreeExpanding and FillDayCameras recognise it by its empty text.
            new QTreeWidgetItem(day, {QString()});
            continue;
        }
        // The compound form calls AddCameraNodes for each day. A short-circuit "or" would stop
        // adding cameras after the first day that has one.
        cameras |= AddCameraNodes(day, d.cameras);
    }
    if (cameras && TableModel()) {
        TableModel()->SetBlank(0);
        TableChanged();
    }
    // Days that load on opening stay closed, because expanding them all would ask for the cameras
    // of every day at once.
    if (!onOpening) m_pTree->expandAll();
}

// Cameras count from 0 in the array and from 1 in the text, so index 4 becomes "Cam 05" when the
// skin's word is "Cam". SelectCamera and OnTreeSelChanged read the last two characters back, so
// the number must stay two digits at the end. Returns whether the day had a camera at all.
bool CAdvSearchPage::AddCameraNodes(QTreeWidgetItem* day, const std::array<uint8_t, 16>& cameras) {
    const QString cam = m_pSkin->string(kCamWord);
    bool any = false;
    for (int c = 0; c < kMapCameras; ++c)
        if (cameras[size_t(c)]) {
            new QTreeWidgetItem(day, {QStringLiteral("%1 %2").arg(cam).arg(c + 1, 2, 10, QLatin1Char('0'))});
            any = true;
        }
    return any;
}

void CAdvSearchPage::OnTreeExpanding(QTreeWidgetItem* item) {
    // A day of the motion kind opened for the first time: its cameras with any recording.
    if (IsRemote() || Kind() != AdvSearchKind::kMotion || item->parent() || item->childCount() != 1 ||
        !item->child(0)->text(0).isEmpty())
        return;
    // The label is the date FillTree wrote, so "2024-05-01" splits into 2024, 5 and 1. It goes
    // along with the request as the key by which a day is found again.
    const QString label = item->text(0);
    ReadDayCameras(label.toStdString(), uint16_t(label.left(4).toInt()), uint16_t(label.mid(5, 2).toInt()),
                   uint16_t(label.right(2).toInt()));
}

void CAdvSearchPage::FillDayCameras(const std::string& label, const std::array<uint8_t, 16>& cameras) {
    // The day's node, when the tree still holds it unopened.
    const auto found = m_pTree->findItems(QString::fromStdString(label), Qt::MatchExactly);
    for (QTreeWidgetItem* d : found)
        if (d->childCount() == 1 && d->child(0)->text(0).isEmpty()) {
            // If the empty child was the selected row, removing it would move the selection and
            // could choose a camera.
            const QSignalBlocker quiet(m_pTree);
            // takeChild passes ownership to the caller, so the item has to be deleted here.
            delete d->takeChild(0);
            AddCameraNodes(d, cameras);
        }
}

// Takes a camera counted from 0 and returns false if the tree does not list it. A day not opened
// yet never matches: its empty child reads as 0, while camera + 1 is at least 1.
bool CAdvSearchPage::SelectCamera(uint16_t year, uint16_t month, uint16_t day, int camera) {
    const QString dayText = QString::asprintf("%04d-%02d-%02d", year, month, day);
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* d = m_pTree->topLevelItem(i);
        if (d->text(0) != dayText) continue;
        for (int c = 0; c < d->childCount(); ++c)
            if (d->child(c)->text(0).right(2).toInt() == camera + 1) {
                // Moving the selection triggers OnTreeSelChanged, which passes the camera on to
                // the core.
                m_pTree->setCurrentItem(d->child(c));
                return true;
            }
    }
    return false;
}

void CAdvSearchPage::OnTreeSelChanged() {
    QTreeWidgetItem* item = m_pTree->currentItem();
    // Day rows have no parent and are passed over, and while the page is busy a click does not
    // change the camera.
    if (!item || !item->parent() || item->childCount() || IsBusy()) return;
    const QString dayText = item->parent()->text(0);
    SYSTEMTIME day{};
    day.wYear = uint16_t(dayText.left(4).toInt());
    day.wMonth = uint16_t(dayText.mid(5, 2).toInt());
    day.wDay = uint16_t(dayText.right(2).toInt());
    // "Cam 05" gives 5, which is camera 4 in the core's count from 0.
    ChooseCamera(day, item->text(0).right(2).toInt() - 1);
}

// ---- what the core shows -----------------------------------------------------------------------------

void CAdvSearchPage::SetTimeBoxes(int startMinute, int endMinute) {
    // Takes minutes of the day from 0 to 1439: 615 sets hour 10 and minute 15. A value of 1440
    // would ask for hour 24, which the box does not have.
    m_pTimes[0]->setCurrentIndex(startMinute / 60);
    m_pTimes[1]->setCurrentIndex(startMinute % 60);
    m_pTimes[2]->setCurrentIndex(endMinute / 60);
    m_pTimes[3]->setCurrentIndex(endMinute % 60);
}

// The reverse of SetTimeBoxes, relying on index and value being equal: hour 10 and minute 15 give
// 615.
int CAdvSearchPage::StartMinute() const {
    return m_pTimes[0]->currentIndex() * 60 + m_pTimes[1]->currentIndex();
}

int CAdvSearchPage::EndMinute() const {
    return m_pTimes[2]->currentIndex() * 60 + m_pTimes[3]->currentIndex();
}

// Takes a camera counted from 0 and a second of the day: camera 0 and 3725 show as number 01 and
// 01 : 02 : 05, since 3725 / 60 is 62 and 62 % 60 is 2.
void CAdvSearchPage::SetCaption(int camera, int second) {
    m_pCaption->setText(QStringLiteral("%1 %2   %3 : %4 : %5")
                            .arg(m_pSkin->string(kCamWord))
                            .arg(camera + 1, 2, 10, QLatin1Char('0'))
                            .arg(second / 3600, 2, 10, QLatin1Char('0'))
                            .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(second % 60, 2, 10, QLatin1Char('0')));
}

void CAdvSearchPage::SetCount() {
    // The number comes from the list itself, so it has to be refreshed after rows are added or
    // cleared.
    m_pCount->setText(QString::number(m_pList->Items().Count()));
}

void CAdvSearchPage::EnableBusyControls(bool busy) {
    Control(IDC_STOP_SEARCH)->setEnabled(busy);
    for (int id : {IDC_FIND_ALL, IDC_FIND_NEXT, IDC_ADD_ALL, IDC_CLEAR, IDC_EVENT})
        Control(id)->setEnabled(!busy);
    // This takes its state from IsBusy and not from the parameter, so the core's own state must
    // have changed before the call.
    EnablePlayControls();
}

// ---- areas and searches ------------------------------------------------------------------------------

void CAdvSearchPage::OnAddAll() {
    if (IsBusy()) return;
    // Unchecking sets the limit back to one area, but its handler runs only if the box was
    // checked, so the areas are cleared again below before the whole picture is covered.
    m_pMulti->setChecked(false);
    ClearAreas();
    m_pView->CoverAll();
}

void CAdvSearchPage::ClearAreas() {
    m_pView->ClearAreas();
    // The names go back to the skin's defaults together with the areas they described.
    for (int i = 0; i < 3; ++i)
        if (m_pNames[i]) m_pNames[i]->setText(m_pSkin->string(70 + i));
    // Motion rows were found for the areas just dropped, so they go too. The event kinds do not
    // search by area and keep theirs, as does a page that is busy.
    if (Kind() == AdvSearchKind::kMotion && !IsBusy()) ClearFoundRows();
}

bool CAdvSearchPage::MultiChecked() const {
    return m_pMulti->isChecked();
}

int CAdvSearchPage::Grouping() const {
    // checkedId is -1 when no button is checked, which counts here as 0, Periodic.
    return std::max(m_pGrouping->checkedId(), 0);
}

std::string CAdvSearchPage::AreaName(int area) const {
    // An area outside 0 to 2 gives an empty name instead of reading past the array.
    return area >= 0 && area < 3 ? m_pNames[area]->text().toStdString() : std::string();
}

int CAdvSearchPage::SensitivityIndex() const {
    return m_pSensitivity->currentIndex();
}

MotionAreas CAdvSearchPage::Areas() const {
    return m_pView->Editor().Snapshot();
}

bool CAdvSearchPage::PictureDrawn() const {
    return m_pView->Drawn();
}

void CAdvSearchPage::SetFrameValid(bool valid) {
    m_pView->Editor().SetFrameValid(valid);
}

void CAdvSearchPage::DrawPicture(const AdvancedPicture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_BGR888);
    const size_t row = size_t(picture.width) * 3;
    // Copied row by row because QImage pads its rows to 4 bytes and the source does not: a picture
    // 10 pixels wide has rows of 30 bytes in the source and 32 in the image. The source must hold
    // width * height * 3 bytes.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image.scanLine(y), picture.bgr.data() + size_t(y) * row, row);
    m_pView->SetPicture(image);
}

const FoundItemList& CAdvSearchPage::FoundRows() const {
    return m_pList->Items();
}

void CAdvSearchPage::ClearFoundRows() {
    m_pList->ClearItems();
    SetCount();
}

void CAdvSearchPage::AddFoundRow(const std::string& text, const FoundItemPosition& place,
                                 const std::string& detail, const FoundSpan& span, bool scroll) {
    m_pList->AddItem(QString::fromStdString(text), place, QString::fromStdString(detail), span);
    // Scrolling is left to the caller, so rows can be added without moving the list away from
    // where the user is looking.
    if (scroll) m_pList->scrollToBottom();
    SetCount();
}

void CAdvSearchPage::SetPlayButtons(uint8_t mode) {
    // A mode that is neither play nor reverse releases both buttons. setChecked does not send
    // clicked, so showing the mode does not run the buttons' handlers.
    static_cast<QAbstractButton*>(Control(IDC_PLAY))->setChecked(mode == kAdvPlay);
    static_cast<QAbstractButton*>(Control(IDC_REVERSE))->setChecked(mode == kAdvReverse);
}

void CAdvSearchPage::SetTimeTable(QWidget* table, TimeTableModel* model) {
    // The page keeps the widget only to repaint it, while the core works on the model; the two
    // must belong together.
    m_pTable = table;
    SetTableModel(model);
}

void CAdvSearchPage::TableChanged() {
    // There is no table until SetTimeTable has been called.
    if (m_pTable) m_pTable->update();
}

int CAdvSearchPage::PlayPeriod() const {
    return m_pSpeed->value();
}

// Derives the enabled state from the busy flag, the camera, the kind and the drawn picture.
// Nothing here watches these, so it has to be called again after one of them changes. Playing
// needs a drawn picture, while Go to and Reset need only a camera.
void CAdvSearchPage::EnablePlayControls() {
    const bool busy = IsBusy();
    const bool ready = !busy && Camera() != 255 && m_pView->Drawn();
    for (int id : {IDC_PLAY, IDC_REVERSE, IDC_NEXT, IDC_PREVIOUS}) Control(id)->setEnabled(ready);
    Control(IDC_STOP_PLAY)->setEnabled(busy);
    const bool motion = Kind() == AdvSearchKind::kMotion;
    Control(IDC_GOTO)->setEnabled(!busy && motion && Camera() != 255);
    // In the event kinds Reset follows the check box, as the time boxes do.
    Control(IDC_RESET)->setEnabled(!busy && Camera() != 255 && (motion || m_pMulti->isChecked()));
}
