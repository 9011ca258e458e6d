/*
 * Builds and runs the viewer's main window and joins its widgets to a ViewerModel that holds the
 * viewing state. Slider moves go straight to the model; button clicks go through OnCommand, which
 * handles open, save, print, exit and go-to-time here and passes other ids on. State comes back
 * through Refresh, whose bit mask tells which widgets to reload. DoModal sets the window up, runs
 * its own event loop until done quits it, then stops the model. The dialogs' callbacks run later
 * and hold a QPointer, so one that finds the window gone does nothing.
 */
#include "viewer/CViewerDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <algorithm>

#include "common/CSkinSlider.h"
#include "common/CVKeyFileDialog.h"
#include "common/DialogLook.h"
#include "common/FileDialogFolder.h"
#include "common/SkinButton.h"
#include "common/core/JpegFile.h"
#include "platform/Cp949.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"
#include "viewer/CAboutDlg.h"
#include "viewer/CFrameView.h"
#include "viewer/CPrintSizeDlg.h"
#include "viewer/ViewerPrint.h"
#include "viewer/core/CodecCheck.h"
#include "platform/qt/PostCall.h"

using namespace oku::viewer;

namespace {

const QColor kBackground(212, 208, 200);

// The playback buttons: control, pictures (normal, pressed), place, what it does.
struct BitmapButton {
    // Also the widget's object name and the value a click passes to OnCommand.
    int id;
    int normal, pressed;
    int x, y;
    const char* name;
};
constexpr BitmapButton kBitmapButtons[] = {
    {IDC_FIRST, 503, 502, 51, 355, "Go to the start"},
    {IDC_BACK, 507, 506, 91, 355, "One frame back"},
    {IDC_PLAY_BACKWARD, 517, 516, 131, 355, "Play backward"},
    {IDC_STOP, 519, 518, 171, 355, "Stop"},
    {IDC_PAUSE, 511, 510, 211, 355, "Pause"},
    {IDC_PLAY_FORWARD, 513, 512, 251, 355, "Play forward"},
    {IDC_STEP, 505, 504, 291, 355, "One frame forward"},
    {IDC_LAST, 501, 500, 331, 355, "Go to the end"},
    {IDC_SHORTER, 515, 514, 11, 355, "Shorter step"},
    {IDC_LONGER, 509, 508, 11, 380, "Longer step"},
};

// A control's id and its rectangle in window pixels. For labels and push buttons the id is also
// the skin string of their text.
struct Place {
    int id;
    int x, y, w, h;
};
// Labels of the information boxes and of the three lists.
constexpr Place kLabels[] = {
    {1526, 35, 386, 110, 17},
    {1527, 228, 386, 42, 17},
    {1528, 35, 417, 110, 17},
    {1529, 35, 448, 110, 17},
    {1530, 35, 479, 110, 17},
    {1531, 35, 510, 110, 17},
    {1532, 273, 510, 65, 17},
    {1533, 35, 541, 110, 17},
    {IDC_DATE_LABEL, 35, 300, 34, 25},
    {IDC_HOUR_LABEL, 205, 300, 34, 25},
    {IDC_MINUTE_LABEL, 297, 300, 40, 25},
};
// These ids must run in step with the label ids, because CreateControls finds a box's label by its
// distance from IDC_CAMERA.
constexpr Place kBoxes[] = {
    {IDC_CAMERA, 148, 383, 70, 22},      {IDC_TITLE, 273, 383, 170, 22},
    {IDC_FRAME_TIME, 148, 414, 295, 22}, {IDC_WRITTEN_TIME, 148, 445, 295, 22},
    {IDC_SITE, 148, 476, 100, 22},       {IDC_ORGANISATION, 148, 507, 100, 22},
    {IDC_OWNER, 343, 507, 100, 22},      {IDC_SERIAL, 148, 538, 295, 22},
};
constexpr Place kButtons[] = {
    {IDC_OPEN, 37, 575, 57, 27},   {IDC_INFORMATION, 106, 575, 57, 27}, {IDC_SAVE, 173, 575, 61, 27},
    {IDC_PRINT, 245, 575, 57, 27}, {IDC_MODE, 310, 575, 72, 27},        {IDC_EXIT, 389, 575, 57, 27},
    {IDC_GO, 400, 295, 40, 28},
};

// Where the JPEG routines' messages go: boxes of the window, shown from its thread.
QPointer<CViewerDlg> g_MessageOwner;

// Copies both texts before queueing, since the caller's pointers need not live until the box
// appears. The queued call runs in the application object's thread once its event loop gets there,
// and reads g_MessageOwner only then; it is null if the window has been destroyed meanwhile.
void ShowJpegMessage(const char* caption, const char* text, bool error) {
    const QString c = QString::fromLocal8Bit(caption), t = QString::fromLocal8Bit(text);
    QMetaObject::invokeMethod(
        qApp,
        [c, t, error] {
            oku::qt::showMessageBoxText(g_MessageOwner, t, QMessageBox::Ok, c,
                                        error ? QMessageBox::Critical : QMessageBox::NoIcon);
        },
        Qt::QueuedConnection);
}

// Where the dialogs start: the last folder used, else the user's videos or pictures; never the disc's
// own read-only folder the program runs from.
constexpr oku::DialogPlace kBackupPlace{"OkuViewer open backup", oku::UserFolder::kVideos, false};
constexpr oku::DialogPlace kImagePlace{"OkuViewer open image", oku::UserFolder::kPictures, false};
constexpr oku::DialogPlace kSavePlace{"OkuViewer save", oku::UserFolder::kPictures, true};

bool SwallowedKey(const QKeyEvent* k) {
    // Neither key closes the window, nor any Alt combination (Alt+F4 included).
    return k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
           (k->modifiers() & Qt::AltModifier) || k->key() == Qt::Key_F10;
}

}  // namespace

// The model is made in the initialiser list, so it exists before CreateControls connects signals
// that use it. The slider setup, the message sink and the frame thread wait for OnInitDialog.
CViewerDlg::CViewerDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_pSkin(skin),
      m_pModel(std::make_unique<ViewerModel>(*this)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setWindowIcon(skin->icon(128));
    setAccessibleName(QStringLiteral("OkuViewer"));
    // The tables above give absolute pixel places, so the window must not be resized.
    setFixedSize(kClientWidth, kClientHeight);
    QPalette palette = this->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, kBackground);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    CreateControls();
    new oku::ClientAreaMover(this);
}

// Covers a window that is destroyed without DoModal having run to its end; after a full run
// DestroyWindow returns at once.
CViewerDlg::~CViewerDlg() {
    DestroyWindow();
}

// Registers a widget under its id in m_Controls. Refresh asks the model for the state of each id
// in that map, so a widget placed without Add would never be shown, hidden or disabled by the
// model.
QWidget* CViewerDlg::Add(int id, QWidget* w, int x, int y, int width, int height) {
    w->setObjectName(QString::number(id));
    w->setGeometry(x, y, width, height);
    m_Controls[id] = w;
    return w;
}

// The order matters: labels come first because the buddy links look them up by id, and the key
// filter goes on last so that it reaches the controls made before it.
void CViewerDlg::CreateControls() {
    const oku::skin::Skin& skin = *m_pSkin;
    m_pFrameView = new CFrameView(this);
    Add(IDC_FRAME_VIEW, m_pFrameView, 51, 13, 382, 276);
    m_pMessageLine = new QLabel(this);
    m_pMessageLine->setAccessibleName(QStringLiteral("Message"));
    Add(IDC_MESSAGE_LINE, m_pMessageLine, 50, 300, 380, 20);

    for (const Place& p : kLabels) {
        auto* label = new QLabel(skin.string(p.id), this);
        Add(p.id, label, p.x, p.y, p.w, p.h);
    }
    m_pDate = new QComboBox(this);
    m_pDate->setAccessibleName(skin.string(IDC_DATE_LABEL));
    Add(IDC_DATE, m_pDate, 70, 301, 130, 22);
    m_pHour = new QComboBox(this);
    m_pHour->addItems(skin.comboList(kTemplate, IDC_HOUR));
    m_pHour->setAccessibleName(skin.string(IDC_HOUR_LABEL));
    Add(IDC_HOUR, m_pHour, 240, 301, 50, 22);
    m_pMinute = new QComboBox(this);
    m_pMinute->addItems(skin.comboList(kTemplate, IDC_MINUTE));
    m_pMinute->setAccessibleName(skin.string(IDC_MINUTE_LABEL));
    Add(IDC_MINUTE, m_pMinute, 339, 301, 50, 22);
    // The buddies are set here because the table loop made the labels before the lists existed.
    for (QLabel* l :
         {static_cast<QLabel*>(Control(IDC_DATE_LABEL)), static_cast<QLabel*>(Control(IDC_HOUR_LABEL)),
          static_cast<QLabel*>(Control(IDC_MINUTE_LABEL))})
        l->setBuddy(l == Control(IDC_DATE_LABEL)   ? m_pDate
                    : l == Control(IDC_HOUR_LABEL) ? m_pHour
                                                   : m_pMinute);

    m_pPosition = new CColorSlider(Qt::Horizontal, this);
    m_pPosition->setAccessibleName(QStringLiteral("Position by minute"));
    Add(IDC_POSITION, m_pPosition, 51, 325, 385, 25);
    m_pSpeed = new CColorSlider(Qt::Horizontal, this);
    m_pSpeed->setAccessibleName(QStringLiteral("Speed"));
    Add(IDC_SPEED, m_pSpeed, 371, 355, 75, 25);
    // valueChanged also fires when code moves a slider. OnInitDialog and Refresh therefore block
    // the signals while they set one, or the model would get its own value back as if the user had
    // moved it.
    connect(m_pPosition, &QSlider::valueChanged, this, [this](int v) { m_pModel->OnPositionSlider(v); });
    connect(m_pSpeed, &QSlider::valueChanged, this, [this](int v) { m_pModel->OnSpeedSlider(v); });

    for (const BitmapButton& b : kBitmapButtons) {
        auto* button = new oku::SkinButton(this);
        button->SetControlId(b.id);
        // Disabled, a button is drawn faded, so a dead button does not look pressable.
        const QPixmap normal = skin.bitmap(b.normal);
        button->SetBitmaps(normal, skin.bitmap(b.pressed), {}, oku::FadedFace(normal));
        button->setAccessibleName(QString::fromLatin1(b.name));
        button->setToolTip(QString::fromLatin1(b.name));
        Add(b.id, button, b.x, b.y, 25, 20);
        connect(button, &QAbstractButton::clicked, this, [this, id = b.id] { OnCommand(id); });
    }

    for (const Place& p : kBoxes) {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        // IDC_CAMERA pairs with IDC_LABEL_FIRST, the next box id with the next label id, and so
        // on. The label must already be registered, since it is looked up and used in the lines
        // below.
        const int label = IDC_LABEL_FIRST + (p.id - IDC_CAMERA);
        edit->setAccessibleName(skin.string(label));
        static_cast<QLabel*>(Control(label))->setBuddy(edit);
        Add(p.id, edit, p.x, p.y, p.w, p.h);
    }
    for (const Place& p : kButtons) {
        auto* button = new QPushButton(skin.string(p.id), this);
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press
        // one of them; the key filter holds Enter back as well.
        button->setAutoDefault(false);
        button->setAccessibleName(skin.string(p.id));
        Add(p.id, button, p.x, p.y, p.w, p.h);
        connect(button, &QPushButton::clicked, this, [this, id = p.id] { OnCommand(id); });
    }
    // Enter, Escape and Alt combinations are kept from every control.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    // The window filters its own events too, because a key that a child ignores is passed up to
    // it. Dialogs opened later did not exist for the loop above, so their Enter and Escape do not
    // pass through this filter.
    installEventFilter(this);
}

// Gives null for an id that was never passed to Add. The callers here cast and use the result
// directly, so they may ask only for ids that CreateControls has registered.
QWidget* CViewerDlg::Control(int id) const {
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

// Runs the window on m_Loop in place of QDialog::exec. OnInitDialog and DestroyWindow each do
// their work once per object, so a second run needs a new CViewerDlg.
int CViewerDlg::DoModal() {
    setResult(0);
    if (!OnInitDialog()) {
        DestroyWindow();
        return result();
    }
    m_Loop.Exec();
    DestroyWindow();
    hide();
    return result();
}

bool CViewerDlg::OnInitDialog() {
    if (m_bInitialised) return true;
    m_bInitialised = true;
    // The owner and the sink are set before the model and its frame thread start, so a JPEG
    // message raised early already has a place to go.
    g_MessageOwner = this;
    JpegFile::SetMessageSink(ShowJpegMessage);

    // The speed slider: 1 to 999, at the step interval; the position slider is set when a leaf opens.
    {
        const QSignalBlocker block(m_pSpeed);
        m_pSpeed->setRange(1, 999);
        // Slider and interval run against each other: an interval of 40 puts the slider at 960, an
        // interval of 1 at 999, and 1000 or more is held at 1.
        m_pSpeed->setValue(std::clamp(1000 - m_pModel->StepInterval(), 1, 999));
    }
    m_pSpeed->SetFaceColour(RGB(210, 210, 210));
    m_pSpeed->SetSelectionColour(RGB(220, 220, 220));
    m_pSpeed->SetChannelColour(RGB(210, 210, 210));
    m_pPosition->SetFaceColour(RGB(133, 133, 133));
    m_pPosition->SetSelectionColour(RGB(133, 133, 133));
    m_pPosition->SetChannelColour(RGB(133, 133, 133));

    m_pModel->OnInitDialog();
    // MJPEG decoding is built in; nothing is installed on the machine.
    MjpegDecoderPresent();
    m_pModel->StartFrameThread();

    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().topLeft());
    show();
    return true;
}

// The common way out for the exit button, the window's close and the termination signals. It stops
// playback and leaves the loop; the model's final Stop follows in DoModal.
void CViewerDlg::OnOK() {
    m_pModel->OnCommand(IDC_STOP);
    done(Accepted);
}

// QDialog::done stores the result that DoModal reads after the loop, so it comes first. Without
// the Quit the window would vanish while DoModal kept waiting.
void CViewerDlg::done(int result) {
    QDialog::done(result);
    m_Loop.Quit();
}

void CViewerDlg::reject() {
    // Escape does not end the program; its exit button and the window's close do.
}

// The base class is not called because QDialog's version closes through reject, which is empty
// here, and the window would stay open.
void CViewerDlg::closeEvent(QCloseEvent* e) {
    e->accept();
    OnOK();
}

// Both DoModal and the destructor call this, so a flag lets the work happen once. The model holds
// a reference to this window and must be stopped while the window is still whole. The sink is
// cleared only if this window is still the message owner, so one set for a later window stays.
void CViewerDlg::DestroyWindow() {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    m_pModel->Stop();
    if (g_MessageOwner == this) JpegFile::SetMessageSink(nullptr);
}

bool CViewerDlg::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride before it looks for shortcuts; accepting it keeps the key from
    // being used as one. The key then arrives as an ordinary KeyPress, which has to be swallowed
    // as well.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (SwallowedKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CViewerDlg::contextMenuEvent(QContextMenuEvent* e) {
    // The about entry of the window's menu.
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to outlive this function and delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_pSkin->string(2901), this, [this] {
        // Playback pauses before the about box opens, and nothing here resumes it afterwards.
        m_pModel->OnCommand(IDC_PAUSE);
        OnAbout();
    });
    menu->popup(e->globalPos());
}

// ---- commands -------------------------------------------------------------------------------------

void CViewerDlg::OnCommand(int id) {
    switch (id) {
        case IDC_OPEN:
            OnOpen();
            return;
        case IDC_EXIT:
            OnOK();
            return;
        case IDC_PRINT:
            OnPrint();
            return;
        case IDC_SAVE:
            OnSave();
            return;
        case IDC_GO:
            OnGoToTime();
            return;
        default:
            m_pModel->OnCommand(id);
    }
}

// The view mode decides what is asked for: a folder in backup mode, opened as a leaf, otherwise a
// single image file. Unless the dialog was accepted with something selected, neither the model nor
// the remembered folder changes.
void CViewerDlg::OnOpen() {
    QPointer<CViewerDlg> self(this);
    if (m_pModel->ViewModeNow() == ViewerModel::kBackupMode) {
        auto* dialog = new QFileDialog(this, m_pSkin->string(3522));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        oku::StartDialogIn(*dialog, kBackupPlace);
        oku::OpenDialog(*dialog, [self, dialog](int r) {
            if (!self || r != 1 || dialog->selectedFiles().isEmpty()) return;
            oku::RememberDialogFolder(kBackupPlace, dialog->selectedFiles().front());
            self->m_pModel->OpenLeaf(dialog->selectedFiles().front().toStdString());
        });
        return;
    }
    auto* dialog = new QFileDialog(this);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // A name typed without a suffix is completed, so photo becomes photo.bmp.
    dialog->setDefaultSuffix(QStringLiteral("bmp"));
    dialog->setNameFilters(CVKeyFileDialog::NameFilters(
        QStringLiteral("Image Files(*.bmp;*.jpg)|*.bmp;*.jpg|All Files(*.*)|*.*|")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    oku::StartDialogIn(*dialog, kImagePlace);
    oku::OpenDialog(*dialog, [self, dialog](int r) {
        if (!self || r != 1 || dialog->selectedFiles().isEmpty()) return;
        oku::RememberDialogFolder(kImagePlace, dialog->selectedFiles().front());
        self->m_pModel->OpenImage(dialog->selectedFiles().front().toStdString());
    });
}

// When BeginSave returns false, no dialog opens. Once it has returned true, EndSave must follow
// however the dialog ends, so the callback calls it for a cancel too, with an empty optional in
// place of a path.
void CViewerDlg::OnSave() {
    if (!m_pModel->BeginSave()) return;
    auto* dialog = new CVKeyFileDialog(false, QStringLiteral("BMP|JPG"), QString(),
                                       CVKeyFileDialog::kHideReadOnly | CVKeyFileDialog::kOverwritePrompt,
                                       QStringLiteral("bmp file(*.BMP)|*.BMP|JPG file(*.JPG)|*.JPG|"), this,
                                       m_pSkin, kViewerKeyFileIds, oku::DialogStartFolder(kSavePlace));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CViewerDlg> self(this);
    dialog->Open([self, dialog](int r) {
        if (!self) return;
        std::optional<std::filesystem::path> path;
        if (r == CVKeyFileDialog::kIdOk && !dialog->GetPathName().isEmpty()) {
            path = dialog->GetPathName().toStdString();
            oku::RememberDialogFolder(kSavePlace, dialog->GetPathName());
        }
        self->m_pModel->EndSave(path);
    });
}

// Size, printer and printing follow one another, each step started from the callback of the one
// before, because opening a dialog does not hold up the caller.
void CViewerDlg::OnPrint() {
    if (!m_pModel->CanPrint()) return;
    auto* sizes = new CPrintSizeDlg(m_pSkin, this);
    sizes->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CViewerDlg> self(this);
    sizes->Open([self, sizes](int r) {
        if (!self || r != CPrintSizeDlg::kIdOk) return;
        // Copied now because the size dialog deletes itself on closing; the second callback runs
        // after that and must not touch sizes.
        const int size = sizes->m_nSize;
        // m_Printer belongs to the window, so it still exists when the later callback prints, and
        // it carries its settings over to the next print.
        auto* dialog = new QPrintDialog(&self->m_Printer, self);
        // PrintPicture is given a size and no page range, so the choices of selection, pages and
        // current page are turned off.
        dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        oku::OpenDialog(*dialog, [self, size](int answer) {
            if (!self || answer != 1) return;
            // Called only after the printer dialog was accepted, so a cancel leaves no BeginPrint
            // without its EndPrint. A failed print also reaches EndPrint, after its message.
            self->m_pModel->BeginPrint();
            const bool printed =
                PrintPicture(self->m_Printer, *self, self->m_pModel->MakePrintSource(), size, *self->m_pSkin);
            if (!printed) self->ShowMessage(3513);
            self->m_pModel->EndPrint();
        });
    });
}

void CViewerDlg::OnAbout() {
    auto* about = new CAboutDlg(m_pSkin, this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->Open({});
}

void CViewerDlg::OnGoToTime() {
    // Only the leading characters of each entry are passed on. A shorter entry goes whole, and a
    // list with nothing selected gives an empty string.
    m_pModel->OnGoToTime(m_pDate->currentText().left(19).toStdString(),
                         m_pHour->currentText().left(4).toStdString(),
                         m_pMinute->currentText().left(4).toStdString());
}

// ---- the model's state on the widgets --------------------------------------------------------------

void CViewerDlg::PostToWindow(std::function<void()> fn) {
    oku::qt::postCall(this, std::move(fn));
}

void CViewerDlg::ShowMessage(int stringId) {
    oku::qt::showMessageBox(this, stringId);
}

void CViewerDlg::ShowErrorText(const std::string& text) {
    oku::qt::showMessageBoxText(this, QString::fromStdString(text).left(1024));
}

// Copies the model's state to the widgets. The blocks are independent, so parts may combine the
// flags freely. As it touches widgets, it has to run on the window's thread.
void CViewerDlg::Refresh(unsigned parts) {
    const ViewerModel& m = *m_pModel;
    if (parts & kControls) {
        // Covers labels and sliders as well as buttons, so a state set directly on a registered
        // widget lasts only until the next refresh with kControls.
        for (const auto& [id, w] : m_Controls) {
            const ViewerModel::Control& c = m.ControlState(id);
            w->setHidden(!c.visible);
            w->setEnabled(c.enabled);
        }
        static_cast<QPushButton*>(Control(IDC_MODE))->setText(m_pSkin->string(m.ModeCaption()));
        setWindowTitle(m_pSkin->string(m.WindowTitleId()) + QString::fromStdString(m.WindowTitleSuffix()));
        m_pMessageLine->setText(m.MessageLine() ? m_pSkin->string(m.MessageLine()) : QString());
        // The speed slider shows the play interval it sets (interval = 1000 - position), also after a
        // leaf's own rate replaced it.
        const QSignalBlocker block(m_pSpeed);
        // With signals live, the clamp could change the model: an interval of 2000 shows as
        // position 1, and OnSpeedSlider(1) would be sent back.
        m_pSpeed->setValue(std::clamp(1000 - m.StepInterval(), 1, 999));
    }
    if (parts & kTexts) {
        // Box i shows text i, so kInfoBoxes and the model's texts must keep the same order. The
        // texts are in code page 949 and are converted for display.
        for (size_t i = 0; i < std::size(kInfoBoxes); ++i) {
            auto* box = static_cast<QLineEdit*>(Control(kInfoBoxes[i]));
            box->setText(QString::fromStdString(oku::cp949ToUtf8(m.BoxTexts().text[i])));
            box->setCursorPosition(0);  // a text longer than its box shows its beginning
        }
    }
    if (parts & kNavigation) {
        const QSignalBlocker b1(m_pDate), b2(m_pPosition);
        QStringList dates;
        for (const std::string& d : m.Dates()) dates << QString::fromStdString(d);
        QStringList shown;
        for (int i = 0; i < m_pDate->count(); ++i) shown << m_pDate->itemText(i);
        // The items are rebuilt only when the dates differ, so a refresh for a new position leaves
        // the list's contents alone.
        if (shown != dates) {
            m_pDate->clear();
            m_pDate->addItems(dates);
        }
        m_pDate->setCurrentIndex(m.DateSelection());
        // Picks the first entry that starts with the text; an empty text or no match leaves the
        // selection as it is. Among 08, 09 and 10 the text 1 picks 10, so the text must be long
        // enough to tell the entries apart.
        auto select = [](QComboBox* box, const std::string& text) {
            if (text.empty()) return;
            for (int i = 0; i < box->count(); ++i)
                if (box->itemText(i).startsWith(QString::fromStdString(text))) {
                    box->setCurrentIndex(i);
                    return;
                }
        };
        // Hour and minute are set only when the model's fill number has changed since the last
        // time. Other navigation refreshes therefore do not undo what the user has picked for the
        // go button.
        if (m.NavigationFill() != m_nNavigationFill) {
            m_nNavigationFill = m.NavigationFill();
            select(m_pHour, m.HourSelection());
            select(m_pMinute, m.MinuteSelection());
        }
        // The range goes first because setValue is held to the current range: with an old maximum
        // of 10 and a new one of 100, setting 50 first would leave the slider at 10.
        m_pPosition->setRange(0, m.PositionMax());
        m_pPosition->setValue(m.PositionNow());
    }
    if (parts & kPicture) {
        m_pFrameView->SetMode(m.ViewModeNow());
        m_pFrameView->SetFrame(m.FramePicture());
        auto still = m.Still();
        // This shared pointer points at the picture inside the still image but shares ownership of
        // the whole image, so the frame view keeps it alive without copying the pixels.
        m_pFrameView->SetStill(still ? std::shared_ptr<const Picture>(still, &still->picture) : nullptr);
        // Sent only for a frame in backup mode, once the frame view holds it. The painting may
        // come later, since SetFrame only asks for a repaint.
        if (m.ViewModeNow() == ViewerModel::kBackupMode && m.FramePicture())
            emit framePictureShown(m.FramePictureRecord());
    }
}
