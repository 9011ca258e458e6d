// The client's log-in dialog of the connect button: the ID and the password (hidden) for the recorder.
// OK takes at most 15 bytes of each (code page 949, cut on a character boundary).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace oku::skin {
class Skin;
}

class CConnectLoginDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2008;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr size_t kFieldSize = 16;  // 15 bytes and a terminator

    CConnectLoginDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CConnectLoginDlg() override;  // the password does not outlive the dialog

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);
    void accept() override;

    // After OK: the texts as code page 949 bytes, at most 15 each.
    const std::string& Id() const { return m_ID; }
    const std::string& Password() const { return m_Password; }

    QLineEdit* IdEdit() const { return m_pIdEdit; }
    QLineEdit* PasswordEdit() const { return m_pPasswordEdit; }

private:
    QLineEdit* m_pIdEdit;
    QLineEdit* m_pPasswordEdit;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    std::string m_ID;
    std::string m_Password;
};
