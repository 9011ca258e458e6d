// The set-up sheet's recorder "User" page (template 3467): the recorder's users with their level and
// rights, added, changed and deleted through the user editor (CUserEditDlg), on the page's copy of the
// 128 user records (DvrUserPageCore).
#pragma once

#include "client/CSetupPage.h"
#include "client/core/DvrUserPageCore.h"

class CUserEditDlg;

class CDvrUserPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3467;

    // `model`: the recorder's model code (one model hides only camera 1).
    CDvrUserPage(const oku::skin::Skin* skin, uint32_t model, QWidget* parent = nullptr);

    void OnInitDialog() override;

    QTableWidget* List() const { return m_pList; }
    // The editor while it is open.
    CUserEditDlg* Editor() const { return m_pEditor; }

    oku::client::setup::DvrUserPageCore m_Core;
    // The System page of the same sheet: its copy says which cameras are in use (null: this page's).
    const oku::client::setup::RecorderPage* m_pSystemPage = nullptr;

    void OnAdd();
    void OnModify();
    void OnDelete();

private:
    void OpenEditor(int record);
    void FillList();
    void EnableRowButtons(bool enable);
    int SelectedRecord() const;

    uint32_t m_nModel;
    QTableWidget* m_pList = nullptr;
    CUserEditDlg* m_pEditor = nullptr;
    int m_nSelected = -1;  // the list line last chosen
    std::vector<oku::client::setup::UserRow> m_Rows;
};
