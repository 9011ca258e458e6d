/*
 * Moves the search window's settings from public members into controls and back. The caller sets
 * the members before Open; the first show copies them into the controls, and a zero-delay timer
 * then fills the drive list. OK runs accept, which writes the members and may refuse to close,
 * while Cancel leaves them as they are. The button groups use the member values as button ids, so
 * no translation is needed in either direction.
 */
#include "search/CSetupDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "common/DialogLook.h"
#include "platform/Paths.h"
#include "search/core/SearchWindowModel.h"
#include "skins/Skin.h"

CSetupDlg::CSetupDlg(const oku::skin::Skin* skin, bool remote, QWidget* parent)
    : QDialog(parent), m_pSkin(skin), m_bRemote(remote) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(300, 236);

    auto* play = new QGroupBox(QStringLiteral("Play"), this);
    play->setGeometry(12, 8, 134, 104);
    m_pPlay = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
        const char* name;
    } radios[] = {{IDC_IMAGE, "Image", "Image"},
                  {IDC_SOUND, "Sound", "Sound"},
                  {IDC_IMAGE_SOUND, "Image && Sound", "Image and sound"}};
    int y = 24;
    for (const auto& r : radios) {
        // "&&" shows one "&", as in the template.
        auto* b = new QRadioButton(QString::fromLatin1(r.text), play);
        b->setObjectName(QString::number(r.id));
        b->setAccessibleName(QString::fromLatin1(r.name));
        b->setGeometry(12, y, 116, 22);
        // The group id is the play mode itself: 1105 gives 0, 1106 gives 1 and 1107 gives 2. Fill
        // and accept depend on the three control ids staying consecutive.
        m_pPlay->addButton(b, r.id - IDC_IMAGE);
        y += 24;
    }

    auto* texts = new QGroupBox(QStringLiteral("Display"), this);
    texts->setGeometry(154, 8, 134, 104);
    m_pImageSize = new QCheckBox(QStringLiteral("Image Size"), texts);
    m_pImageSize->setObjectName(QString::number(IDC_IMAGE_SIZE));
    m_pImageSize->setGeometry(12, 24, 116, 22);
    m_pTimeCamera = new QCheckBox(QStringLiteral("Time && Camera"), texts);
    m_pTimeCamera->setObjectName(QString::number(IDC_TIME_CAMERA));
    m_pTimeCamera->setAccessibleName(QStringLiteral("Time and camera"));
    m_pTimeCamera->setGeometry(12, 48, 116, 22);

    auto* source = new QGroupBox(QStringLiteral("Data"), this);
    source->setGeometry(12, 118, 276, 72);
    m_pSource = new QButtonGroup(this);
    auto* normal = new QRadioButton(QStringLiteral("Normal"), source);
    normal->setObjectName(QString::number(IDC_NORMAL));
    normal->setGeometry(12, 22, 90, 22);
    auto* backup = new QRadioButton(QStringLiteral("Backup"), source);
    backup->setObjectName(QString::number(IDC_BACKUP));
    backup->setGeometry(12, 44, 90, 22);
    // These ids are the values of m_nDataSource, 0 for the local store and 1 for a backup store.
    m_pSource->addButton(normal, 0);
    m_pSource->addButton(backup, 1);
    auto* driveLabel = new QLabel(QStringLiteral("Drive :"), source);
    driveLabel->setGeometry(120, 44, 50, 22);
    m_pDrive = new QComboBox(source);
    m_pDrive->setObjectName(QString::number(IDC_DRIVE));
    m_pDrive->setAccessibleName(QStringLiteral("Backup drive"));
    m_pDrive->setGeometry(172, 44, 92, 22);
    driveLabel->setBuddy(m_pDrive);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(66, 200, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(kIdCancel));
    cancel->setGeometry(154, 200, 80, 26);
    // OK goes to this class's accept, which keeps the dialog open when a backup store is chosen
    // without a drive.
    connect(ok, &QPushButton::clicked, this, &CSetupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CSetupDlg::~CSetupDlg() = default;

void CSetupDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

QRadioButton* CSetupDlg::Button(int id) const {
    return findChild<QRadioButton*>(QString::number(id));
}

QCheckBox* CSetupDlg::Check(int id) const {
    return findChild<QCheckBox*>(QString::number(id));
}

// Fills the controls on the first show only. A later show of the same object keeps what the
// operator has set instead of copying the members again.
void CSetupDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_bFilled) return;
    m_bFilled = true;
    Fill();
    // The drive list is filled once the dialog shows, as the posted WM_USER+50 did.
    QTimer::singleShot(0, this, [this] { FillDrives(); });
}

// An unset play mode or source of -1 matches no button, so the group stays unchecked and accept
// reads -1 back from checkedId. The check boxes have no such state: -1 shows as unchecked and
// comes back as 0.
void CSetupDlg::Fill() {
    if (QAbstractButton* b = m_pPlay->button(m_nPlayMode)) b->setChecked(true);
    m_pImageSize->setChecked(m_nImageSize == 1);
    m_pTimeCamera->setChecked(m_nTimeCamera == 1);
    // A remote search shows the local store as its source.
    if (QAbstractButton* b = m_pSource->button(m_bRemote ? 0 : m_nDataSource)) b->setChecked(true);
}

// In a remote search this only disables the choices that are not offered and leaves the drive list
// empty. Otherwise it rebuilds the list from the drives whose backup folder holds an index file.
void CSetupDlg::FillDrives() {
    if (m_bRemote) {
        for (int id : {IDC_SOUND, IDC_IMAGE_SOUND, IDC_BACKUP})
            if (QWidget* w = Button(id)) w->setEnabled(false);
        m_pDrive->setEnabled(false);
        return;
    }
    m_pDrive->clear();
    const oku::VolumeTable volumes = oku::VolumeTable::load();
    int chosen = 0;
    // Each item carries its drive index as data, counted from A: as 0, so D: is stored as 3. List
    // positions differ from drive indexes because drives without a store are skipped.
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        const auto dir = volumes.drivePath(letter);
        if (!dir || !oku::findExisting(*dir / oku::search::kBackupFolder / "oku.inx")) continue;
        // Taken before addItem, the count is the position the new item will get. With D: and F:
        // listed and a backup drive of 5, the count is 1 when F: is reached, so F: is selected. If
        // the current drive is not found, the first item stays chosen.
        if (letter - 'A' == m_nBackupDrive) chosen = m_pDrive->count();
        m_pDrive->addItem(QStringLiteral("%1:\\").arg(QChar(letter)), letter - 'A');
    }
    if (m_pDrive->count() > 0) m_pDrive->setCurrentIndex(chosen);
}

// Copies the controls into the members, then closes with OK. In a remote search the source comes
// back as 0, because Fill checked Normal and Backup is disabled. m_nBackupDrive is written only
// for a backup source and otherwise keeps its value.
void CSetupDlg::accept() {
    m_nPlayMode = m_pPlay->checkedId();
    m_nImageSize = m_pImageSize->isChecked() ? 1 : 0;
    m_nTimeCamera = m_pTimeCamera->isChecked() ? 1 : 0;
    m_nDataSource = m_pSource->checkedId();
    if (m_nDataSource == 1) {
        // The index is -1 while the list is empty, either because no drive holds a store or
        // because FillDrives has not run yet. The notice leaves the dialog open, with the other
        // members already written, so the caller must wait for kIdOk before reading them.
        if (m_pDrive->currentIndex() < 0) {
            oku::ShowNotice(this,
                            m_pSkin ? m_pSkin->string(kSelectDrive) : QStringLiteral("Select drive..."));
            return;
        }
        m_nBackupDrive = m_pDrive->currentData().toInt();
    }
    QDialog::accept();
}
