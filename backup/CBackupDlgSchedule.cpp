// The window's side of the schedule engine and the schedule set-up dialog.
#include <QApplication>
#include <QMessageBox>
#include <condition_variable>
#include <mutex>

#include "backup/BackupLook.h"
#include "backup/CBackupDlg.h"
#include "backup/CScheduleDlg.h"
#include "backup/core/BackupMessages.h"
#include "platform/Endpoint.h"
#include "platform/qt/MessageWindow.h"
#include "skins/Skin.h"

using namespace oku::backup;

// The engine's calls, made on its thread, become queued calls into the window. A drive-full question
// waits on the engine's thread for the box's answer; a closing window answers No.
class CBackupDlg::ScheduleEvents : public ScheduleHost {
public:
    // The window must outlive this object, because the reference kept here is used by every queued
    // call.
    explicit ScheduleEvents(CBackupDlg& dlg) : m_Dlg(dlg) {}

    void SetStatus(int status) override {
        Later([status](CBackupDlg& d) { d.SetStatus(status); });
    }
    void PostError(int kind, int64_t detail) override {
        Later([kind, detail](CBackupDlg& d) { d.OnError(kind, detail); });
    }
    void PostPrompt(int code) override {
        Later([code](CBackupDlg& d) {
            // With no controlling program, a prompt code goes nowhere; the window itself doesn't
            // show it.
            if (const uint32_t controller = d.m_Model.Controller())
                oku::Endpoint::post(controller, WM_BACKUP_STATUS, kPromptReportCode, code,
                                    d.m_Messages.handle());
        });
    }
    // The answer object is shared by this call, m_Pending and the box's callback, so it stays
    // alive whichever of them lets go last. The engine's thread blocks here even for a plain
    // notice with a single OK button.
    bool DriveFullMessage(int stringId, bool question) override {
        auto answer = std::make_shared<Answer>();
        {
            // The closing flag is tested and the answer registered under one lock. Close therefore
            // either is noticed here or finds this answer in m_Pending; without that, a question
            // raised during closing could wait for ever.
            std::lock_guard<std::mutex> g(m_Lock);
            if (m_bClosing) return false;
            m_Pending = answer;
        }
        Later([answer, stringId, question](CBackupDlg& d) {
            // String 59 as a question offers Yes and No, any other question OK and Cancel. With
            // question false even 59 gets only OK.
            const int buttons = question ? (stringId == 59 ? QMessageBox::Yes | QMessageBox::No
                                                           : QMessageBox::Ok | QMessageBox::Cancel)
                                         : int(QMessageBox::Ok);
            oku::qt::showMessageBoxText(
                &d, d.m_pSkin->string(stringId), buttons, QString::fromLatin1(kDriveFullBoxTitle),
                QMessageBox::Warning, [answer](int button) {
                    // Yes and OK both count as agreement; any other button gives false.
                    answer->Give(button == QMessageBox::Yes || button == QMessageBox::Ok);
                });
        });
        return answer->Wait();
    }
    void Beeping(bool on) override {
        Later([on](CBackupDlg& d) {
            // The timer is set and killed inside the queued call, so the engine's thread never
            // touches it.
            if (on)
                d.m_Messages.setTimer(kScheduleBeepTimer, kScheduleBeepPeriodMs);
            else
                d.m_Messages.killTimer(kScheduleBeepTimer);
        });
    }
    void QueryClientProgram() override {
        Later([](CBackupDlg& d) { d.QueryClientProgram({}); });
    }
    void CloseStatusBox() override {
        Later([](CBackupDlg& d) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == QString::fromLatin1(kStatusBoxTitle)) w->close();
        });
    }
    // The window closes: a waiting question gets No, later ones are not asked.
    void Close() {
        // The answer is taken out under the lock but given after it is released, so the two locks
        // are never held together.
        std::shared_ptr<Answer> pending;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            m_bClosing = true;
            pending = std::move(m_Pending);
        }
        if (pending) pending->Give(false);
    }

private:
    // A one-time answer passed between two threads.
    struct Answer {
        std::mutex lock;
        std::condition_variable given;
        std::optional<bool> value;
        void Give(bool v) {
            {
                std::lock_guard<std::mutex> g(lock);
                // The first answer stands: a click that arrives after Close has given No changes
                // nothing.
                if (!value) value = v;
            }
            given.notify_all();
        }
        bool Wait() {
            std::unique_lock<std::mutex> g(lock);
            // The predicate covers an answer given before the wait began as well as spurious
            // wake-ups.
            given.wait(g, [&] { return value.has_value(); });
            return *value;
        }
    };
    template <class F>
    void Later(F f) {
        // The window's own closing flag is read when the call runs, not when it is queued. A
        // question dropped this way never shows its box, so its waiting thread depends on Close
        // for an answer.
        m_Dlg.Post([dlg = &m_Dlg, f = std::move(f)] {
            if (!dlg->m_bClosing) f(*dlg);
        });
    }

    CBackupDlg& m_Dlg;
    std::mutex m_Lock;
    bool m_bClosing = false;
    std::shared_ptr<Answer> m_Pending;
};

void CBackupDlg::StartSchedule() {
    // A second start keeps the running engine, so options set after the first one have no effect
    // on it.
    if (m_pSchedule) return;
    m_pScheduleEvents = std::make_shared<ScheduleEvents>(*this);
    m_pSchedule = m_ScheduleOptions ? std::make_unique<CScheduleBackup>(*m_pScheduleEvents, *m_ScheduleOptions)
                                    : std::make_unique<CScheduleBackup>(*m_pScheduleEvents);
    // Idle until the first WM_SCHEDULE_RELOAD.
    m_pSchedule->Launch();
}

void CBackupDlg::SetScheduleOptions(CScheduleBackup::Options options) {
    m_ScheduleOptions = std::move(options);
}

void CBackupDlg::StopSchedule() {
    // Close comes before Shutdown so that an engine thread held in DriveFullMessage is released
    // first; otherwise it would still be waiting for a box while the engine is being shut down.
    if (m_pScheduleEvents) m_pScheduleEvents->Close();
    if (m_pSchedule) m_pSchedule->Shutdown();
    CloseScheduleDialog();
}

void CBackupDlg::OnSetup() {
    // One dialog at a time, and only while a recorder is under Remote Control.
    if (m_Model.RemoteMode() != kModeRemoteControl || !m_pSession || m_pScheduleDlg) return;
    const std::vector<int32_t> table = m_pSkin->coordinates();
    // A position beyond the end of the skin's table reads as 0 instead of running past it.
    auto at = [&table](int position) {
        return position < int(table.size()) ? int(table[size_t(position)]) : 0;
    };
    m_pScheduleDlg = new CScheduleDlg(m_pSkin, this, at(129), at(131));
    // The session is tested at each request rather than once, since these callbacks run later,
    // while the dialog is open.
    m_pScheduleDlg->SetOwner({[this] {
                                  if (m_pSession) m_pSession->RequestSchedule();
                              },
                              [this](uint8_t drive) {
                                  if (m_pSession) m_pSession->RequestFileCount(drive);
                              },
                              [this](int stringId) { StatusMessageBox(stringId); }},
                             QRect(at(124), at(125), at(126), at(127)));
    // The local engine's record fills the dialog first; the recorder's reply replaces it through
    // OnScheduleSettings.
    if (m_pSchedule) {
        m_pScheduleDlg->SetRecord(m_pSchedule->Record());
        if (m_pSchedule->Armed()) m_pScheduleDlg->EnableOk(m_Model.Status());
    }
    CScheduleDlg* dlg = m_pScheduleDlg;
    dlg->Open([this, dlg](int result) {
        if (result == CScheduleDlg::kIdOk) {
            // An accepted record goes to both sides: the local engine keeps it and the recorder is
            // sent the same bytes.
            const BackupSetRecord record = dlg->Record();
            if (m_pSchedule) m_pSchedule->SetRecord(record);
            if (m_pSession) m_pSession->SendSchedule(record.bytes);
        }
        // The pointer is cleared only if it still names this dialog. Deletion is deferred because
        // this handler is called from the dialog itself.
        if (m_pScheduleDlg == dlg) m_pScheduleDlg = nullptr;
        dlg->deleteLater();
    });
}

void CBackupDlg::OnScheduleSettings(const ScheduleSettings& settings) {
    // A reply can arrive after the dialog has gone; it is then dropped.
    if (!m_pScheduleDlg) return;
    BackupSetRecord record;
    record.bytes = settings.record;
    m_pScheduleDlg->ShowSettings(settings.cameraWeeks, settings.drives, record, settings.fileCount);
}

void CBackupDlg::OnScheduleFileCount(uint32_t count) {
    if (m_pScheduleDlg) m_pScheduleDlg->ShowFileCount(count);
}

void CBackupDlg::CloseScheduleDialog() {
    // m_pScheduleDlg is left set here; the result handler in OnSetup clears it.
    if (m_pScheduleDlg && m_pScheduleDlg->isVisible()) m_pScheduleDlg->reject();
}
