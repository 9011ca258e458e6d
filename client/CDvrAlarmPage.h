// The set-up sheet's recorder "Alarm" page (template 3030): per camera the weekly alarm hours shown
// over the camera's record schedule, the alarm duration and sound; for the recorder the network
// notification of alarms and its targets, edited in the alarm notify dialog. The rules and the page's
// copy are DvrAlarmPageCore's; camera use and the schedule come from the pages that edit them.
#pragma once

#include <QPointer>

#include "client/CAlarmNotifyDlg.h"
#include "client/CSetupPage.h"
#include "client/core/AlarmPage.h"

class QButtonGroup;
class QSlider;
class QTableWidget;

class CDvrAlarmPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3030;

    explicit CDvrAlarmPage(const oku::skin::Skin* skin, QWidget* parent = nullptr);

    void OnInitDialog() override;
    // The page shown: camera radios by camera use, the grid by the schedule as it now stands.
    void OnSetActive();

    QTableWidget* Grid() const { return m_pGrid; }
    QTableWidget* TargetList() const { return m_pList; }
    QSlider* DurationSlider() const { return m_pSlider; }
    // The notify dialog while it is open.
    CAlarmNotifyDlg* NotifyDialog() const { return m_pNotify; }

    oku::client::setup::DvrAlarmPageCore m_Core;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void EnableCameraRadios();
    void OnCamera(int camera);
    void ShowGrid();
    void ShowCameraValues();
    void RefreshConnection();
    void FillList();
    void OnUse(bool use);
    void OnAdd();
    void OnMod();
    void OnDel();

    QButtonGroup* m_pCameras = nullptr;
    QTableWidget* m_pGrid = nullptr;
    QTableWidget* m_pList = nullptr;
    QSlider* m_pSlider = nullptr;
    QPointer<CAlarmNotifyDlg> m_pNotify;
    bool m_bInitialised = false;
    bool m_bShowing = false;
};
