// The viewer's small about box (template 101): the program's icon, name and version.
#pragma once

#include <QDialog>
#include <functional>

namespace oku::skin {
class Skin;
}

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    void Open(std::function<void(int)> done);
};
