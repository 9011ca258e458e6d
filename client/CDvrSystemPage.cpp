/*
 * Builds the recorder's system settings as controls and moves their values to and from m_Core,
 * which holds the data and the rules. A control's id is also its key in the core's forms, so one
 * Store call or one lookup serves both sides. The constructor makes controls and connections
 * without reading the core; OnInitDialog then fills the model-dependent lists, shows the values
 * and marks those that were out of range. User actions store single values, and OnKillActive
 * stores the whole form and decides whether the page may be left. The keyboard and bandwidth
 * dialogs answer later through callbacks, which first test that the page still exists.
 */
#include "client/CDvrSystemPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <algorithm>
#include <memory>

#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "common/core/RecorderConfigLayout.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "platform/Cp949.h"
#include "skins/Skin.h"
#include "skins/client/ClientLayout.h"

using namespace oku::client::setup;
namespace d = oku::dvr_system;

namespace {

// Each table entry is four ints: x, y, width, height. Entry 81 is therefore read from r[324] to
// r[327]. The index is not checked, so k must lie inside the table.
QRect Layout(const int* r, int k) {
    return {r[4 * k], r[4 * k + 1], r[4 * k + 2], r[4 * k + 3]};
}

// The strings must be UTF-8, since that is what QString::fromStdString decodes.
QStringList Texts(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& s : items) out << QString::fromStdString(s);
    return out;
}

}  // namespace

CDvrSystemPage::CDvrSystemPage(const oku::skin::Skin* skin, QWidget* parent)
    : CSetupPage(kTemplate, skin, parent) {
    AddGroup(3100, QStringLiteral("Site"), {5, 135, 338, 120});
    AddLabel(3101, QStringLiteral("Site Location"), {30, 150, 160, 28});
    AddEdit(kIdcSiteLocation, {170, 149, 110, 20}, QStringLiteral("Site Location"), d::kSiteLocationSize);
    AddLabel(3029, QStringLiteral("Admin Name"), {30, 175, 160, 20});
    AddEdit(kIdcAdminName, {170, 174, 110, 20}, QStringLiteral("Admin Name"), d::kAdminNameSize);
    AddLabel(3030, QStringLiteral("Address"), {30, 200, 160, 20});
    AddEdit(kIdcAdminAddress, {170, 200, 110, 20}, QStringLiteral("Address"), d::kAdminAddressSize);
    AddLabel(3031, QStringLiteral("Tel Number"), {30, 224, 160, 20});
    AddEdit(kIdcAdminTelephone, {170, 224, 110, 20}, QStringLiteral("Tel Number"), d::kAdminTelephoneSize);
    // The keyboard buttons of the four texts, with their keyboard modes.
    struct Key {
        // `id` is the button and `edit` the text field it fills. `size` repeats the limit given to
        // that field's AddEdit above, so change the two together.
        int id, edit;
        QRect r;
        unsigned char mode;
        size_t size;
        const char* name;
    } keys[] = {
        {kIdcKeySite,
         kIdcSiteLocation,
         {290, 145, 50, 25},
         0,
         d::kSiteLocationSize,
         "Site Location keyboard"},
        {kIdcKeyAdminName, kIdcAdminName, {290, 172, 50, 25}, 32, d::kAdminNameSize, "Admin Name keyboard"},
        {kIdcKeyAddress, kIdcAdminAddress, {290, 199, 50, 25}, 64, d::kAdminAddressSize, "Address keyboard"},
        {kIdcKeyTelephone,
         kIdcAdminTelephone,
         {290, 226, 50, 25},
         0,
         d::kAdminTelephoneSize,
         "Tel Number keyboard"},
    };
    for (const Key& k : keys) {
        auto* b = new oku::SkinButton(this);
        b->SetControlId(k.id);
        b->setObjectName(QString::number(k.id));
        b->setAccessibleName(QString::fromLatin1(k.name));
        b->SetBitmaps(m_pSkin->bitmap(3007), m_pSkin->bitmap(3006));
        b->setGeometry(k.r);
        // `k` is captured by value because `keys` is a local array that is gone once the
        // constructor returns.
        connect(b, &QAbstractButton::clicked, this, [this, k] { OnKey(k.edit, k.mode, k.size); });
    }

    AddGroup(3110, QStringLiteral("Network"), {5, 260, 338, 90});
    AddCheck(kIdcNetworkUse, QStringLiteral("Use"), {40, 295, 45, 20});
    AddLabel(3119, QStringLiteral("Server Port :"), {95, 298, 120, 20});
    AddEdit(kIdcServerPort, {200, 294, 50, 20}, QStringLiteral("Server Port"), 6);
    connect(AddButton(kIdcBandwidthSet, QStringLiteral("Set"), {260, 294, 70, 23}), &QPushButton::clicked,
            this, [this] { OnBandwidthSet(); });

    AddGroup(3109, QStringLiteral("System"), {5, 350, 338, 125});
    AddCheck(kIdcOverwrite, QStringLiteral("Overwrite Use"), {40, 368, 250, 20});
    AddCheck(kIdcAutoShutdown, QStringLiteral("Automatic System Shut Down"), {40, 393, 250, 20});
    AddCheck(kIdcScheduleReboot, QStringLiteral("Schedule Reboot"), {40, 420, 250, 20});
    AddLabel(3124, QStringLiteral("Day   : "), {60, 447, 46, 20});
    auto* day = AddCombo(kIdcRebootDay, {100, 445, 56, 160}, QStringLiteral("Reboot day"));
    // Eight items from skin strings 85 to 92. The list index is what gets stored, so index 0 must
    // stay string 85 and index 7 string 92.
    for (int s = 85; s <= 92; ++s) day->addItem(m_pSkin->string(s));
    AddLabel(3125, QStringLiteral("Time :"), {165, 447, 45, 20});
    auto* time = new QTimeEdit(this);
    time->setObjectName(QString::number(kIdcRebootTime));
    time->setAccessibleName(QStringLiteral("Reboot time"));
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time->setGeometry(210, 445, 96, 22);
    // timeChanged also fires when code sets the time, not just when the user edits it. Code that
    // merely shows a value must block the signal, as OnInitDialog does, or it would store that
    // value and drop the mark.
    connect(time, &QTimeEdit::timeChanged, this, [this](QTime t) {
        m_Core.SetRebootTime(t.hour(), t.minute(), t.second());
        Flag(kIdcRebootTime, false);
    });

    // Display: the page table's rectangles 81-89, moved up into the display frame.
    const int* r = Get_SetupControl_Position(0, 6);
    // Just the width comes from the table; position and height are fixed to fit the frame above
    // the "Etc" group, which starts at y 285 (135 + 145 = 280).
    AddGroup(3112, QStringLiteral("Display"), {348, 135, Layout(r, 81).width(), 145});
    AddCheck(kIdcShowRecordStatus, QStringLiteral("Show Recording Status"),
             Layout(r, 82).translated(0, -120));
    AddCheck(kIdcShowCameraLocation, QStringLiteral("Show Camera Location"),
             Layout(r, 83).translated(0, -120).adjusted(0, 0, 50, 0));
    AddLabel(3130, QStringLiteral("Initial Display Mode"),
             Layout(r, 84).translated(10, -100).adjusted(0, 0, 20, 0));
    AddLabel(3131, QStringLiteral("Auto Switch Interval"),
             Layout(r, 87).translated(10, -100).adjusted(0, 0, 20, 0));
    AddCombo(kIdcInitialDisplay, Layout(r, 85).translated(5, -105).adjusted(0, 0, 10, 0),
             QStringLiteral("Initial Display Mode"));
    AddCombo(kIdcRecorderAutoSwitch, Layout(r, 88).translated(5, -105).adjusted(0, 0, 10, 0),
             QStringLiteral("Auto Switch Interval"))
        ->addItems(m_pSkin->comboList(kTemplate, kIdcRecorderAutoSwitch));
    AddLabel(3132, QStringLiteral("Split"), Layout(r, 86).translated(20, -100).adjusted(0, 0, 20, 0));
    AddLabel(3133, QStringLiteral("Sec"), Layout(r, 89).translated(20, -100));

    AddGroup(3216, QStringLiteral("Etc"), {348, 285, 338, 90});
    AddCheck(kIdcIdPasswordUse, QStringLiteral(" ID/PW  Use"), {365, 305, 140, 20});
    AddCheck(kIdcWatchdog, QStringLiteral(" Watchdog Use"), {365, 325, 140, 20});
    AddCheck(kIdcRecorderSoundUse, QStringLiteral("Sound Use"), {365, 345, 120, 20});
    AddLabel(3135, QStringLiteral("Cam Num"), {530, 348, 65, 20});
    AddCombo(kIdcSoundCamera, {600, 345, 60, 200}, QStringLiteral("Sound camera"));
    // Carried, not shown.
    AddCheck(kIdcSearchWithoutLogin, QStringLiteral("Search without Login"), {500, 300, 175, 25})->hide();
    AddCheck(kIdcTimeLimitUse, QStringLiteral("TimeLimitation"), {365, 480, 120, 20})->hide();
    AddCombo(kIdcTimeLimitDays, {490, 480, 50, 120}, QStringLiteral("Time limitation days"))
        ->addItems(m_pSkin->comboList(kTemplate, kIdcTimeLimitDays));
    // addItems returns nothing to chain on, so the list is fetched again by its id to be hidden.
    Control(kIdcTimeLimitDays)->hide();

    // Camera use and spot monitor out: one toggle button per camera.
    AddGroup(3438, QStringLiteral("Camera Use"), Layout(r, 0));
    AddGroup(3439, QStringLiteral("Spot Monitor Out"), Layout(r, 101));
    for (int i = 0; i < 16; ++i) {
        // One pass adds both buttons of camera i + 1. The casts give the braced list a single
        // element type.
        for (int first : {int(kIdcCameraUseFirst), int(kIdcSpotOutFirst)}) {
            const bool use = first == kIdcCameraUseFirst;
            // Entries 0 and 101 are the two frames, so the buttons start at 1 and 102. For i = 4
            // the caption is "5" and the rectangles are entries 5 and 106.
            auto* b = AddButton(first + i, QString::number(i + 1), Layout(r, (use ? 1 : 102) + i));
            SetToggleLook(b);
            b->setAccessibleName(QStringLiteral("%1 %2").arg(use ? "Camera use" : "Spot out").arg(i + 1));
            connect(b, &QPushButton::clicked, this, [this, id = first + i](bool on) {
                // A form value is a number and a text; a toggle uses the number and leaves the
                // text empty. The enabled states are read again afterwards because they come from
                // the core and may depend on what was just stored.
                m_Core.Store({{id, {on ? 1 : 0, {}}}});
                ShowEnabled();
            });
        }
    }

    // Checks and lists store at once; the texts and the port when the page is left.
    for (int id : {kIdcNetworkUse, kIdcScheduleReboot, kIdcRecorderSoundUse, kIdcTimeLimitUse, kIdcWatchdog,
                   kIdcAutoShutdown, kIdcOverwrite, kIdcShowRecordStatus, kIdcShowCameraLocation,
                   kIdcSearchWithoutLogin, kIdcIdPasswordUse})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this, [this, id](bool on) {
            // `clicked` is not emitted by setChecked, so showing values from the core does not
            // write them back through this handler.
            m_Core.Store({{id, {on ? 1 : 0, {}}}});
            ShowEnabled();
        });
    for (int id :
         {kIdcRebootDay, kIdcInitialDisplay, kIdcRecorderAutoSwitch, kIdcSoundCamera, kIdcTimeLimitDays})
        connect(static_cast<QComboBox*>(Control(id)), &QComboBox::activated, this, [this, id](int index) {
            // `activated` fires for a user's choice but not for setCurrentIndex. A chosen item is
            // by definition in the list, so the out-of-list mark can go.
            m_Core.Store({{id, {index, {}}}});
            Flag(id, false);
        });
}

// The order matters: the lists are filled before ShowValues, since an index cannot be selected in
// an empty list, and ShowEnabled comes last, once the values are in place.
void CDvrSystemPage::OnInitDialog() {
    // The title picture at the page table's rectangle 17.
    const int* r = Get_SetupControl_Position(0, 6);
    auto* title = AddLabel(3587, QString(), Layout(r, 17));
    title->setPixmap(m_pSkin->bitmap(3094));
    title->setAccessibleName(QStringLiteral("System"));
    title->show();

    auto* split = static_cast<QComboBox*>(Control(kIdcInitialDisplay));
    // Clearing first keeps a repeated call from adding the items twice.
    split->clear();
    split->addItems(Texts(m_Core.InitialDisplayItems()));
    auto* sound = static_cast<QComboBox*>(Control(kIdcSoundCamera));
    sound->clear();
    sound->addItems(Texts(m_Core.SoundCameraItems()));

    // Shown() fills this with the ids of controls whose stored value had to be altered for
    // display. The loop below asks isVisibleTo(this) rather than isVisible(), which would be false
    // for every control while the page itself is not yet on screen.
    std::vector<int> flagged;
    const FormValues shown = m_Core.Shown(&flagged);
    ShowValues(m_Core.PageForm(), shown);
    // Hidden controls carry their bytes unmarked.
    for (int id : flagged)
        if (Control(id)->isVisibleTo(this)) Flag(id, true);
    const ShownTime t = m_Core.RebootTime();
    auto* time = static_cast<QTimeEdit*>(Control(kIdcRebootTime));
    {
        // Without the blocker, setTime would run the timeChanged handler, which would write the
        // displayed time over the recorder's stored one and clear its mark.
        const QSignalBlocker quiet(time);
        time->setTime(QTime(t.hour, t.minute, t.second));
    }
    Flag(kIdcRebootTime, t.flagged);
    // On this model the buttons captioned 2 to 16 are shown released whatever the form held.
    // setChecked emits no `clicked`, so the loop itself stores nothing.
    if (m_Core.Model() == DvrSystemPageCore::kSingleCameraModel)
        for (int i = 1; i < 16; ++i)
            static_cast<QPushButton*>(Control(kIdcCameraUseFirst + i))->setChecked(false);
    ShowEnabled();
}

bool CDvrSystemPage::OnKillActive() {
    // A FormRefusal tests true when a value was refused. Tell gets the result either way, and the
    // page can be left only when there was no refusal.
    const FormRefusal r = m_Core.StoreShown(ReadValues(m_Core.PageForm()));
    Tell(r);
    return !r;
}

// The conditions live in the core's States(); this merely applies them. Call it after any store
// that can change a state, as the check and toggle handlers do.
void CDvrSystemPage::ShowEnabled() {
    const DvrSystemStates s = m_Core.States();
    for (int i = 0; i < 16; ++i) {
        Control(kIdcCameraUseFirst + i)->setEnabled(s.cameraUse[size_t(i)]);
        Control(kIdcSpotOutFirst + i)->setEnabled(s.spotOut[size_t(i)]);
    }
    // Port and bandwidth share one state, as do the reboot day and time below, so each pair is
    // enabled or greyed together.
    Control(kIdcServerPort)->setEnabled(s.port);
    Control(kIdcBandwidthSet)->setEnabled(s.port);
    Control(kIdcRebootDay)->setEnabled(s.reboot);
    Control(kIdcRebootTime)->setEnabled(s.reboot);
    Control(kIdcSoundCamera)->setEnabled(s.soundCamera);
    Control(kIdcTimeLimitDays)->setEnabled(s.timeLimitDays);
    // Stays disabled in every state; the constructor also hides it.
    Control(kIdcSearchWithoutLogin)->setEnabled(false);
    // The watchdog check is shown or hidden rather than greyed.
    Control(kIdcWatchdog)->setVisible(s.watchdogShown);
}

void CDvrSystemPage::Flag(int control, bool flagged) {
    MarkOutOfList(Control(control), flagged);
}

// Returns with the keyboard still to answer. The callback may come after the page is gone, so
// `page` is tested before anything reached through `this` is used.
void CDvrSystemPage::OnKey(int edit, unsigned char mode, size_t fieldSize) {
    KeyDlgOpen(this, mode, fieldSize,
               [this, page = QPointer<CDvrSystemPage>(this), edit](bool ok, const std::string& text) {
                   if (!page) return;
                   if (ok) {
                       // The keyboard hands back code page 949 bytes, while the edit and the
                       // core's forms take UTF-8.
                       const std::string utf8 = oku::cp949ToUtf8(text);
                       static_cast<QLineEdit*>(Control(edit))->setText(QString::fromStdString(utf8));
                       // Stored at once, unlike typed text, and a refusal is told here. On cancel
                       // neither the field nor the core is touched.
                       Tell(m_Core.Store({{edit, {0, utf8}}}));
                   }
                   // Runs after cancel too, so the window is repainted however the keyboard ended.
                   window()->update();
               });
}

// The bandwidth has no control of its own on the page, so the choice goes straight to the core.
// The callback holds just the guarded pointer and does nothing if the page is gone or no new
// choice was confirmed.
void CDvrSystemPage::OnBandwidthSet() {
    OpenBandwidthDlg(this, m_pSkin, m_Core.Bandwidth(),
                     [page = QPointer<CDvrSystemPage>(this)](bool changed, int chosen) {
                         if (page && changed) page->m_Core.SetBandwidth(chosen);
                     });
}

void OpenBandwidthDlg(QWidget* parent, const oku::skin::Skin* skin, int index,
                      std::function<void(bool changed, int index)> done) {
    // The position in this array is the value exchanged with the caller: 0 is 32, 5 is 320 and 10
    // is MAX. Reordering would change the meaning of stored indexes.
    static const char* const kTexts[] = {"       32  ", "       64  ", "     128  ", "     192  ",
                                         "     256  ",  "     320  ",  "     384  ", "     512  ",
                                         "     768  ",  "   1024  ",   "    MAX  "};
    auto* dlg = new QDialog(parent);
    dlg->setObjectName(QStringLiteral("3148"));
    dlg->setWindowTitle(skin->dialog(3148).caption);
    dlg->setAccessibleName(dlg->windowTitle());
    dlg->setFixedSize(260, 120);
    auto* label = new QLabel(QStringLiteral("Set Bandwidth"), dlg);
    label->setGeometry(15, 20, 100, 22);
    auto* combo = new QComboBox(dlg);
    combo->setObjectName(QStringLiteral("3146"));
    combo->setAccessibleName(QStringLiteral("Set Bandwidth"));
    combo->setGeometry(115, 18, 90, 24);
    for (const char* t : kTexts) combo->addItem(QString::fromLatin1(t));
    // An index outside the list shows the nearest end: -1 selects 0, and 15 selects 10.
    combo->setCurrentIndex(std::clamp(index, 0, int(std::size(kTexts)) - 1));
    auto* kbps = new QLabel(QStringLiteral("Kbps"), dlg);
    kbps->setGeometry(212, 20, 40, 22);
    auto* ok = new QPushButton(skin->string(118), dlg);
    ok->setObjectName(QStringLiteral("1"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setGeometry(40, 75, 80, 28);
    ok->setDefault(true);
    auto* cancel = new QPushButton(skin->string(119), dlg);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setGeometry(140, 75, 80, 28);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    // The changed flag, once set, stays set.
    auto changed = std::make_shared<bool>(false);
    // The comparison uses the index as passed in, before clamping. Opened with 15, the list shows
    // 10, and picking 10 counts as a change, while OK without picking leaves 15 alone. Opened with
    // 3, picking 5 and then 3 again still reports a change, with 3 as the choice. The flag is
    // shared because both lambdas outlive this function.
    QObject::connect(combo, &QComboBox::activated, dlg, [changed, index](int i) { *changed |= i != index; });
    oku::OpenDialog(*dlg, [dlg, combo, changed, done = std::move(done)](int result) {
        const int chosen = combo->currentIndex();
        // deleteLater waits for the event loop, so the dialog is not destroyed inside its own
        // result handler.
        dlg->deleteLater();
        // Result 1 is OK. Cancel reports false even after a new pick, though `chosen` then still
        // carries the picked index.
        done(result == 1 && *changed, chosen);
    });
}
