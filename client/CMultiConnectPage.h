// The set-up sheet's "Multi Connect" page (template 2003): the 16 recorders of a multi-connection,
// edited on a copy of the MultiConnect block that the driver stores after OK unless an entry is still
// being edited. Its rules live in MultiConnectPageModel; this class shows them.
#pragma once

#include "client/CSetupPage.h"
#include "common/core/ClientRegistryBlocks.h"

class QTableWidget;

class CMultiConnectPage : public CSetupPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 2003;
    enum : int {
        kIdcGrid = 2034,
        kIdcServer = 1026,
        kIdcId = 1053,
        kIdcPassword = 1054,
        kIdcAddress = 1025,
        kIdcPort = 1021,
        kIdcLan = 1018,
        kIdcDynamic = 1019,
        kIdcCameraFirst = 2050,  // 2050-2065
        kIdcAdd = 1022,
        kIdcEdit = 1023,
        kIdcDelete = 1024,
        kIdcClear = 1027,
        kIdcBack = 3088,
    };

    explicit CMultiConnectPage(const oku::skin::Skin* skin, QWidget* parent = nullptr);
    ~CMultiConnectPage() override;

    void OnInitDialog() override;

    // The page's copy of the MultiConnect block: filled by the driver, read by it after OK.
    oku::MultiConnectBlock m_Entries{};
    bool Editing() const { return m_Model.Editing(); }
    const oku::client::setup::MultiConnectPageModel& Model() const { return m_Model; }
    QTableWidget* Grid() const { return m_pGrid; }

private:
    void ReadEntry();
    void ShowEntry();
    void ShowGrid();
    void Act(oku::client::setup::Notice (oku::client::setup::MultiConnectPageModel::*action)(int));

    oku::client::setup::MultiConnectPageModel m_Model;
    QTableWidget* m_pGrid;
};
