#include "search/CSearchDlg.h"

#include <string.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cstring>

#include "common/core/DisplayMessages.h"
#include "common/core/SingleInstance.h"
#include "search/CLoadingDlg.h"
#include "search/core/SearchCommandLine.h"
#include "skins/Skin.h"

namespace {
// Positions in the skin's coordinate table.
constexpr int kWindowArea = 600;       // x, y, width, height of the window
constexpr int kBackgroundAreas = 604;  // four rectangles: left bar, top bar, right panel, bottom panel
constexpr int kLoadingSize = 1022;     // width, height
constexpr int kLoadingLayout = 1520;   // animation rectangle, then text rectangle
constexpr int kLoadingColour = 2408;
}  // namespace

CSearchDlg::CSearchDlg(const oku::skin::Skin* skin, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_pSkin(skin) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kSearchWindowTitle));
    setWindowIcon(m_pSkin->icon(128));
    m_Messages.setHandler([this](uint32_t msg, int64_t w, int64_t l) { return OnWindowMessage(msg, w, l); });
}

CSearchDlg::~CSearchDlg() {
    m_Messages.close();
    ::explicit_bzero(m_Password, sizeof m_Password);
}

void CSearchDlg::SetCommandLine(const oku::search::SearchCommandLine& line) {
    m_Mode = line.m_Mode;
    m_Port = line.m_Port;
    std::memcpy(m_Id, line.m_Id, sizeof m_Id);
    std::memcpy(m_Password, line.m_Password, sizeof m_Password);
    std::memcpy(m_Address, line.m_Address, sizeof m_Address);
}

int CSearchDlg::DoModal() {
    OnInitDialog();
    setResult(0);
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec();
    m_pLoop = nullptr;
    m_Messages.close();
    hide();
    return result();
}

void CSearchDlg::done(int result) {
    QDialog::done(result);
    if (m_pLoop) m_pLoop->quit();
}

void CSearchDlg::OnOK() {
    done(Accepted);
}

void CSearchDlg::reject() {
    // Esc does not end the program; its quit button and the window's close do.
}

void CSearchDlg::closeEvent(QCloseEvent* e) {
    e->accept();
    OnOK();
}

bool CSearchDlg::OnInitDialog() {
    if (m_bInitDone) return true;
    m_bInitDone = true;
    const std::vector<int32_t> layout = m_pSkin->coordinates();
    auto at = [&layout](int position) {
        return position < int(layout.size()) ? int(layout[size_t(position)]) : 0;
    };
    auto rectAt = [&at](int position) {
        return QRect(at(position), at(position + 1), at(position + 2), at(position + 3));
    };

    // Other programs find the window by its title; a title already taken only loses their messages.
    if (!m_Messages.open(windowTitle()))
        std::fprintf(stderr,
                     "OkuSearch: window title already in use; messages from other programs are lost\n");

    const QRect window = rectAt(kWindowArea);
    setFixedSize(window.size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    const int pictures[4] = {102, 103, 104, 105};
    for (int i = 0; i < 4; ++i) {
        m_Background[i] = m_pSkin->bitmap(pictures[i]);
        m_BackgroundRect[i] = rectAt(kBackgroundAreas + 4 * i);
    }

    m_pLoading = new CLoadingDlg(m_pSkin, this);
    m_pLoading->resize(at(kLoadingSize), at(kLoadingSize + 1));
    m_pLoading->Layout(at(kLoadingLayout), at(kLoadingLayout + 1), at(kLoadingLayout + 2),
                       at(kLoadingLayout + 3), at(kLoadingLayout + 4), at(kLoadingLayout + 5),
                       at(kLoadingLayout + 6), at(kLoadingLayout + 7), COLORREF(at(kLoadingColour)));
    show();
    return true;
}

int64_t CSearchDlg::OnWindowMessage(uint32_t msg, int64_t, int64_t) {
    if (msg == oku::WM_SHOW_RUNNING) ShowRunning();
    return 0;
}

void CSearchDlg::ShowRunning() {
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CSearchDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(8, 12, 18));  // the picture area until a display covers it
    for (int i = 0; i < 4; ++i)
        if (!m_Background[i].isNull()) p.drawPixmap(m_BackgroundRect[i].topLeft(), m_Background[i]);
}
