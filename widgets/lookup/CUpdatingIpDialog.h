// The wait dialog of QGetIP ("Updating IP..."): a line of text and Cancel while the quick lookup runs.
// It ends by itself after 4 seconds (Cancel); the lookup ends it with OK on an answer and with Cancel on
// a refusal or a lost connection.
#pragma once

#include <QDialog>

#include "libs/lookup/GetIpModel.h"

class QLabel;
class QPushButton;

class CUpdatingIpDialog : public QDialog, public oku::lookup::GetIpOwner {
    Q_OBJECT
public:
    static constexpr int kTemplate = 1001;
    static constexpr int kIdCancel = 2;
    static constexpr int kWaitMs = 4000;

    explicit CUpdatingIpDialog(QWidget* parent = nullptr);
    ~CUpdatingIpDialog() override;

    // Runs the dialog: true when it ended with OK. Returns at once when the lookup ended it already.
    bool Run();

    // GetIpOwner
    void Post(std::function<void()> fn) override;
    void Refresh() override {}
    void ShowMessage(std::string_view text, std::string_view caption,
                     oku::lookup::MessageButtons buttons) override;
    void End(bool ok) override;

private:
    QLabel* m_pText;
    QPushButton* m_pCancel;
    int m_Ended = 0;  // 0 running, 1 OK, 2 Cancel
};
