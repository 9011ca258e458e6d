// The user editor "Add & Modify User" (template 3024): ID, password and its confirmation (masked, with
// on-screen keyboard buttons), the level, the rights and the cameras hidden from the user when
// connected remotely. It shows the editor's model (UserEditModel) and forwards every change to it;
// OK ends it only when the model accepts the record. It never waits: Open returns at once.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "client/core/DvrUserPageCore.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace oku::skin {
class Skin;
}

class CUserEditDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3024;

    CUserEditDlg(const oku::skin::Skin* skin, std::unique_ptr<oku::client::setup::UserEditModel> model,
                 QWidget* parent);
    ~CUserEditDlg() override;

    // Shows the editor modal to its parent; `done` gets 1 (OK, the record accepted) or 2.
    void Open(std::function<void(int)> done);

    const oku::client::setup::UserEditModel& Model() const { return *m_pModel; }
    QWidget* Control(int id) const;

    void accept() override;
    void done(int result) override;

private:
    QLineEdit* AddTextEdit(int id, int keyId, const QString& name, int y, bool masked);
    QCheckBox* AddCheck(int id, const QString& text, const QRect& r, const QString& accessibleName = {});
    void OnTextEdited(int id, QLineEdit* edit);
    void OnKey(int id, QLineEdit* edit);
    void ShowChecks();

    const oku::skin::Skin* m_pSkin;
    std::unique_ptr<oku::client::setup::UserEditModel> m_pModel;
    QComboBox* m_pLevel = nullptr;
};
