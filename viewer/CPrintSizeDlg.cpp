/*
 * Lets the user pick one of two print sizes and keeps the choice in m_nSize, 1 for small and 2 for
 * large, for the caller to read in the callback given to Open. The constructor calls OnInitDialog
 * last, because that needs both radio buttons to exist.
 */
#include "viewer/CPrintSizeDlg.h"

#include <QPushButton>
#include <QRadioButton>

#include "common/DialogLook.h"
#include "skins/Skin.h"

CPrintSizeDlg::CPrintSizeDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("151"));
    setWindowTitle(skin->dialog(151).caption);
    setFixedSize(230, 112);
    m_pSmall = new QRadioButton(skin->string(1534), this);
    m_pSmall->setObjectName(QStringLiteral("1534"));
    m_pSmall->setGeometry(24, 14, 190, 22);
    m_pLarge = new QRadioButton(skin->string(1535), this);
    m_pLarge->setObjectName(QStringLiteral("1535"));
    m_pLarge->setGeometry(24, 40, 190, 22);
    auto* ok = new QPushButton(skin->string(1), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(30, 74, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(skin->string(2), this);
    cancel->setObjectName(QString::number(kIdCancel));
    cancel->setGeometry(120, 74, 80, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked comes from the user's clicks and not from setChecked, so OnInitDialog sets m_nSize
    // itself. Cancel leaves the last choice in place, so callers test the result first.
    connect(m_pSmall, &QRadioButton::clicked, this, [this] { m_nSize = 1; });
    connect(m_pLarge, &QRadioButton::clicked, this, [this] { m_nSize = 2; });
    OnInitDialog();
}

CPrintSizeDlg::~CPrintSizeDlg() = default;

void CPrintSizeDlg::OnInitDialog() {
    m_pSmall->setChecked(true);
    m_nSize = 1;
}

void CPrintSizeDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}
