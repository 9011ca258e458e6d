// The camera page's advanced sheet ("Advance"): the recorder's holiday list (CAV_Camera1Page) and each
// camera's pre/post-event frames (CAV_CameraPage), on copies the camera page hands in. Esc, Enter and
// the window's close do nothing: only OK and Cancel end it. It never waits: OpenAdvancedSheet returns
// at once and its callback gets the result.
#pragma once

#include <QDate>
#include <QDialog>
#include <array>
#include <functional>

#include "client/CSetupPage.h"
#include "client/core/CameraAdvanced.h"

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The holiday page (template 3156): a month calendar (click a day, shift-click the range's other
// end), "Add  ==>", "<== Del", "Delete All" and the list in the client's date order.
class CAV_Camera1Page : public CSetupPage {
    Q_OBJECT
public:
    enum ControlId : int {
        kIdcCalendar = 3683,
        kIdcAdd = 3684,
        kIdcDelete = 3685,
        kIdcDeleteAll = 3686,
        kIdcList = 3687,
        kIdcCount = 3689
    };
    CAV_Camera1Page(const oku::skin::Skin* skin, const oku::client::setup::AdvancedSheetData& data,
                    QWidget* parent);

    void OnInitDialog() override;
    QCalendarWidget* Calendar() const { return m_pCalendar; }
    QTableWidget* List() const { return m_pList; }
    // The selection as calendar days.
    oku::client::setup::CalendarDay SelectionStart() const { return m_Start; }
    oku::client::setup::CalendarDay SelectionEnd() const { return m_End; }

    oku::client::setup::HolidayList m_List;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSelect(QDate date);
    void OnAdd();
    void ShowList();
    void ShowSelection();

    int m_nDateOrder;
    oku::client::setup::CalendarDay m_Start, m_End;
    QDate m_Anchor, m_ShownFrom, m_ShownTo;
    bool m_bExtend = false;
    int m_nSelected = -1;
    QCalendarWidget* m_pCalendar = nullptr;
    QTableWidget* m_pList = nullptr;
    QLabel* m_pCount = nullptr;
};

// The pre/post-event frames page (template 3588): camera buttons, "Use", pre and post frames 1-60.
class CAV_CameraPage : public CSetupPage {
    Q_OBJECT
public:
    enum ControlId : int { kIdcCameraFirst = 3152, kIdcUse = 3169, kIdcPre = 3262, kIdcPost = 3128 };
    CAV_CameraPage(const oku::skin::Skin* skin, const oku::client::setup::AdvancedSheetData& data,
                   QWidget* parent);

    void OnInitDialog() override;

    oku::client::setup::PrePostFrames m_Frames;

private:
    void ShowCamera();
    void EnableFrames(bool on);
};

class CAdvancedSheet : public QDialog {
    Q_OBJECT
public:
    CAdvancedSheet(const oku::skin::Skin* skin, const oku::client::setup::AdvancedSheetData& data,
                   QWidget* parent);

    CAV_Camera1Page* HolidayPage() const { return m_pHoliday; }
    CAV_CameraPage* FramesPage() const { return m_pFrames; }
    QTabWidget* Tabs() const { return m_pTabs; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }
    // The copies with the pages' changes, as OK hands them back.
    oku::client::setup::AdvancedSheetData Result() const;

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    oku::client::setup::AdvancedSheetData m_Data;
    QTabWidget* m_pTabs;
    CAV_Camera1Page* m_pHoliday;
    CAV_CameraPage* m_pFrames;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    bool m_bClosing = false;
};

// Opens the sheet over `parent` on copies of what it edits; `done` gets ok (OK pressed) and the
// copies with the changes made (holidaysChanged / prePostChanged say which), after Cancel as given.
void OpenAdvancedSheet(
    QWidget* parent, const oku::skin::Skin* skin, oku::client::setup::AdvancedSheetData data,
    std::function<void(bool ok, const oku::client::setup::AdvancedSheetData& result)> done);
