// The print command's size question: a small or a large picture on the page. A window without a title
// bar that is moved by pressing anywhere on it.
#pragma once

#include <QDialog>
#include <functional>

class QRadioButton;

class CSearchPrintSizeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 178;
    static constexpr int IDC_SMALL = 1079;
    static constexpr int IDC_LARGE = 1080;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    explicit CSearchPrintSizeDlg(QWidget* parent = nullptr);
    ~CSearchPrintSizeDlg() override;

    // Shows the dialog modal to its parent without stopping the caller; `done` gets kIdOk or kIdCancel.
    void Open(std::function<void(int)> done);
    // 0 small, 1 large.
    int GetSize() const { return m_nSize; }
    QRadioButton* Button(int id) const;

private:
    int m_nSize = 0;
};
