/*
 * Shows a small wait box while a lookup runs and turns the outcome into a bool. The timer, the
 * Cancel button and the lookup all finish through End, which keeps the first outcome in m_Ended
 * and ignores later ones.
 */
#include "widgets/lookup/CUpdatingIpDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "widgets/lookup/CGetIpDialog.h"
#include "libs/lookup/LookupTexts.h"

namespace text = oku::lookup::text;

CUpdatingIpDialog::CUpdatingIpDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(text::kWaitCaption));
    setFixedSize(220, 92);
    m_pText = new QLabel(QString::fromLatin1(text::kWaitCaption), this);
    m_pText->setGeometry(10, 10, 200, 30);
    m_pText->setAlignment(Qt::AlignCenter);
    m_pText->setAccessibleName(QString::fromLatin1(text::kWaitCaption));
    m_pCancel = new QPushButton(QString::fromLatin1(text::kCancel), this);
    m_pCancel->setObjectName(QString::number(kIdCancel));
    m_pCancel->setGeometry(65, 52, 90, 28);
    m_pCancel->setAccessibleName(QString::fromLatin1(text::kCancel));
    connect(m_pCancel, &QPushButton::clicked, this, [this] { End(false); });
}

CUpdatingIpDialog::~CUpdatingIpDialog() = default;

bool CUpdatingIpDialog::Run() {
    // An outcome stored before exec() must be returned here: the done() that came with it cannot
    // stop a loop that starts later.
    if (m_Ended != 0) return m_Ended == 1;
    QTimer::singleShot(kWaitMs, this, [this] { End(false); });
    return exec() == QDialog::Accepted;
}

void CUpdatingIpDialog::Post(std::function<void()> fn) {
    // Queued even on the GUI thread, so fn runs from the event loop and not inside the caller. Qt
    // drops calls still pending when this dialog is destroyed.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CUpdatingIpDialog::ShowMessage(std::string_view message, std::string_view caption,
                                    oku::lookup::MessageButtons buttons) {
    // The box outlives this dialog, which ends right after it.
    oku::lookup::showLookupMessage(nullptr, message, caption, buttons);
}

void CUpdatingIpDialog::End(bool ok) {
    if (m_Ended != 0) return;
    m_Ended = ok ? 1 : 2;
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}
