#include "search/CAdvSearchPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/CSkinSlider.h"
#include "common/SkinButton.h"
#include "libs/store/FrameData.h"
#include "libs/store/Search.h"
#include "platform/Bytes.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/qt/MessageWindow.h"
#include "search/CAreaImageView.h"
#include "search/CItemListCtrl.h"
#include "search/COverlayWnd.h"
#include "search/core/AdvancedSearcher.h"
#include "search/core/CImageExport.h"
#include "search/core/ExportCommands.h"
#include "search/decoder/VideoDecoder.h"
#include "search/remote/RemoteSearchProtocol.h"
#include "skins/Skin.h"

using namespace oku::search;

namespace {

constexpr int kNoArea = 24;        // "MotionDetection Area can not find!"
constexpr int kOverMax = 23;       // "List DataNum is over Max."
constexpr int kOverMaxEvent = 25;  // "List DataNum is over Max.\n\nUse Time-Select ..."
constexpr int kCamWord = 88;       // "Cam"
constexpr int kNoImageData = 26;   // "There is no Image-Data!"
constexpr int kSearchFailed = 27;  // "Search failed."

SYSTEMTIME Moment(const SYSTEMTIME& day, int second) {
    SYSTEMTIME t{};
    t.wYear = day.wYear;
    t.wMonth = day.wMonth;
    t.wDay = day.wDay;
    t.wHour = uint16_t(second / 3600);
    t.wMinute = uint16_t(second / 60 % 60);
    t.wSecond = uint16_t(second % 60);
    return t;
}

}  // namespace

// The worker thread's reader and decoder.
struct CAdvSearchPage::Worker {
    CSearch reader;
    CVideoDecoder decoder;
    CFrameData frame;
    std::vector<uint8_t> rgb;  // the last picture shown, bottom-up B, G, R
    tagFrameInfo shown{};
    int width = 0, height = 0;
    bool loaded = false, opened = false;
    std::string folder;
    int drive = -1;
    bool Open() {
        if (!opened) opened = decoder.Open() == 1 && decoder.Prepare(1, 1) == 1;
        rgb.resize(CVideoDecoder::kImageSize);
        return opened;
    }
    // The store, loaded at the first job that reads it.
    bool Load() {
        if (loaded) return true;
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, folder.c_str(),
                           drive, 0, 0);
        loaded = Open() && reader.LoadOkuInformation() == SEARCH_OK;
        return loaded;
    }
    // The reader's cursor stands on the frame shown at this second of `atDay` (-1: elsewhere).
    int at = -1;
    SYSTEMTIME atDay{};
    AdvancedStepper stepper;
    CFrameData key;  // a recorder's key frames

    // One play step in `mode` from the frame at `from` of `day` within [first, last]: 1 shows `out`,
    // 11 goes on with nothing shown, anything else ends play (28: no key frame for an inter frame).
    int Step(uint8_t mode, const SYSTEMTIME& day, uint8_t camera, int from, int first, int last, QImage& out,
             tagFrameInfo& info) {
        const bool backward = AdvIsBackward(mode);
        if (at != from || atDay.wYear != day.wYear || atDay.wMonth != day.wMonth || atDay.wDay != day.wDay ||
            shown.nCamera != camera) {
            // Back onto the frame on show.
            if (stepper.Seek(reader, day, camera, from, info, frame) != SEARCH_OK) return SEARCH_END;
            shown = info;
        }
        info = shown;
        const std::time_t limit = oku::fromSystemTime(backward ? Moment(day, first) : Moment(day, last));
        const int r = stepper.Step(reader, mode, camera, limit, info, frame,
                                   [&](const tagFrameInfo&, CFrameData& f) { Feed(f, camera); });
        if (r != SEARCH_OK) return r;
        out = Picture(info);
        if (avi && avi->AviOpen() && !out.isNull() && !AddClipFrame()) return kTextAviRecordFailed;
        return SEARCH_OK;
    }
    // Decodes a frame of a key-frame chain into the decoder's reference.
    void Feed(CFrameData& f, uint8_t camera) {
        int width = 0, height = 0;
        f.GetResolution(width, height);
        decoder.DecodeFrame(f.GetDataBuff(), f.GetDataLength(), rgb.data(), uint32_t(rgb.size()), &width,
                            &height, camera, f.GetCodecType(), 1, 1);
    }
    // The clip being exported; its captions in the default font, no preview.
    struct Captioner : AviPreviewWindow {
        int ClientWidth() const override { return CImageExport::kClipWidth; }
        int ClientHeight() const override { return CImageExport::kClipHeight; }
        void DrawCaption(uint8_t* f, int width, int height, const std::string& caption) override {
            COverlayWnd::DrawCaptionIn(QFont(), f, width, height, caption);
        }
        void ShowPreview(const uint8_t*, int, int, int, int) override {}
    } captioner;
    std::unique_ptr<CImageExport> avi;
    // Adds the picture on show to the clip; false when it could not be written.
    bool AddClipFrame() {
        if (!avi || !width) return false;
        const SYSTEMTIME& t = shown.time;
        char time[40];
        std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
        const std::string title(
            oku::fieldText(reinterpret_cast<const char*>(frame.m_SideBlock1), kSideBlockSize));
        // The export overwrites what it is given with the composed frame.
        std::vector<uint8_t> picture(rgb.begin(), rgb.begin() + ptrdiff_t(width) * height * 3);
        std::string error;
        if (avi->WriteAviFrame(picture.data(), ClipCaption(time, title), uint16_t(width), uint16_t(height), 0,
                               &error))
            return true;
        OKU_LOG_WARN("search", "clip frame not written: %s", error.c_str());
        return false;
    }

    static constexpr int kNoKeyFrame = AdvancedStepper::kNoKeyFrame;  // "Could not find KeyFrame."

    // The frame in `frame` as a picture, top row first; null when it does not decode. The reader's
    // cursor is taken to stand on it.
    QImage Picture(const tagFrameInfo& info) {
        int width = 0, height = 0;
        frame.GetResolution(width, height);
        if (!decoder.DecodeFrame(frame.GetDataBuff(), frame.GetDataLength(), rgb.data(), uint32_t(rgb.size()),
                                 &width, &height, info.nCamera, frame.GetCodecType(), 0, 1))
            return {};
        shown = info;
        at = info.time.wHour * 3600 + info.time.wMinute * 60 + info.time.wSecond;
        atDay = info.time;
        this->width = width;
        this->height = height;
        QImage image(width, height, QImage::Format_BGR888);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), rgb.data() + size_t(height - 1 - y) * width * 3,
                        size_t(width) * 3);
        return image;
    }
};

CAdvSearchPage::CAdvSearchPage(const oku::skin::Skin* skin, const std::vector<int32_t>& layout,
                               const char* folder, int drive, QWidget* parent)
    : QWidget(parent), m_pSkin(skin), m_Layout(layout), m_Folder(folder), m_nDrive(drive) {
    setObjectName(QStringLiteral("237"));
    setAccessibleName(QStringLiteral("Advanced search page"));
    auto remember = [this](int id, QWidget* w, const QString& name) {
        w->setObjectName(QString::number(id));
        w->setAccessibleName(name);
        m_Controls[id] = w;
        return w;
    };
    auto group = [this, &remember](int id, int layout) {
        auto* g = new QGroupBox(this);
        g->setGeometry(At(layout));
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
    for (const char* t : {"Highest", "High", "Standard", "Low", "Lowest"})
        m_pSensitivity->addItem(QString::fromLatin1(t));
    m_pSensitivity->setCurrentIndex(2);
    m_pSensitivity->setGeometry(At(1236).x(), At(1236).y(), At(1236).width(), 22);
    remember(IDC_SENSITIVITY, m_pSensitivity, QStringLiteral("Sensitivity"));

    m_pMulti = new QCheckBox(skin->string(76), this);
    m_pMulti->setGeometry(At(1360));
    remember(IDC_MULTI, m_pMulti, QStringLiteral("Multi area"));
    connect(m_pMulti, &QCheckBox::toggled, this, [this](bool on) {
        if (m_Kind != AdvSearchKind::kMotion) {
            for (QComboBox* box : m_pTimes) box->setEnabled(on);
            Control(IDC_EVENT)->setEnabled(on && !IsBusy());
            EnablePlayControls();
            return;
        }
        ClearAreas();
        m_pView->Editor().SetMaxAreas(on ? 3 : 1);
        for (QLineEdit* e : m_pNames) e->setEnabled(on);
    });
    for (int i = 0; i < 3; ++i) {
        m_pNames[i] = new QLineEdit(skin->string(70 + i), this);
        m_pNames[i]->setGeometry(At(1364 + 4 * i));
        m_pNames[i]->setEnabled(false);
        remember(1126 + i, m_pNames[i], QStringLiteral("Area %1 name").arg(i + 1));
    }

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
    connect(m_pReason, &QButtonGroup::idClicked, this, [this](int id) {
        StopAll();
        m_nWanted = WantedReason(m_Kind, id);
        m_Date = {};
        m_nCamera = 255;
        m_pList->ClearItems();
        SetCount();
        if (m_Send) {
            ClearTree();
            m_Map.assign(size_t(kMapCameras) * kDayMinutesOfMap, 0);
            m_Send(kRaReasonRadio, uint16_t(id), 0, 0, 0, {});
            return;
        }
        BuildDayTree();
    });
    connect(m_pGrouping, &QButtonGroup::idClicked, this, [this](int) {
        if (m_pList->Items().Count() == 0 || m_nCamera == 255) return;
        StopAll();
        if (m_pMulti->isChecked())
            StartEventSearch(StartMinute(), EndMinute());
        else
            StartEventSearch(m_nFirstMinute, m_nLastMinute);
    });

    const struct {
        int id, layout, normal, pressed;
        const char* name;
        void (CAdvSearchPage::*handler)();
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
        connect(button, &QAbstractButton::clicked, this, b.handler);
    }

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
    m_pSpeed->SetBackgroundColour(COLORREF(At(2405).x()));
    m_pSpeed->setGeometry(At(1380));
    remember(IDC_SPEED, m_pSpeed, QStringLiteral("Play speed"));
    connect(m_pSpeed, &QSlider::sliderReleased, this, &CAdvSearchPage::OnSpeedReleased);
    m_pPlayTimer = new QTimer(this);
    connect(m_pPlayTimer, &QTimer::timeout, this, &CAdvSearchPage::OnPlayTick);
    EnablePlayControls();

    m_pWorker = std::make_unique<Worker>();
    m_pWorker->folder = m_Folder;
    m_pWorker->drive = m_nDrive;
    m_Thread = oku::startThread("adv-search", [this] { WorkerMain(); });
}

CAdvSearchPage::~CAdvSearchPage() {
    m_Stop = true;
    {
        oku::MutexLock g(m_QueueLock);
        m_bQuit = true;
        m_Queue.clear();
    }
    m_QueueWake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

QRect CAdvSearchPage::At(int position) const {
    auto v = [&](int i) { return i >= 0 && i < int(m_Layout.size()) ? int(m_Layout[size_t(i)]) : 0; };
    return QRect(v(position), v(position + 1), v(position + 2), v(position + 3));
}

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

// ---- the worker -------------------------------------------------------------------------------------

void CAdvSearchPage::WorkerMain() {
    for (;;) {
        std::vector<std::function<void(Worker&)>> jobs;
        {
            oku::MutexLock g(m_QueueLock);
            m_QueueWake.wait(m_QueueLock,
                             [&]() OKU_REQUIRES(m_QueueLock) { return m_bQuit || !m_Queue.empty(); });
            if (m_bQuit) return;
            jobs.swap(m_Queue);
        }
        for (auto& job : jobs) {
            if (m_pWorker->Open()) job(*m_pWorker);
            ToPage([this] { --m_nJobs; });
        }
    }
}

bool CAdvSearchPage::StoreLoaded(Worker& w, QPointer<CAdvSearchPage> self) {
    if (w.Load()) return true;
    // No store to search: the page returns to idle.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->StopAll();
            emit self->searchEnded();
        },
        Qt::QueuedConnection);
    return false;
}

void CAdvSearchPage::Post(std::function<void(Worker&)> job) {
    ++m_nJobs;
    {
        oku::MutexLock g(m_QueueLock);
        m_Queue.push_back(std::move(job));
    }
    m_QueueWake.notify_all();
}

template <class F>
void CAdvSearchPage::ToPage(F fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// ---- kinds, tree, selection --------------------------------------------------------------------------

void CAdvSearchPage::Layout(AdvSearchKind kind) {
    const bool motion = kind == AdvSearchKind::kMotion;
    // Each control's place in the motion kind and in the event kinds; 0: hidden there.
    const struct {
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
        if (!at) continue;
        QRect r = At(at);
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
        m_pReason->button(0)->setText(m_pSkin->string(kind == AdvSearchKind::kEvent ? 93 : 96));
        m_pReason->button(1)->setText(m_pSkin->string(kind == AdvSearchKind::kEvent ? 94 : 97));
        for (int i = 0; i < 2; ++i) m_pReason->button(i)->setAccessibleName(m_pReason->button(i)->text());
    }
    m_pList->SetColumns(motion ? 1 : 0);
}

void CAdvSearchPage::SetSearchKind(int tab) {
    if (IsBusy()) return;
    m_Kind = tab == 2 ? AdvSearchKind::kThird : tab == 1 ? AdvSearchKind::kEvent : AdvSearchKind::kMotion;
    const int radio = m_pReason->checkedId() < 0 ? 0 : m_pReason->checkedId();
    m_nWanted = WantedReason(m_Kind, radio);
    m_pMulti->setChecked(false);
    ClearAreas();
    Layout(m_Kind);
    m_Date = {};
    m_nCamera = 255;
    m_pList->ClearItems();
    SetCount();
    m_pView->Editor().SetEditable(m_Kind == AdvSearchKind::kMotion);
    m_pView->Editor().SetFrameValid(false);
    if (m_pTableModel) m_pTableModel->SetBlank(1);
    EnablePlayControls();
    BuildDayTree();
}

void CAdvSearchPage::BuildDayTree() {
    ClearTree();
    if (m_Send) {
        m_Map.assign(size_t(kMapCameras) * kDayMinutesOfMap, 0);
        m_Send(kRaDayTree, 0, 0, 0, uint8_t(m_Kind), {});
        return;
    }
    const AdvSearchKind kind = m_Kind;
    const uint8_t wanted = m_nWanted;
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, kind, wanted](Worker& w) {
        if (!w.Load()) return;
        std::vector<uint32_t> days;
        w.reader.ReadRecordedDayAll(days);
        std::vector<AdvancedDay> tree;
        for (uint32_t packed : days) {
            AdvancedDay d{uint16_t(packed >> 12), uint16_t(packed >> 8 & 0x0F), uint16_t(packed & 0xFF), {}};
            // The motion kind lists a day's cameras when the day is opened.
            if (kind == AdvSearchKind::kMotion) {
                tree.push_back(d);
                continue;
            }
            if (w.reader.Read_MinuteInfo(d.year, d.month, d.day) != SEARCH_OK) continue;
            const uint8_t* map = w.reader.GetMinuteInfo();
            bool any = false;
            for (int c = 0; c < kMapCameras; ++c)
                for (int m = 0; m < kDayMinutesOfMap && !d.cameras[size_t(c)]; ++m) {
                    const uint8_t r = map[size_t(c) * kDayMinutesOfMap + size_t(m)];
                    if (kind == AdvSearchKind::kMotion ? r != 0 : r == wanted)
                        d.cameras[size_t(c)] = 1, any = true;
                }
            if (any) tree.push_back(d);
        }
        QMetaObject::invokeMethod(
            page,
            [self, tree] {
                if (self) self->FillTree(tree);
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::ClearTree() {
    // Emptying the tree moves its selection through the old nodes: no camera is chosen by that.
    const QSignalBlocker quiet(m_pTree);
    m_pTree->clear();
}

void CAdvSearchPage::FillTree(const std::vector<AdvancedDay>& days) {
    ClearTree();
    if (m_Send) {
        m_pList->ClearItems();
        SetCount();
    }
    // Locally the motion kind's days open empty and list their cameras when expanded.
    const bool onOpening = !m_Send && m_Kind == AdvSearchKind::kMotion;
    bool cameras = false;
    for (const AdvancedDay& d : days) {
        auto* day =
            new QTreeWidgetItem(m_pTree, {QString::asprintf("%04d-%02d-%02d", d.year, d.month, d.day)});
        if (onOpening) {
            new QTreeWidgetItem(day, {QString()});
            continue;
        }
        cameras |= AddCameraNodes(day, d.cameras);
    }
    if (cameras && m_pTableModel) {
        m_pTableModel->SetBlank(0);
        if (m_pTable) m_pTable->update();
    }
    if (!onOpening) m_pTree->expandAll();
}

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
    if (m_Send || m_Kind != AdvSearchKind::kMotion || item->parent() || item->childCount() != 1 ||
        !item->child(0)->text(0).isEmpty())
        return;
    const QString label = item->text(0);
    const uint16_t year = uint16_t(label.left(4).toInt()), month = uint16_t(label.mid(5, 2).toInt()),
                   day = uint16_t(label.right(2).toInt());
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, label, year, month, day](Worker& w) {
        if (!w.Load()) return;
        w.at = -1;
        std::array<uint8_t, 16> cameras{};
        if (w.reader.Read_MinuteInfo(year, month, day) == SEARCH_OK) {
            const uint8_t* map = w.reader.GetMinuteInfo();
            for (int c = 0; c < kMapCameras; ++c)
                cameras[size_t(c)] =
                    std::any_of(map + size_t(c) * kDayMinutesOfMap, map + size_t(c + 1) * kDayMinutesOfMap,
                                [](uint8_t r) { return r != 0; });
        }
        QMetaObject::invokeMethod(
            page,
            [self, label, cameras] {
                if (!self || self->m_Kind != AdvSearchKind::kMotion) return;
                // The day's node, when the tree still holds it unopened.
                const auto found = self->m_pTree->findItems(label, Qt::MatchExactly);
                for (QTreeWidgetItem* d : found)
                    if (d->childCount() == 1 && d->child(0)->text(0).isEmpty()) {
                        const QSignalBlocker quiet(self->m_pTree);
                        delete d->takeChild(0);
                        self->AddCameraNodes(d, cameras);
                    }
            },
            Qt::QueuedConnection);
    });
}

bool CAdvSearchPage::TakeMap(std::vector<uint8_t> map) {
    m_Map = std::move(map);
    const auto range = FindReasonRange(m_Map, m_nCamera, m_Kind, m_nWanted);
    if (!range) return false;
    m_nFirstMinute = range->firstHour * 60 + range->firstMinute;
    m_nLastMinute = range->lastHour * 60 + range->lastMinute;
    if (m_Kind == AdvSearchKind::kMotion || !m_pMulti->isChecked()) {
        SetTimeBoxes(m_nFirstMinute, m_nLastMinute);
        m_nGotoStart = m_nFirstMinute;
    }
    if (m_pTableModel) {
        m_pTableModel->SetBlank(0);
        m_pTableModel->SetDate(m_Date.wYear, m_Date.wMonth, m_Date.wDay);
        m_pTableModel->SetRange(m_nCamera, uint16_t(range->firstHour), uint16_t(range->firstMinute),
                                uint16_t(range->lastHour), uint16_t(range->lastMinute),
                                m_Kind == AdvSearchKind::kMotion ? 0 : m_nWanted);
        if (m_pTable) m_pTable->update();
    }
    return true;
}

bool CAdvSearchPage::SelectCamera(uint16_t year, uint16_t month, uint16_t day, int camera) {
    const QString dayText = QString::asprintf("%04d-%02d-%02d", year, month, day);
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* d = m_pTree->topLevelItem(i);
        if (d->text(0) != dayText) continue;
        for (int c = 0; c < d->childCount(); ++c)
            if (d->child(c)->text(0).right(2).toInt() == camera + 1) {
                m_pTree->setCurrentItem(d->child(c));
                return true;
            }
    }
    return false;
}

void CAdvSearchPage::OnTreeSelChanged() {
    QTreeWidgetItem* item = m_pTree->currentItem();
    if (!item || !item->parent() || item->childCount() || IsBusy()) return;
    const QString dayText = item->parent()->text(0);
    SYSTEMTIME day{};
    day.wYear = uint16_t(dayText.left(4).toInt());
    day.wMonth = uint16_t(dayText.mid(5, 2).toInt());
    day.wDay = uint16_t(dayText.right(2).toInt());
    const int camera = item->text(0).right(2).toInt() - 1;
    if (camera < 0 || camera >= kMapCameras) return;
    if (day.wYear == m_Date.wYear && day.wMonth == m_Date.wMonth && day.wDay == m_Date.wDay &&
        camera == m_nCamera)
        return;
    m_Date = day;
    m_nCamera = uint8_t(camera);
    m_nPosition = -1;
    SetTableRequest(false);
    ClearAreas();
    m_pView->Editor().SetFrameValid(false);
    EnablePlayControls();
    if (m_Send) {
        if (m_Kind == AdvSearchKind::kMotion) {
            m_Send(kRaSelect, day.wYear, day.wMonth, day.wDay, uint8_t(camera), {});
        } else {
            m_nPlayMode = kAdvEventSearch;
            EnableBusyControls(true);
            m_Send(kRaSelect, day.wYear, day.wMonth, day.wDay, uint8_t(camera),
                   SelectEventBlock(uint16_t(std::max(m_pGrouping->checkedId(), 0)),
                                    m_pMulti->isChecked() ? 1 : 0, StartMinute() / 60, StartMinute() % 60,
                                    EndMinute() / 60, EndMinute() % 60));
        }
        return;
    }
    const AdvSearchKind kind = m_Kind;
    const uint8_t wanted = m_nWanted;
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, day, camera, kind, wanted](Worker& w) {
        if (!w.Load()) return;
        w.at = -1;
        std::vector<uint8_t> map;
        if (w.reader.Read_MinuteInfo(day.wYear, day.wMonth, day.wDay) == SEARCH_OK)
            map.assign(w.reader.GetMinuteInfo(),
                       w.reader.GetMinuteInfo() + size_t(kMapCameras) * kDayMinutesOfMap);
        const auto range = FindReasonRange(map, camera, kind, wanted);
        QImage picture;
        tagFrameInfo info{};
        if (range) {
            const SYSTEMTIME at = Moment(day, range->firstHour * 3600 + range->firstMinute * 60);
            if (w.reader.GetFrameData(&at, uint8_t(camera), &info, &w.frame) == SEARCH_OK)
                picture = w.Picture(info);
        }
        QMetaObject::invokeMethod(
            page,
            [self, map, picture, info] {
                if (!self || !self->TakeMap(map)) return;
                if (!picture.isNull()) self->ShowPicture(picture, info);
                if (self->m_Kind == AdvSearchKind::kMotion)
                    self->m_pView->Editor().SetFrameValid(!picture.isNull());
                else
                    self->StartEventSearch(self->StartMinute(), self->EndMinute());
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::SetTimeBoxes(int startMinute, int endMinute) {
    m_pTimes[0]->setCurrentIndex(startMinute / 60);
    m_pTimes[1]->setCurrentIndex(startMinute % 60);
    m_pTimes[2]->setCurrentIndex(endMinute / 60);
    m_pTimes[3]->setCurrentIndex(endMinute % 60);
}

int CAdvSearchPage::StartMinute() const {
    return m_pTimes[0]->currentIndex() * 60 + m_pTimes[1]->currentIndex();
}

int CAdvSearchPage::EndMinute() const {
    return m_pTimes[2]->currentIndex() * 60 + m_pTimes[3]->currentIndex();
}

void CAdvSearchPage::ShowPicture(const QImage& picture, const tagFrameInfo& info, uint8_t fetchedIn) {
    const int second = info.time.wHour * 3600 + info.time.wMinute * 60 + info.time.wSecond;
    // The first frame of a camera in a second carries the camera's frame count of that second; going
    // backward (or to a search hit) the frame that enters a second is another one.
    if (second != m_nPosition && !AdvIsBackward(fetchedIn) && fetchedIn != kAdvFindAll &&
        fetchedIn != kAdvFindNext)
        m_nFramesPerSecond = info.time.wMilliseconds;
    m_nPosition = second;
    m_ShownTime = info.time;
    m_pView->SetPicture(picture);
    SetCaption(info.nCamera, second);
    EnablePlayControls();
    emit frameShown();
}

void CAdvSearchPage::SetCaption(int camera, int second) {
    m_pCaption->setText(QStringLiteral("%1 %2   %3 : %4 : %5")
                            .arg(m_pSkin->string(kCamWord))
                            .arg(camera + 1, 2, 10, QLatin1Char('0'))
                            .arg(second / 3600, 2, 10, QLatin1Char('0'))
                            .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(second % 60, 2, 10, QLatin1Char('0')));
}

void CAdvSearchPage::SetCount() {
    m_pCount->setText(QString::number(m_pList->Items().Count()));
}

void CAdvSearchPage::EnableBusyControls(bool busy) {
    Control(IDC_STOP_SEARCH)->setEnabled(busy);
    for (int id : {IDC_FIND_ALL, IDC_FIND_NEXT, IDC_ADD_ALL, IDC_CLEAR, IDC_EVENT})
        Control(id)->setEnabled(!busy);
    EnablePlayControls();
}

// ---- areas and searches ------------------------------------------------------------------------------

void CAdvSearchPage::OnAddAll() {
    if (IsBusy()) return;
    m_pMulti->setChecked(false);
    ClearAreas();
    m_pView->CoverAll();
}

void CAdvSearchPage::ClearAreas() {
    m_pView->ClearAreas();
    for (int i = 0; i < 3; ++i)
        if (m_pNames[i]) m_pNames[i]->setText(m_pSkin->string(70 + i));
    if (m_Kind == AdvSearchKind::kMotion && !IsBusy()) {
        m_pList->ClearItems();
        SetCount();
    }
}

void CAdvSearchPage::StartMotionSearch(uint8_t mode) {
    if (IsBusy() || m_nCamera == 255) return;
    if (m_pView->Editor().Count() == 0) {
        ShowMessage(kNoArea);
        return;
    }
    // The search works on a copy of the areas and names.
    const MotionAreas areas = m_pView->Editor().Snapshot();
    std::vector<std::string> names;
    for (QLineEdit* e : m_pNames) names.push_back(e->text().toStdString());
    const int sensitivity = SensitivityOfIndex(m_pSensitivity->currentIndex());
    SearchWindow window{m_Date, m_nCamera, StartMinute(), std::max(StartMinute(), EndMinute())};
    // The search goes on from the frame on show (or the last hit) when that lies in the window.
    if (m_nPosition >= window.startMinute * 60) window.afterSecond = m_nPosition;
    const std::string camWord = m_pSkin->string(kCamWord).toStdString();
    m_nPlayMode = mode;
    m_Stop = false;
    EnableBusyControls(true);
    if (m_Send) {
        std::vector<RECT> rects;
        for (int i = 0; i < areas.Count(); ++i) rects.push_back(areas.Area(i));
        m_Send(kRaMotionSearch, 0, 0, 0, mode,
               MotionSearchBlock(uint32_t(sensitivity), window.startMinute / 60, window.startMinute % 60,
                                 window.endMinute / 60, window.endMinute % 60, areas.Frame(), rects));
        return;
    }
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, areas, names, sensitivity, window, camWord, mode](Worker& w) {
        if (!page->StoreLoaded(w, self)) return;
        w.at = -1;
        AdvancedSearcher searcher(w.reader, w.decoder);
        int found = 0;
        const auto outcome = searcher.FindMotion(
            window, areas, sensitivity,
            [&](const MotionHit& h) {
                std::string detail;
                for (int i = 0; i < 3; ++i)
                    if (h.areas & (1u << i)) detail += (detail.empty() ? "" : ", ") + names[size_t(i)];
                const int s = h.info.time.wHour * 3600 + h.info.time.wMinute * 60 + h.info.time.wSecond;
                const FoundSpan span{s, s, h.info.nCamera};
                const FoundItemPosition place = h.position;
                QMetaObject::invokeMethod(
                    page,
                    [self, span, place, detail, camWord] {
                        if (!self) return;
                        self->m_nPosition = span.end;
                        self->m_pList->AddItem(QString::fromStdString(FoundRowText(camWord, span)), place,
                                               QString::fromStdString(detail), span);
                        self->m_pList->scrollToBottom();
                        self->SetCount();
                    },
                    Qt::QueuedConnection);
                return ++found < kMaxFoundRows && mode != kAdvFindNext && !page->m_Stop.load();
            },
            page->m_Stop);
        const bool full = found >= kMaxFoundRows;
        (void)outcome;
        QMetaObject::invokeMethod(
            page,
            [self, full] {
                if (!self) return;
                self->StopAll();
                if (full) self->ShowMessage(kOverMax);
                emit self->searchEnded();
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::OnEventSearch() {
    // Only with "Use" (time select) and a day chosen.
    if (IsBusy() || m_nCamera == 255 || !m_pMulti->isChecked()) return;
    StartEventSearch(StartMinute(), EndMinute());
}

void CAdvSearchPage::StartEventSearch(int startMinute, int endMinute) {
    m_pList->ClearItems();
    SetCount();
    m_nPlayMode = kAdvEventSearch;
    m_Stop = false;
    EnableBusyControls(true);
    const SearchWindow window{m_Date, m_nCamera, startMinute, std::max(startMinute, endMinute)};
    const uint8_t wanted = m_nWanted;
    const bool periodic = m_pGrouping->checkedId() != 1;
    if (m_Send) {
        m_Send(kRaEventSearch, periodic ? 0 : 1, 0, 0, 0,
               EventSearchBlock(startMinute / 60, startMinute % 60, window.endMinute / 60,
                                window.endMinute % 60));
        return;
    }
    const std::string camWord = m_pSkin->string(kCamWord).toStdString();
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, window, wanted, periodic, camWord](Worker& w) {
        if (!page->StoreLoaded(w, self)) return;
        w.at = -1;
        AdvancedSearcher searcher(w.reader, w.decoder);
        auto rows = std::make_shared<FoundItemList>();
        const auto outcome = searcher.FindEvents(window, wanted, periodic, camWord, *rows, page->m_Stop);
        QMetaObject::invokeMethod(
            page,
            [self, rows, outcome] {
                if (!self) return;
                for (int i = 0; i < rows->Count(); ++i) {
                    const FoundItemList::Row& r = *rows->At(i);
                    self->m_pList->AddItem(QString::fromStdString(r.text), r.position, QString(), r.span);
                }
                self->StopAll();
                if (outcome == AdvancedSearcher::kFull) self->ShowMessage(kOverMaxEvent);
                emit self->searchEnded();
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::OnStop() {
    if (m_Send) m_Send(kRaPlay, 0, 0, 0, 0, {});
    StopAll();
    emit searchEnded();
}

void CAdvSearchPage::SetRemote(RemoteSend send, bool thirdTab) {
    m_Send = std::move(send);
    m_bThirdTab = thirdTab;
}

void CAdvSearchPage::AddRow(const FoundSpan& span, const FoundItemPosition& place,
                            const std::string& detail) {
    m_nPosition = span.end;
    const std::string camWord = m_pSkin->string(kCamWord).toStdString();
    m_pList->AddItem(QString::fromStdString(FoundRowText(camWord, span)), place,
                     QString::fromStdString(detail), span);
    m_pList->scrollToBottom();
    SetCount();
}

void CAdvSearchPage::ShowRemoteFrame(const AdvancedFrame& f) {
    QPointer<CAdvSearchPage> self(this);
    RemoteFrame frame;
    frame.version = f.version;
    frame.info = f.info;
    frame.payload = f.payload;
    std::memcpy(frame.side1, f.side1, 16);
    std::memcpy(frame.side2, f.side2, 16);
    const uint8_t mode = m_nPlayMode;
    Post([self, page = this, frame, mode](Worker& w) {
        if (!FillFrameData(frame, &w.frame)) return;
        const QImage picture = w.Picture(frame.info);
        const tagFrameInfo info = frame.info;
        // A clip takes every frame the recorder plays, as it does locally.
        const bool clipFailed = w.avi && w.avi->AviOpen() && !picture.isNull() && !w.AddClipFrame();
        QMetaObject::invokeMethod(
            page,
            [self, picture, info, clipFailed, mode] {
                if (!self) return;
                if (clipFailed && self->m_bAvi) {
                    self->ShowMessage(kTextAviRecordFailed);
                    self->OnStop();
                }
                if (picture.isNull()) return;
                self->ShowPicture(picture, info, mode);
                if (self->m_Kind == AdvSearchKind::kMotion) self->m_pView->Editor().SetFrameValid(true);
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::FeedRemoteKey(const RemoteFrame& key) {
    Post([key](Worker& w) {
        if (FillFrameData(key, &w.key)) w.Feed(w.key, key.info.nCamera);
    });
}

void CAdvSearchPage::OnResponse(const std::vector<uint8_t>& payload) {
    uint8_t kind = 0;
    uint16_t code = 0;
    // Only a page over a recorder answers; a message that does not fit changes nothing.
    if (!m_Send || !ReadHead(payload, &kind, &code)) return;
    auto refused = [&] {
        OKU_LOG_WARN("search", "advanced response %u of %zu bytes does not hold its fields; ignored", code,
                     payload.size());
    };
    switch (code) {
        case kRaDays:
            if (const auto days = ParseAdvancedDays(payload))
                FillTree(*days);
            else
                refused();
            break;
        case kRaDayMap: {
            auto map = ParseAdvancedDayMap(payload);
            if (!map) return refused();
            if (m_Kind != AdvSearchKind::kMotion) {
                m_pList->ClearItems();
                SetCount();
                EnableBusyControls(true);
            }
            TakeMap(std::move(*map));
            SetTableRequest(false);
            break;
        }
        case kRaFrame: {
            const bool searching = m_nPlayMode == kAdvFindAll || m_nPlayMode == kAdvFindNext;
            const auto frame = ParseAdvancedFrame(payload, searching);
            // A frame that does not fit, or with more than three area flags, is dropped unanswered.
            if (!frame) return refused();
            if (searching) {
                std::string detail;
                for (int i = 0; i < 3; ++i)
                    if (frame->hits & (1u << i))
                        detail += (detail.empty() ? "" : ", ") + m_pNames[i]->text().toStdString();
                const SYSTEMTIME& t = frame->info.time;
                const int second = t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
                AddRow({second, second, frame->info.nCamera}, frame->position, detail);
                if (m_pList->Items().Count() >= kMaxFoundRows) {
                    ShowMessage(kOverMax);
                    OnStop();
                } else if (m_nPlayMode == kAdvFindNext) {
                    OnStop();
                }
            }
            ShowRemoteFrame(*frame);
            m_Send(kRaFrameAck, 0, 0, 0, 0, {});
            SetTableRequest(false);
            break;
        }
        case kRaKeyFrame: {
            // A key frame, or a frame between it and the next one to show: decoded into the reference.
            RemoteFrame key;
            if (!ParseKeyFrame(payload, &key)) return refused();
            FeedRemoteKey(key);
            if (m_nPlayMode == kAdvFindAll || m_nPlayMode == kAdvFindNext)
                m_Send(kRaKeyFrameAck, 0, 0, 0, 0, {});
            break;
        }
        case kRaPosition:
            if (const auto at = ParseAdvancedPosition(payload); at && m_nCamera != 255) {
                m_nPosition = *at;
                SetCaption(m_nCamera, *at);
            }
            break;
        case kRaFoundItemDone:
            StopAll();
            SetTableRequest(false);
            break;
        case kRaRow:
            // A row of a search the page has left (no camera chosen) is not listed.
            if (m_nCamera == 255) break;
            if (const auto row = ParseAdvancedRow(payload, m_pGrouping->checkedId() != 1, m_nCamera)) {
                AddRow(row->span, row->position, {});
                m_Send(kRaRowAck, 0, 0, 0, 0, {});
            } else {
                refused();
            }
            break;
        case kRaPlayState:
            if (ParseAdvancedU8(payload) == uint8_t{0} && m_nPlayMode != kAdvIdle) {
                StopAll();
                emit searchEnded();
            }
            break;
        case kRaSearchState:
            if (const auto result = ParseAdvancedU16(payload)) {
                if (*result == 0) {
                    m_pList->ClearItems();
                    SetCount();
                    m_nPlayMode = kAdvEventSearch;
                    EnableBusyControls(true);
                } else {
                    StopAll();
                    if (*result == 2) ShowMessage(kOverMaxEvent);
                    emit searchEnded();
                }
            }
            break;
        default:
            break;
    }
}

void CAdvSearchPage::StopAll() {
    m_Stop = true;
    m_nPlayMode = kAdvIdle;
    if (std::exchange(m_bAvi, false)) {
        // The clip is completed behind the last frame it took.
        QPointer<CAdvSearchPage> self(this);
        Post([self, page = this](Worker& w) {
            std::string error;
            const bool created = w.avi && w.avi->CloseAvi(&error) == 1;
            if (!created) OKU_LOG_WARN("search", "clip not completed: %s", error.c_str());
            w.avi.reset();
            QMetaObject::invokeMethod(
                page,
                [self, created] {
                    if (!self) return;
                    if (!created) self->ShowMessage(kTextAviRecordFailed);
                    emit self->aviEnded(created);
                },
                Qt::QueuedConnection);
        });
    }
    m_pPlayTimer->stop();
    for (int id : {IDC_PLAY, IDC_REVERSE}) static_cast<QAbstractButton*>(Control(id))->setChecked(false);
    EnableBusyControls(false);
    SetCount();
}

// ---- found rows, time table --------------------------------------------------------------------------

void CAdvSearchPage::OnFoundItem(uint8_t click, const std::string&, int row) {
    const FoundItemList::Row* r = m_pList->Items().At(row);
    // One row or time-table click at a time: a recorder's answer clears the flag.
    if (!r || IsBusy() || (m_pTableModel && m_pTableModel->RequestFlag())) return;
    // The row's own times and camera, never its text, tell which frame it stands for.
    if (m_Send) {
        SetTableRequest(true);
        m_Send(kRaFoundItem, 0, 0, 0, 0, FoundItemBlock(click == 1 ? 1 : 2, r->span, r->position));
        return;
    }
    ShowAt(&r->position, r->span);
}

void CAdvSearchPage::SetTableRequest(bool awaited) {
    if (m_pTableModel) m_pTableModel->SetRequestFlag(awaited ? 1 : 0);
}

void CAdvSearchPage::ShowAt(const FoundItemPosition* place, const FoundSpan& span, int failMessage) {
    const SYSTEMTIME day = m_Date;
    const uint8_t camera = m_nCamera;
    const FoundItemPosition at = place ? *place : FoundItemPosition{};
    const bool byPlace = place != nullptr;
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, day, camera, at, byPlace, span, failMessage](Worker& w) {
        if (!w.Load()) return;
        w.at = -1;
        tagFrameInfo info{};
        tagFrameInfo expected{};
        expected.time = Moment(day, std::max(span.start, 0));
        expected.nCamera = span.start >= 0 ? span.camera : camera;
        int r = SEARCH_NO_FRAME;
        if (byPlace)
            r = w.reader.GetFrameData(0, at.drive, uint16_t(at.set), at.entry, &info, &w.frame,
                                      span.start >= 0 ? &expected : nullptr);
        else if (w.reader.Read_MinuteInfo(day.wYear, day.wMonth, day.wDay) == SEARCH_OK)
            r = w.reader.GetFrameData(&expected.time, camera, &info, &w.frame);
        const QImage picture = r == SEARCH_OK ? w.Picture(info) : QImage();
        QMetaObject::invokeMethod(
            page,
            [self, picture, info, failMessage] {
                if (!self) return;
                if (!picture.isNull())
                    self->ShowPicture(picture, info);
                else if (failMessage)
                    self->ShowMessage(failMessage);
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::ExportCurrent(const std::string& path, std::function<void(int)> done) {
    const std::string lower = QString::fromStdString(path).right(3).toLower().toStdString();
    const int format = lower == "bmp" ? 0 : lower == "jpg" ? 1 : -1;
    if (format < 0 || !m_pView->Drawn()) {
        if (done) done(format < 0 ? -1 : 0);
        return;
    }
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, path, format, done](Worker& w) {
        CImageExport exporter;
        std::string error;
        const int r = w.width && exporter.Allocate()
                          ? exporter.WriteImageFile(w.rgb.data(), 0, uint16_t(w.width), uint16_t(w.height),
                                                    path, uint16_t(format), w.shown, &w.frame, &error)
                          : 0;
        if (!r) OKU_LOG_WARN("search", "the frame was not saved: %s", error.c_str());
        QMetaObject::invokeMethod(
            page,
            [self, r, done] {
                if (self && done) done(r);
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::StartAviExport(const std::string& path, int frameRate, int quality) {
    if (IsBusy() || m_bAvi || !m_pView->Drawn()) return;
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, path, frameRate, quality](Worker& w) {
        w.avi = std::make_unique<CImageExport>();
        w.avi->SetPreviewWindow(&w.captioner);
        std::string error;
        int r = 1;
        if (!w.avi->Allocate() || !w.avi->OpenAvi(std::filesystem::path(path), quality, frameRate, &error)) {
            r = kTextAviCreationFailed;
        } else if (!w.AddClipFrame()) {
            // The frame on show is the clip's first.
            w.avi->Clip().Abandon();
            r = kTextAviRecordFailed;
        }
        if (r != 1) {
            OKU_LOG_WARN("search", "clip not started: %s", error.c_str());
            w.avi.reset();
        }
        QMetaObject::invokeMethod(
            page,
            [self, r] {
                if (!self) return;
                if (r != 1) {
                    self->ShowMessage(r);
                    emit self->aviEnded(false);
                    return;
                }
                self->m_bAvi = true;
                self->OnPlay();
                // Play may not start (nothing to play): the clip ends with what it has.
                if (!self->IsBusy()) self->StopAll();
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::SetTimeTable(QWidget* table, TimeTableModel* model) {
    m_pTable = table;
    m_pTableModel = model;
}

uint8_t CAdvSearchPage::RecordedReason(int camera, int row, int column) const {
    const size_t cell = size_t(camera) * kDayMinutesOfMap + size_t(row) * 60 + size_t(column);
    return camera >= 0 && camera < kMapCameras && row >= 0 && row < 24 && column >= 0 && column < 60 &&
                   cell < m_Map.size()
               ? m_Map[cell]
               : 0;
}

void CAdvSearchPage::SetPagePosition(uint16_t hour, uint16_t minute) {
    if (m_nCamera == 255) return;
    if (m_Send) {
        m_Send(kRaGoto, hour, minute, 0, 0, {});
        return;
    }
    m_nPosition = hour * 3600 + minute * 60;
}

void CAdvSearchPage::PlayStep(int) {
    if (m_Send || m_nCamera == 255 || m_nPosition < 0) return;
    if (m_nPlayMode == kAdvIdle)
        ShowAt(nullptr, FoundSpan{m_nPosition, m_nPosition, m_nCamera});
    else if (!m_bStepping)
        PostStep(m_nPlayMode);
}

// ---- the player --------------------------------------------------------------------------------------

int CAdvSearchPage::PlayPeriod() const {
    return m_pSpeed->value();
}

void CAdvSearchPage::EnablePlayControls() {
    const bool busy = IsBusy();
    const bool ready = !busy && m_nCamera != 255 && m_pView->Drawn();
    for (int id : {IDC_PLAY, IDC_REVERSE, IDC_NEXT, IDC_PREVIOUS}) Control(id)->setEnabled(ready);
    Control(IDC_STOP_PLAY)->setEnabled(busy);
    const bool motion = m_Kind == AdvSearchKind::kMotion;
    Control(IDC_GOTO)->setEnabled(!busy && motion && m_nCamera != 255);
    Control(IDC_RESET)->setEnabled(!busy && m_nCamera != 255 && (motion || m_pMulti->isChecked()));
}

void CAdvSearchPage::StartPlay(uint8_t mode) {
    if (IsBusy() || m_nCamera == 255 || !m_pView->Drawn() || m_nPosition < 0) return;
    m_nPlayMode = mode;
    m_Stop = false;
    static_cast<QAbstractButton*>(Control(mode == kAdvPlay ? IDC_PLAY : IDC_REVERSE))->setChecked(true);
    EnableBusyControls(true);
    if (m_Send) {
        m_Send(kRaPlay, 0, 0, 0, mode,
               EventSearchBlock(StartMinute() / 60, StartMinute() % 60, EndMinute() / 60, EndMinute() % 60));
        return;
    }
    m_pPlayTimer->start(PlayPeriod());
}

void CAdvSearchPage::StepOnce(uint8_t mode) {
    if (IsBusy() || m_nCamera == 255 || !m_pView->Drawn() || m_nPosition < 0 || m_bStepping) return;
    m_nPlayMode = mode;
    if (m_Send) {
        m_Send(kRaPlay, 0, 0, 0, mode,
               EventSearchBlock(StartMinute() / 60, StartMinute() % 60, EndMinute() / 60, EndMinute() % 60));
        return;
    }
    PostStep(mode);
}

void CAdvSearchPage::OnPlayTick() {
    if (m_bStepping || (m_nPlayMode != kAdvPlay && m_nPlayMode != kAdvReverse)) return;
    PostStep(m_nPlayMode);
}

void CAdvSearchPage::PostStep(uint8_t mode) {
    m_bStepping = true;
    // The step stays inside the time boxes' window.
    const SYSTEMTIME day = m_Date;
    const uint8_t camera = m_nCamera;
    const int from = m_nPosition;
    const int first = StartMinute() * 60, last = std::max(StartMinute(), EndMinute()) * 60 + 59;
    QPointer<CAdvSearchPage> self(this);
    Post([self, page = this, mode, day, camera, from, first, last](Worker& w) {
        QImage picture;
        tagFrameInfo info{};
        const int r =
            w.Load() ? w.Step(mode, day, camera, from, first, last, picture, info) : SEARCH_NO_STORE;
        QMetaObject::invokeMethod(
            page,
            [self, r, picture, info, camera, mode] {
                if (!self) return;
                self->m_bStepping = false;
                // A step that was out when another camera was chosen shows nothing.
                if (self->m_nCamera != camera) return;
                if (!picture.isNull()) self->ShowPicture(picture, info, mode);
                // A step that found nothing to show lets play go on; anything else ends it.
                if (r == SEARCH_OK || r == SEARCH_NO_FRAME) return;
                if (r == Worker::kNoKeyFrame || r == kTextAviRecordFailed) self->ShowMessage(r);
                if (self->m_nPlayMode == kAdvPlay || self->m_nPlayMode == kAdvReverse) self->OnStop();
            },
            Qt::QueuedConnection);
    });
}

void CAdvSearchPage::OnSpeedReleased() {
    if (m_Send) {
        std::vector<uint8_t> block(4);
        oku::bytes::storeLe32(block.data(), uint32_t(PlayPeriod()));
        m_Send(kRaSpeed, 0, 0, 0, 0, block);
        return;
    }
    if (m_nPlayMode != kAdvFindAll && m_nPlayMode != kAdvFindNext && m_nPlayMode != kAdvEventSearch)
        m_pPlayTimer->setInterval(PlayPeriod());
}

void CAdvSearchPage::OnGoto() {
    if (IsBusy() || m_nCamera == 255) return;
    const int minute = StartMinute();
    if (RecordedReason(m_nCamera, minute / 60, minute % 60) == 0) {
        ShowMessage(kNoImageData);
        m_pTimes[0]->setCurrentIndex(m_nGotoStart / 60);
        m_pTimes[1]->setCurrentIndex(m_nGotoStart % 60);
        return;
    }
    m_nGotoStart = minute;
    m_nPlayMode = kAdvIdle;
    if (m_Send) {
        m_Send(kRaGoto, uint16_t(minute / 60), uint16_t(minute % 60), 0, 0, {});
        return;
    }
    m_nPosition = minute * 60;
    ShowAt(nullptr, FoundSpan{m_nPosition, m_nPosition, m_nCamera}, kSearchFailed);
}

void CAdvSearchPage::OnReset() {
    if (IsBusy() || m_nCamera == 255) return;
    const bool motion = m_Kind == AdvSearchKind::kMotion;
    if (!motion && !m_pMulti->isChecked()) return;
    SetTimeBoxes(m_nFirstMinute, m_nLastMinute);
    m_nGotoStart = m_nFirstMinute;
    if (motion) {
        m_nPlayMode = kAdvIdle;
        m_nPosition = m_nFirstMinute * 60;
        if (!m_Send) ShowAt(nullptr, FoundSpan{m_nPosition, m_nPosition, m_nCamera});
    }
    if (m_Send) m_Send(kRaReset, 0, 0, 0, 0, {});
}
