// The recorder log-in dialog of the search and backup programs: user ID and password (hidden), each
// with a KEY button that types it on the on-screen keyboard. A window without a title bar, moved by
// dragging its client area. OK refuses a text longer than 15 bytes.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QLabel;
class QPushButton;

namespace oku {
class SkinButton;
}
namespace oku::skin {
class Skin;
}

// The dialog's resource numbers in one program's skin.
struct LoginDialogIds {
    int dialog;
    int idEdit, passwordEdit;
    int idKey, passwordKey;
    int keyNormal, keyPressed;  // bitmaps
};
inline constexpr LoginDialogIds kSearchLoginIds{185, 1098, 1099, 1100, 1101, 239, 240};
inline constexpr LoginDialogIds kBackupLoginIds{140, 1062, 1063, 1064, 1065, 143, 144};

class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr size_t kMaxText = 15;  // bytes of code page 949
    static constexpr size_t kKeyboardBuffer = 20;

    // `skin` gives the pictures and must outlive the dialog.
    CLoginDlg(const oku::skin::Skin* skin, const LoginDialogIds& ids, QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);

    // After OK: the texts as code page 949 bytes, at most 15 each.
    const std::string& Id() const { return m_Id; }
    const std::string& Password() const { return m_Password; }

    QLineEdit* IdEdit() const { return m_pIdEdit; }
    QLineEdit* PasswordEdit() const { return m_pPasswordEdit; }
    oku::SkinButton* IdKey() const { return m_pIdKey; }
    oku::SkinButton* PasswordKey() const { return m_pPasswordKey; }

    void accept() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The on-screen keyboard types a text of up to 19 bytes; after its Enter the text replaces the edit's.
    void OnKey(QLineEdit* edit, unsigned char mode);

    LoginDialogIds m_Ids;
    QLineEdit* m_pIdEdit;
    QLineEdit* m_pPasswordEdit;
    oku::SkinButton* m_pIdKey;
    oku::SkinButton* m_pPasswordKey;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    std::string m_Id;
    std::string m_Password;
};
