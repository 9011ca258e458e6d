/*
 * Puts the site map model on the screen as a dialog that serves as the model's view. Mouse, combo,
 * button and timer events go to the model's handlers, and the model answers through the view
 * methods, which fill combos, place controls, light item buttons or repaint. The constructor makes
 * no controls, so Create has to run before the dialog is used; view methods that touch the combos
 * or the status line check for null until then.
 */
#include "widgets/sitemap/CEMapDlg.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QWindow>

#include "widgets/sitemap/CAddItemDlg.h"
#include "widgets/sitemap/CItemButton.h"
#include "libs/sitemap/SiteMapMessages.h"
#include "libs/sitemap/SiteMapTexts.h"
#include "platform/Paths.h"
#include "platform/qt/MessageWindow.h"

namespace sm = oku::sitemap;

namespace {

QString Latin(const char* s) {
    return QString::fromLatin1(s);
}

// The decimal object name is more than a label: ApplyLayout finds the controls by it.
template <class W>
W* Named(W* w, int id, const QString& name) {
    w->setObjectName(QString::number(id));
    w->setAccessibleName(name);
    return w;
}

// Item pictures by kind: normal and lit.
int NormalBitmap(int kind, int number) {
    // Indexed by kind, and the bases are not in rising order. Kind 1 with number 3 gives 280 + 3 =
    // 283. Neither argument is checked, so callers must pass a valid item.
    static constexpr int kFirst[sm::kKinds] = {216, 280, 248};
    return kFirst[kind] + number;
}
int LitBitmap(int kind, int number) {
    // Each base lies 16 below the normal one of the same kind: kind 1 with number 3 gives 267 here
    // and 283 there.
    static constexpr int kFirst[sm::kKinds] = {200, 264, 232};
    return kFirst[kind] + number;
}

// A picture that is not in the resources gives a null pixmap, which CreateItemButton tests for.
QPixmap ItemPicture(int id) {
    return QPixmap(QStringLiteral(":/SiteMap/bitmap/%1.png").arg(id));
}

QRect ToQt(const sm::Rect& r) {
    return QRect(r.x, r.y, r.w, r.h);
}

// logo.bmp of the current directory, read as any outside picture: with a size limit.
QImage LoadLogo() {
    // With the error code, a current directory that cannot be read gives an empty path and does
    // not throw.
    std::error_code ec;
    auto file = oku::findExisting(std::filesystem::current_path(ec) / "logo.bmp");
    if (!file) return {};
    QImageReader reader(QString::fromStdString(file->string()));
    // A picture that needs more memory than this fails to load. The null image that results makes
    // DrawLogo fill the area with a plain colour.
    reader.setAllocationLimit(64);  // MiB
    return reader.read();
}

}  // namespace

CEMapDlg::CEMapDlg(uint8_t mode, QWidget* parent, HostPost post)
    : QDialog(parent), SiteMapModel(mode, *this), m_Host(std::move(post)) {
    setWindowTitle(Latin(sm::text::kCaption));
    setAccessibleName(windowTitle());
    // The controls sit where the dialog templates put them, which were made for an 8-point font.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    // Without tracking, Qt reports moves only while a button is held, and OnMouseMove would miss
    // the rest.
    setMouseTracking(true);
    m_Logo = LoadLogo();
}

CEMapDlg::~CEMapDlg() {
    DestroyWindow();
}

void CEMapDlg::Create() {
    m_pViewLabel =
        Named(new QLabel(Latin(sm::text::kViewLabel), this), sm::kIdViewLabel, Latin(sm::text::kViewLabel));
    m_pViewCombo = Named(new QComboBox(this), sm::kIdViewCombo, Latin(sm::text::kViewLabel));
    for (const char* view : sm::text::kViews) m_pViewCombo->addItem(Latin(view));
    m_pMapLabel =
        Named(new QLabel(Latin(sm::text::kMapLabel), this), sm::kIdMapLabel, Latin(sm::text::kMapLabel));
    m_pMapCombo = Named(new QComboBox(this), sm::kIdMapCombo, Latin(sm::text::kMapLabel));
    m_pStatus = Named(new QLabel(this), sm::kIdStatus, Latin(sm::text::kStatus));
    m_pStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pRegister =
        Named(new QPushButton(Latin(sm::text::kRegister), this), sm::kIdRegister, Latin(sm::text::kRegister));
    m_pAdd = Named(new QPushButton(Latin(sm::text::kAdd), this), sm::kIdAdd, Latin(sm::text::kAdd));
    m_pDelete =
        Named(new QPushButton(Latin(sm::text::kDelete), this), sm::kIdDelete, Latin(sm::text::kDelete));
    m_pDeleteAll = Named(new QPushButton(Latin(sm::text::kDeleteAll), this), sm::kIdDeleteAll,
                         Latin(sm::text::kDeleteAll));
    m_pOk = Named(new QPushButton(Latin(sm::text::kOk), this), sm::kIdOk, Latin(sm::text::kOk));
    // Add and Delete stay pressed while their mode is on, so their handlers receive the new state
    // and not just a click.
    m_pAdd->setCheckable(true);
    m_pDelete->setCheckable(true);
    // A focused button with autoDefault would take Enter as a click before keyPressEvent of the
    // dialog could swallow it.
    for (QPushButton* b : {m_pRegister, m_pAdd, m_pDelete, m_pDeleteAll, m_pOk}) b->setAutoDefault(false);
    m_pOk->hide();

    // Only the operator's choices reach the model; its own selections are made with signals blocked.
    connect(m_pMapCombo, &QComboBox::activated, this, [this](int i) { OnSelchangeCboLoadmap(i); });
    connect(m_pViewCombo, &QComboBox::activated, this, [this](int i) { OnSelchangeCboViewmode(i); });
    connect(m_pRegister, &QPushButton::clicked, this, [this] { OnBtnRegistermap(); });
    connect(m_pAdd, &QPushButton::clicked, this, [this](bool on) { OnChkAdd(on); });
    connect(m_pDelete, &QPushButton::clicked, this, [this](bool on) { OnChkDelete(on); });
    connect(m_pDeleteAll, &QPushButton::clicked, this, [this] { OnBtnDeleteall(); });
    // Comes after all controls and connections, so that they exist for whatever the setup does
    // with them.
    OnInitDialog();
}

// Returns before the message is handled: WindowMessage runs later from this dialog's event loop.
// That lets CAddItemDlg hide itself first. Messages still queued when the dialog is destroyed are
// dropped.
void CEMapDlg::PostMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, msg, wParam, lParam] { WindowMessage(msg, wParam, lParam); }, Qt::QueuedConnection);
}

// For WM_EMAP_ADDITEM the parameters are kind and number, as CAddItemDlg posts them. Any message
// other than these two is ignored.
void CEMapDlg::WindowMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    if (msg == sm::WM_EMAP_ADDITEM)
        OnAddItem(static_cast<int>(wParam), static_cast<int>(lParam));
    else if (msg == sm::WM_EMAP_ACTIVEITEM)
        OnActiveItem(static_cast<int>(wParam), lParam);
}

// Returns null both for a kind or number out of range and for an item that has no button now, so
// callers need a single test.
CItemButton* CEMapDlg::ItemButton(int kind, int number) const {
    return sm::ValidItem(kind, number) ? m_pItems[sm::ItemIndex(kind, number)] : nullptr;
}

// ----- drawing -----------------------------------------------------------------------------------

void CEMapDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect map = ToQt(DrawRect());
    // The sunken frame is 2 pixels wide and the rectangle is grown by 2 on each side, so the frame
    // lies just outside the map and is not painted over.
    qDrawShadePanel(&p, map.adjusted(-2, -2, 2, 2), palette(), true, 2);
    if (MapShown())
        DrawEmap(p);
    else
        DrawLogo(p);
    // Drawn after the map or logo, so that the dragged picture lies on top of it.
    if (Dragging())
        if (CItemButton* b = ItemButton(DragKind(), DragNumber()))
            p.drawPixmap(ToQt(DragRect()), b->DragImage());
}

void CEMapDlg::DrawEmap(QPainter& p) {
    // Scales the picture to the map rectangle when the sizes differ.
    p.drawImage(ToQt(DrawRect()), m_MapImage);
}

void CEMapDlg::DrawLogo(QPainter& p) {
    const QRect map = ToQt(DrawRect());
    if (m_Logo.isNull()) {
        p.fillRect(map, QColor(24, 27, 31));
        return;
    }
    // Takes only the top left 320 by 240 pixels of the logo and stretches them over the map
    // rectangle.
    p.drawImage(map, m_Logo, QRect(0, 0, 320, 240));
}

// Repaints the place where the dragged picture was last drawn together with its present one. Going
// from x 10 to x 15 with a width of 20, it covers x 10 up to 35. When the drag has ended, the
// present part is empty and just the old place is cleared.
void CEMapDlg::RedrawDrag() {
    const QRect now = Dragging() ? ToQt(DragRect()) : QRect();
    update(ToQt(m_DrawnDrag).united(now));
    // Remembered for the next call; without it the old picture would stay behind as a trail.
    m_DrawnDrag = Dragging() ? DragRect() : sm::Rect{};
}

// Converts the model's map into an image once, so that paintEvent can draw it again without
// converting. It has to be called whenever the map changes, or the old picture stays on the
// screen.
void CEMapDlg::Repaint() {
    if (MapShown()) {
        const sm::MapPicture& picture = Map();
        const std::vector<uint32_t> argb = sm::ToArgb(picture);
        // This QImage only points into argb, which ends with this block, so copy() is needed to
        // give m_MapImage its own pixels. A row takes 4 bytes per pixel, so a width of 320 makes
        // 1280 bytes.
        m_MapImage = QImage(reinterpret_cast<const uchar*>(argb.data()), picture.width(), picture.height(),
                            picture.width() * 4, QImage::Format_RGB32)
                         .copy();
    } else {
        m_MapImage = QImage();
    }
    update();
}

// ----- events ------------------------------------------------------------------------------------

void CEMapDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // The model gets the click in dialog and in screen coordinates; a separate window, as in
        // OpenAddItemDialog, is placed by the latter.
        const QPoint c = e->position().toPoint(), s = e->globalPosition().toPoint();
        OnLButtonDown({c.x(), c.y()}, {s.x(), s.y()});
    }
    QDialog::mousePressEvent(e);
}

void CEMapDlg::mouseMoveEvent(QMouseEvent* e) {
    const QPoint c = e->position().toPoint();
    OnMouseMove({c.x(), c.y()});
    QDialog::mouseMoveEvent(e);
}

void CEMapDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape never end the dialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        // Accepting the event here keeps it from QDialog, which would reject the dialog on Escape
        // and press the default button on Enter.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CEMapDlg::closeEvent(QCloseEvent* e) {
    // The host closes the dialog when it gets WM_EMAP_CLOSE.
    e->ignore();
    OnClose();
}

void CEMapDlg::timerEvent(QTimerEvent* e) {
    // The position of a timer in the array is its item index, which is what OnTimer expects. A
    // timer that is not found here belongs to the base class.
    for (int i = 0; i < sm::kItems; ++i)
        if (m_BlinkTimers[i].timerId() == e->timerId()) {
            OnTimer(i);
            return;
        }
    QDialog::timerEvent(e);
}

// ----- SiteMapView -------------------------------------------------------------------------------

bool CEMapDlg::CreateItemButton(int kind, int number, const sm::Rect& rect) {
    const QPixmap normal = ItemPicture(NormalBitmap(kind, number));
    const QPixmap lit = ItemPicture(LitBitmap(kind, number));
    // Checked before the button is made, so a failure leaves nothing behind to undo.
    if (normal.isNull() || lit.isNull()) return false;
    const int index = sm::ItemIndex(kind, number);
    auto* b = new CItemButton(this);
    Named(b, sm::kIdItemFirst + index,
          QString::fromStdString(KindName(kind)) + ' ' + QString::number(number + 1));
    b->SetBitmaps(normal, lit);
    b->SetItem(kind, number, rect.x, rect.y, this);
    b->setGeometry(ToQt(rect));
    // The index is captured by value, and the model gets the control ID built from it, the same
    // number that serves as the object name.
    connect(b, &CItemButton::clicked, this, [this, index] { OnBtnItemDown(sm::kIdItemFirst + index); });
    b->show();
    // The dialog owns the button as its parent; the array only refers to it. The slot must be
    // empty on entry, since it is overwritten without a look.
    m_pItems[index] = b;
    return true;
}

void CEMapDlg::DestroyItemButton(int kind, int number) {
    // A reference to the slot, so that setting b to null below clears the array entry. There is no
    // range check here, unlike in ItemButton, so kind and number must be valid.
    CItemButton*& b = m_pItems[sm::ItemIndex(kind, number)];
    if (!b) return;
    // The button may be the one whose click is being handled.
    b->hide();
    // The deletion waits for the event loop, while the slot is cleared at once, so ItemButton
    // stops finding the button right away.
    b->deleteLater();
    b = nullptr;
}

void CEMapDlg::MoveItemButton(int kind, int number, const sm::Rect& rect) {
    if (CItemButton* b = ItemButton(kind, number)) {
        // The button keeps its own position besides its geometry, so both have to be set together.
        b->SetItem(kind, number, rect.x, rect.y, this);
        b->setGeometry(ToQt(rect));
        b->show();
    }
}

void CEMapDlg::SetItemLight(int kind, int number, bool lit) {
    if (CItemButton* b = ItemButton(kind, number)) b->SetLight(lit);
}

void CEMapDlg::SetItemCursor(int kind, int number, bool hand) {
    if (CItemButton* b = ItemButton(kind, number))
        b->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CEMapDlg::SetBlinkTimer(int id, int periodMs) {
    // Starting a timer that already runs restarts it with the new period, so an item never has
    // two. IDs out of range are ignored.
    if (id >= 0 && id < sm::kItems) m_BlinkTimers[id].start(periodMs, this);
}

void CEMapDlg::KillBlinkTimer(int id) {
    if (id >= 0 && id < sm::kItems) m_BlinkTimers[id].stop();
}

void CEMapDlg::PostToHost(uint32_t msg, int64_t wParam, int64_t lParam) {
    // An empty std::function throws when called, so without a host the message is dropped.
    if (m_Host) m_Host(msg, wParam, lParam);
}

void CEMapDlg::ShowStatus(const std::string& text) {
    if (m_pStatus) m_pStatus->setText(QString::fromStdString(text));
}

void CEMapDlg::SetMapList(const std::vector<std::string>& names) {
    if (!m_pMapCombo) return;
    const QSignalBlocker block(m_pMapCombo);
    m_pMapCombo->clear();
    for (const std::string& n : names) m_pMapCombo->addItem(QString::fromStdString(n));
}

void CEMapDlg::SelectMap(int index) {
    if (!m_pMapCombo) return;
    const QSignalBlocker block(m_pMapCombo);
    // An index of -1 leaves the combo with nothing selected.
    m_pMapCombo->setCurrentIndex(index);
}

// Only the end of the list changes, so the remaining entries keep their index, which is the view
// mode.
void CEMapDlg::SetViewItemCount(int count) {
    if (!m_pViewCombo) return;
    const QSignalBlocker block(m_pViewCombo);
    while (m_pViewCombo->count() > count) m_pViewCombo->removeItem(m_pViewCombo->count() - 1);
    // The present count is also the index of the next missing view: from 2 to 4 entries it adds
    // kViews[2] and then kViews[3]. count must not exceed the number of names in kViews.
    while (m_pViewCombo->count() < count)
        m_pViewCombo->addItem(Latin(sm::text::kViews[m_pViewCombo->count()]));
}

void CEMapDlg::SelectView(int mode) {
    if (!m_pViewCombo) return;
    const QSignalBlocker block(m_pViewCombo);
    m_pViewCombo->setCurrentIndex(mode);
}

void CEMapDlg::SetCheck(int id, bool checked) {
    QPushButton* b = id == sm::kIdAdd ? m_pAdd : id == sm::kIdDelete ? m_pDelete : nullptr;
    // setChecked does not send clicked, so setting the state from the model does not call OnChkAdd
    // or OnChkDelete again.
    if (b) b->setChecked(checked);
}

void CEMapDlg::SetMapCursor(Cursor cursor) {
    setCursor(cursor == Cursor::kAdd      ? Qt::CrossCursor
              : cursor == Cursor::kDelete ? Qt::ForbiddenCursor
                                          : Qt::ArrowCursor);
}

// The frame of the parent's top-level window, or without a parent the usable area of the screen.
// With neither, the rectangle is empty.
sm::Rect CEMapDlg::HostRect() const {
    QRect r;
    if (QWidget* host = parentWidget())
        r = host->window()->frameGeometry();
    else if (QScreen* s = screen())
        r = s->availableGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

sm::Rect CEMapDlg::DialogRect() const {
    const QRect r = frameGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void CEMapDlg::ApplyLayout(const sm::DialogLayout& layout) {
    // The rectangle is the window's, frame included: move() places the frame, the size is the
    // client's (the frame is known once the window is shown).
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    move(layout.window.x, layout.window.y);
    // With a frame of 4 pixels on the left and right, a window width of 800 leaves 792 for the
    // client. The lower bound of 1 keeps the size positive when the frame is larger than the
    // layout.
    resize(std::max(1, layout.window.w - frame.width()), std::max(1, layout.window.h - frame.height()));
    for (const sm::ControlPlace& c : layout.controls) {
        // The Add dialog is a child too and names its own controls by number, so the search stays
        // with direct children and cannot pick one of those.
        QWidget* w = findChild<QWidget*>(QString::number(c.id), Qt::FindDirectChildrenOnly);
        if (!w) continue;
        // A hidden control keeps its last geometry, as the layout's rectangle is used only for
        // shown ones.
        if (c.shown) w->setGeometry(ToQt(c.rect));
        w->setVisible(c.shown);
    }
}

void CEMapDlg::OpenAddItemDialog(sm::Point screen) {
    // Made at the first use and kept afterwards, as its buttons only hide it; it then opens with
    // the operator's last choice still in the combos.
    if (!m_pAddItemDlg) {
        m_pAddItemDlg = new CAddItemDlg(this);
        m_pAddItemDlg->SetOwner(this);
    }
    // Moved before it is shown, so that it does not appear first in another place.
    m_pAddItemDlg->move(screen.x, screen.y);
    m_pAddItemDlg->show();
    FocusAddItemDialog();
}

void CEMapDlg::FocusAddItemDialog() {
    if (!m_pAddItemDlg) return;
    m_pAddItemDlg->raise();
    m_pAddItemDlg->activateWindow();
}

// The answer comes back through the callback to OnDeleteAllAnswer, which gets true for Yes and
// false for any other button.
void CEMapDlg::AskDeleteAll() {
    oku::qt::showMessageBoxText(this, Latin(sm::text::kDeleteAllQuestion), QMessageBox::Yes | QMessageBox::No,
                                {}, QMessageBox::Question,
                                [this](int button) { OnDeleteAllAnswer(button == QMessageBox::Yes); });
}

// Returns as soon as the file dialog is open; the choice arrives later through fileSelected. If
// the operator cancels, that signal is not sent and OnMapFileChosen is not called.
void CEMapDlg::ChooseMapFile(const std::filesystem::path& folder) {
    auto* d = new QFileDialog(this, Latin(sm::String(6004)), QString::fromStdString(folder.string()),
                              Latin(sm::text::kFileFilter));
    d->setObjectName(QStringLiteral("register-map"));
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setFileMode(QFileDialog::ExistingFile);
    // A name typed without an extension gets .bmp.
    d->setDefaultSuffix(QStringLiteral("bmp"));
    // The dialog outlives this call, so it is on the heap and deletes itself when closed.
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QFileDialog::fileSelected, this,
            [this](const QString& file) { OnMapFileChosen(std::filesystem::path(file.toStdString())); });
    d->open();
}
