/*
 * Builds a small frameless dialog by hand and keeps the chosen size as an index for the caller.
 * Each button carries its numeric id as object name, which is the key Button looks it up by. The
 * index changes at the click on a radio button, not at OK, so GetSize counts only when `done`
 * received kIdOk.
 */
#include "search/CSearchPrintSizeDlg.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "common/DialogLook.h"

CSearchPrintSizeDlg::CSearchPrintSizeDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Print size"));
    setFixedSize(196, 112);
    new oku::ClientAreaMover(this);

    // The frame spans the whole dialog, so it lets mouse events through; otherwise presses on the
    // bare area would end at the frame.
    auto* frame = new QFrame(this);
    frame->setGeometry(0, 0, width(), height());
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* caption = new QLabel(QStringLiteral("Print size"), this);
    caption->setGeometry(14, 8, 168, 18);
    auto* group = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
    } radios[] = {{IDC_SMALL, "Small"}, {IDC_LARGE, "Large"}};
    int x = 20;
    for (const auto& r : radios) {
        auto* b = new QRadioButton(QString::fromLatin1(r.text), this);
        b->setObjectName(QString::number(r.id));
        b->setAccessibleName(QString::fromLatin1(r.text));
        b->setGeometry(x, 34, 76, 22);
        group->addButton(b, r.id);
        x += 86;
    }
    // Checking from code emits no idClicked, so m_nSize keeps its initial 0, which agrees with
    // Small.
    Button(IDC_SMALL)->setChecked(true);
    // The ids are consecutive: 1079 gives 0 and 1080 gives 1.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_nSize = id - IDC_SMALL; });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(kIdOk));
    ok->setGeometry(14, 72, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(kIdCancel));
    cancel->setGeometry(102, 72, 80, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CSearchPrintSizeDlg::~CSearchPrintSizeDlg() = default;

void CSearchPrintSizeDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}

QRadioButton* CSearchPrintSizeDlg::Button(int id) const {
    return findChild<QRadioButton*>(QString::number(id));
}
