// "Find a Place" of the site connect dialog: find a site by its server name or its address.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace oku::skin {
class Skin;
}

class CFindTypeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3259;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kMaxText = 64;  // characters

    CFindTypeDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CFindTypeDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);
    void OnInitDialog();
    void accept() override;

    // After OK: what to compare (oku::client::FindKind) and the text as code page 949 bytes.
    uint8_t m_SearchKind = 0;
    std::string m_Text;

    QLineEdit* Edit() const { return m_pEdit; }

private:
    QRadioButton* m_pServer;
    QRadioButton* m_pAddress;
    QLineEdit* m_pEdit;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
