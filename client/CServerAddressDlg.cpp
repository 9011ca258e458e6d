/*
 * Lays out one address field and a Connect button, and on Connect passes the field's text, made
 * into four plain numbers, to KvROpen with this window's id. The validator limits what can be
 * typed, while Address fills in whatever was left out.
 */
#include "client/CServerAddressDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "outside/KvRemote/KvRemote.h"
#include "skins/Skin.h"

CServerAddressDlg::CServerAddressDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(skin->dialog(kTemplate).caption);
    setFixedSize(250, 80);

    auto* label = new QLabel(QStringLiteral("IP"), this);
    label->setGeometry(14, 16, 30, 22);
    m_pAddress = new QLineEdit(this);
    m_pAddress->setObjectName(QString::number(IDC_ADDRESS));
    m_pAddress->setAccessibleName(QStringLiteral("IP"));
    m_pAddress->setGeometry(48, 16, 188, 22);
    // Up to four numbers of 0-255, dotted.
    const QString part = QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)?");
    // Both %1 marks take the same optional number, so half-typed text such as "192..1" is accepted
    // and stays editable.
    m_pAddress->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1(\\.%1){0,3}$").arg(part)), m_pAddress));
    label->setBuddy(m_pAddress);

    m_pConnect = new QPushButton(QStringLiteral("Connect"), this);
    m_pConnect->setObjectName(QString::number(IDC_CONNECT));
    m_pConnect->setGeometry(84, 46, 82, 26);
    m_pConnect->setDefault(true);
    connect(m_pConnect, &QPushButton::clicked, this, &CServerAddressDlg::OnConnect);
}

std::string CServerAddressDlg::Address() const {
    const QStringList parts = m_pAddress->text().split(QLatin1Char('.'));
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (i) out += '.';
        out += std::to_string(i < parts.size() ? parts[i].toInt() : 0);
    }
    return out;
}

void CServerAddressDlg::OnConnect() {
    KvROpen(static_cast<uint32_t>(winId()), Address().c_str());
    // Hidden rather than closed, because closing would delete the object and the address typed in
    // it.
    hide();
}

void CServerAddressDlg::keyPressEvent(QKeyEvent* e) {
    // Return connects, Escape closes, as the default button and the close box do.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}
