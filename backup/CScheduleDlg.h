// The schedule set-up dialog (BackupSkin dialog 103): whether scheduled backup is on, the backup
// drive and its count of present files, the mode (once at a time, every 60, 30 or 10 minutes, real
// time, drive full), the weekday/hour grid of every camera with the recorder's recording schedule
// behind it, and two flags. In remote control the recorder's settings fill it (request 2039, reply
// 2040) and a drive change asks for that drive's count (2043, 2044); on OK the owner sends the edited
// record back.
//
// GUI thread only: the owner hands replies over with queued calls.
#pragma once

#include <QDialog>
#include <functional>

#include "backup/core/ScheduleDialogModel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimeEdit;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

class CScheduleDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 103;
    enum : int {
        kIdOk = 1,
        kIdCancel = 2,
        kIdFirstCamera = 1022,  // "1" to "16": 1022-1037
        kIdOnce = 1042,
        kIdMulti = 1043,
        kIdRealTime = 1044,
        kIdDriveFull = 1045,
        kIdTime = 1046,
        kIdInterval = 1047,
        kIdDrive = 1048,
        kIdFileCount = 1049,
        kIdMake = 1050,
        kIdOverwrite = 1051,
        kIdRunAtStart = 1052,
        kIdOn = 1053,
        kIdOff = 1054,
        kIdSameForAll = 1055,
        kIdGrid = 1056,
        kIdUse = 1069,
    };

    struct Owner {
        std::function<void()> requestSettings;            // 2039
        std::function<void(uint8_t drive)> requestCount;  // 2043
        std::function<void(int stringId)> statusMessage;  // CBackupDlg::StatusMessageBox
    };

    // `skin` must outlive the dialog. `fontHeights`: layout integers 129 (grid) and 131 (weekdays).
    CScheduleDlg(const oku::skin::Skin* skin, QWidget* parent, int gridFont, int weekdayFont);
    ~CScheduleDlg() override;

    // The owner and the offset of the dialog from the owner's window (the rectangle's x and y).
    void SetOwner(Owner owner, const QRect& layout);
    void SetRecord(const oku::backup::BackupSetRecord& record) { m_Model.SetRecord(record); }
    // Shows the dialog modal to its parent without stopping the caller and asks for the settings;
    // `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    // Reply 2040 and 2044.
    void ShowSettings(const std::array<oku::backup::ScheduleDialogModel::Week, 16>& recordingWeeks,
                      const std::array<uint8_t, 26>& drives, const oku::backup::BackupSetRecord& record,
                      uint32_t fileCount);
    void ShowFileCount(uint32_t count);
    // The owner's status changed: OK is disabled while the recorder is busy with its store.
    void EnableOk(int status);
    // The edited record, after OK.
    const oku::backup::BackupSetRecord& Record() const { return m_Model.Record(); }
    const oku::backup::ScheduleDialogModel& Model() const { return m_Model; }

    QWidget* Control(int id) const;
    QTableWidget* Grid() const { return m_pGrid; }
    // The controls as they stand.
    oku::backup::ScheduleControls Controls() const;

    // Commands, as the controls give them.
    void OnMode(int mode);
    void OnUse();
    void OnCamera(int camera);
    void OnOnOff(bool on);
    void OnSameForAll();
    void OnDriveChanged();
    void OnOK();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void ApplyEnables();
    void ShowCamera();
    QWidget* Add(QWidget* w, int id, const QString& name);

    const oku::skin::Skin* m_pSkin;
    Owner m_Owner;
    QPoint m_Offset;
    oku::backup::ScheduleDialogModel m_Model;
    bool m_bFilling = false;
    int m_nMode = 0;
    int m_nGridFont, m_nWeekdayFont;

    QCheckBox* m_pUse;
    QCheckBox* m_pOverwrite;
    QCheckBox* m_pSameForAll;
    QCheckBox* m_pRunAtStart;
    QComboBox* m_pDrive;
    QLabel* m_pFileCount;
    QPushButton* m_pMake;
    QRadioButton* m_pModes[4];
    QTimeEdit* m_pTime;
    QComboBox* m_pInterval;
    QButtonGroup* m_pCameraGroup;
    QPushButton* m_pCameras[16];
    QPushButton* m_pOn;
    QPushButton* m_pOff;
    QTableWidget* m_pGrid;
    oku::SkinButton* m_pOk;
    oku::SkinButton* m_pCancel;
};
