// The pan/tilt protocol setting dialog ("PTZ Setting", template 3021): the protocol, the serial line,
// the head's address and the spot monitor view of one camera, on a copy of its pan/tilt settings
// block. It never waits: OpenPtzSettingDlg returns at once and its callback gets the result.
#pragma once

#include <QDialog>
#include <functional>

#include "client/core/PtzSetting.h"

class QPushButton;
namespace oku::skin {
class Skin;
}

class CPtzSettingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 3021;

    CPtzSettingDlg(const oku::skin::Skin* skin, const oku::client::setup::PtzSettingData& data,
                   QWidget* parent);

    QWidget* Control(int id) const;
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

    oku::client::setup::PtzSettingCore m_Core;

private:
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};

// Opens the dialog over `parent` on a copy of the camera's block; `done` gets ok (OK pressed) and the
// block with the choices made (after Cancel, as given). `carried` comes back unchanged.
void OpenPtzSettingDlg(QWidget* parent, const oku::skin::Skin* skin, oku::client::setup::PtzSettingData data,
                       std::function<void(bool ok, const oku::client::setup::PtzSettingData& result)> done);
