// The version dialog: the client's version and build (the version block of its skin), the system's
// version and the machine's address. Opened without stopping the caller; OK closes it.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace oku::skin {
class Skin;
}

class CVersionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2007;
    static constexpr int kIdOk = 1;
    enum ControlId : int { IDC_VERSION = 2055, IDC_BUILD = 2056, IDC_OSTYPE = 2058, IDC_IP = 2059 };

    CVersionDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    void Open(std::function<void(int)> done);
    QLabel* Field(int id) const;

private:
    QLabel* AddField(int id, const QString& label, int y, QWidget* group);
    QPushButton* m_pOk;
};
