// The server-address window: asks for a recorder's IPv4 address and hands it to the remote library.
// Modeless; Connect hides it (it stays for the next time), its close box ends it (the object deletes
// itself).
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace oku::skin {
class Skin;
}

class CServerAddressDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3591;
    enum ControlId : int { IDC_ADDRESS = 1000, IDC_CONNECT = 2031 };

    CServerAddressDlg(const oku::skin::Skin* skin, QWidget* parent);
    // The address as the control gives it: four dotted numbers, empty fields read as 0.
    std::string Address() const;
    QLineEdit* AddressEdit() const { return m_pAddress; }
    void OnConnect();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLineEdit* m_pAddress;
    QPushButton* m_pConnect;
};
