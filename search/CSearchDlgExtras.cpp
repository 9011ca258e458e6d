// CSearchDlg's picture commands and popup windows: print, save (BMP, JPG, AVI clip), colour adjustment,
// the bookmark window and the go-to window.
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "common/core/CRegSettings.h"
#include "libs/store/FrameData.h"
#include "platform/Cp949.h"
#include "platform/Log.h"
#include "search/CAdvSearchDlg.h"
#include "search/CColorDlg.h"
#include "search/CGotoDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSaveDlg.h"
#include "search/CSearchDlg.h"
#include "search/CSearchPrintSizeDlg.h"
#include "search/SaveFileChooser.h"
#include "search/core/ExportCommands.h"
#include "skins/Skin.h"

using namespace oku::search;

namespace {

// Layout positions of the popup windows (x, y, width, height; x and y from the window's corner).
constexpr int kPopupRects = 1000;
// Positions in the table of popup rectangles, four values to a popup: PopupPlace reads from 1000 +
// 4 * popup, so the go-to window (3) starts at 1012 and the advanced search (4) at 1016.
constexpr int kBookmarkPopup = 0;
constexpr int kGotoPopup = 3;
constexpr int kAdvancedPopup = 4;
constexpr int kRightPanel = 612;     // x, y, width, height of the right panel
constexpr int kPictureArea = 644;    // and of the picture
constexpr int kSecondsRefused = 31;  // "Advanced search cannot run in Sec-Search Mode."
constexpr int kSaveDialogColour = 2408;
constexpr char kCaption[] = "OkuSearch";

// Text held as code page 949 bytes has to pass through here before Qt draws it; fromStdString
// alone would read the bytes as UTF-8 and garble Korean titles.
QString Text(const std::string& cp949) {
    return QString::fromStdString(oku::cp949ToUtf8(cp949));
}

// Bottom-up B, G, R rows as a top-down image.
QImage BottomUpImage(const uint8_t* bgr, int width, int height) {
    // The rows are copied one at a time because QImage pads each scan line to a multiple of four
    // bytes while the source is packed: a picture 3 pixels wide has 9 bytes a row in the source
    // and 12 in the image.
    QImage image(width, height, QImage::Format_BGR888);
    // Row 0 of the image comes from source row height - 1, the last one in memory, which turns the
    // picture the right way up.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bgr + size_t(height - 1 - y) * width * 3, size_t(width) * 3);
    return image;
}

}  // namespace

// Needs m_pExport to exist already, since it is used here without a test.
void CSearchDlg::InitExtras() {
    m_pExport->SetOwner(this);
    m_pExport->SetPreviewWindow(m_pOverlay);
    // Prints are scaled from the screen's pixels per inch as they were at start.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // Kept with their fractions; PrintPicture rounds them to whole numbers when it lays out
        // the page.
        m_ScreenDpiX = screen->logicalDotsPerInchX();
        m_ScreenDpiY = screen->logicalDotsPerInchY();
    }
}

// Takes down the popups and dialogs that may still be open. Each pointer is tested first, as the
// windows are created only when they are asked for.
void CSearchDlg::CloseExtras() {
    if (m_pGotoDlg) delete m_pGotoDlg.data();
    if (m_pAdvancedDlg) {
        m_pAdvancedDlg->Forget();
        delete m_pAdvancedDlg.data();
    }
    // The bookmark list is written under its data source and backup drive only when the pictures
    // come from a local store. With a recorder connected, nothing is written here.
    if (m_pIndexDlg && !m_nRemote) m_pIndexDlg->WriteBookmarks(m_nDataSource, uint8_t(m_nBackupDrive));
    if (m_pColorDlg) m_pColorDlg->reject();
    if (m_pPrintDlg) m_pPrintDlg->reject();
}

// True for playback in either direction. A paused picture does not count, so OnAdvanced tests for
// kPaused separately.
bool CSearchDlg::Playing() const {
    return m_nPlayMode == kPlay || m_nPlayMode == kBackPlay;
}

// Gives the popup's top left corner in screen coordinates, as move() expects for a top-level
// window, while the layout rectangles are relative to this window.
QPoint CSearchDlg::PopupPlace(int popup) const {
    QRect r = RectAt(kPopupRects + 4 * popup);
    // The bookmark and go-to windows would hide the transport buttons and the calendar they are used
    // with: they sit in the picture's upper right corner instead, where a window manager's title bar
    // still leaves them inside the picture.
    if (popup != kAdvancedPopup && r.intersects(RectAt(kRightPanel))) {
        const QRect picture = RectAt(kPictureArea);
        // moveTopRight keeps the popup's size, so its layout width decides where the left edge
        // lands. With the picture's right edge at x = 600 and a popup 200 wide, the popup covers x
        // = 395 to 594.
        r.moveTopRight(picture.topRight() + QPoint(-6, 6));
    }
    return mapToGlobal(r.topLeft());
}

// Created on first use and then kept, so the settings chosen in the print dialog are still in the
// object when PrintPicture fetches it, and again at the next print.
QPrinter* CSearchDlg::Printer() {
    if (!m_pPrinter) m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_pPrinter.get();
}

// ---------------------------------------------------------------------------------------------------
// Texts of saved pictures and prints

bool CSearchDlg::IsNewFileVersion() const {
    // Above version 2 the camera title and the location are taken from the frame itself; up to 2,
    // PrintTextsOf takes them from the settings. A recorder's version is kept apart from that of
    // the local frame on show.
    return (m_nRemote ? m_nRemoteFileVersion : m_Shown.fileVersion) > 2;
}

std::string CSearchDlg::CameraTitle(int camera) const {
    return std::string(CRegSettings::Program().CameraTitle(camera));
}

std::string CSearchDlg::RecorderName() const {
    return std::string(CRegSettings::Program().RecorderName());
}

void CSearchDlg::ReadOwnerInfo() {
    CRegSettings::Program().ReadOwnerInfo();
}

std::string CSearchDlg::Organisation() const {
    const CRegSettings& s = CRegSettings::Program();
    return std::string(oku::fieldText(s.m_Organization, sizeof s.m_Organization));
}

std::string CSearchDlg::Owner() const {
    const CRegSettings& s = CRegSettings::Program();
    return std::string(oku::fieldText(s.m_Owner, sizeof s.m_Owner));
}

// Collects the names printed under the picture: title and location by file version, organisation
// and owner from the settings.
PrintTexts CSearchDlg::PrintTextsOf(const FrameResult& frame) {
    PrintTexts t;
    if (IsNewFileVersion()) {
        t.cameraTitle = oku::fieldText(frame.title, kSideBlockSize);
        t.location = oku::fieldText(frame.location, kSideBlockSize);
    } else {
        t.cameraTitle = CameraTitle(m_nSelectedCamera);
        t.location = RecorderName();
    }
    // Without an active link the owner fields are read afresh before use. With one, the values
    // already held in the settings object are used as they stand.
    if (!RemoteLinkActive()) ReadOwnerInfo();
    t.organisation = Organisation();
    t.owner = Owner();
    return t;
}

// Leaves the frame as B, G, R in the export object's work buffer, where printing and the clip pick
// it up. Returns false for a failed frame, a missing picture or one too large for the buffer; the
// work buffer must not be used then.
bool CSearchDlg::PictureAsBgr(const FrameResult& frame) {
    if (!m_pExport || frame.result != SEARCH_OK || !frame.picture) return false;
    const Picture& p = *frame.picture;
    // Widened to 64 bits before multiplying, so that large dimensions cannot wrap round and pass
    // the test. A 704 x 480 picture needs 1,013,760 bytes.
    if (uint64_t(p.width) * p.height * 3 > CImageExport::kBufferSize) return false;
    m_pExport->SetSize(uint16_t(p.width), uint16_t(p.height));
    // A picture decoded to RGB is copied unchanged; the colour-adjusted copy is not consulted, as
    // OnColor works on YUV pictures only.
    if (p.rgb) {
        std::memcpy(m_pExport->WorkBuffer(), p.pixels.data(), size_t(p.width) * p.height * 3);
        return true;
    }
    // Once the colours have been adjusted, the adjusted copy replaces the decoded pixels, so a
    // print shows the same colours as the screen. Both are in the same YUV format, hence the one
    // format code.
    const uint8_t* source = m_pExport->m_bAdjusted ? m_pExport->AdjustedPicture() : p.pixels.data();
    m_pExport->ConvertYuvToRgb(source, m_pExport->WorkBuffer(), PictureFourcc(p.yuy2));
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Print

void CSearchDlg::OnPrint() {
    // Printing runs in three steps, size window, print dialog and PrintPicture, each started from
    // the previous one's callback. Nothing blocks in between, so the picture printed is the one on
    // show when the print dialog is accepted.
    if (m_Shown.result != SEARCH_OK || !m_Shown.picture) return;
    auto* size = new CSearchPrintSizeDlg(m_pOverlay);
    size->Open([this, size](int result) {
        size->deleteLater();
        if (result != CSearchPrintSizeDlg::kIdOk) return;
        // deleteLater only takes effect back in the event loop, so the size window can still be
        // read here. The print dialog's callback gets a copy of the number because the window is
        // gone by then.
        const int choice = size->GetSize();
        auto* dialog = new QPrintDialog(Printer(), this);
        // Remembered so that CloseExtras can dismiss the dialog if it is still open.
        m_pPrintDlg = dialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog->setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        connect(dialog, &QDialog::finished, this, [this, choice](int accepted) {
            if (accepted == QDialog::Accepted) PrintPicture(choice);
        });
        dialog->open();
    });
}

void CSearchDlg::PrintPicture(int size) {
    // A copy, so that the picture and the title and location stored with it come from the same
    // frame.
    const FrameResult frame = m_Shown;
    // Converted before the button is disabled, so a failure can return with nothing to restore.
    if (!PictureAsBgr(frame)) return;
    EnableControl(IDC_PRINT, false);
    QPrinter& printer = *Printer();
    printer.setDocName(m_pSkin->string(kTextImagePrint));
    QPainter p;
    // Cleared first, so that a non-zero value after a failed begin() stems from this attempt and
    // not from an earlier call. If it stays zero, a fixed text is shown instead.
    errno = 0;
    if (!p.begin(&printer)) {
        // Read at once, before logging or the message box can change errno.
        const int cause = errno;
        OKU_LOG_WARN("search", "printing could not start: %s", cause ? std::strerror(cause) : "no printer");
        oku::qt::showMessageBoxText(this,
                                    cause ? QString::fromLocal8Bit(std::strerror(cause))
                                          : QStringLiteral("The printer could not be started."),
                                    QMessageBox::Ok, QString::fromLatin1(kCaption), QMessageBox::Critical);
        EnableControl(IDC_PRINT, true);
        return;
    }
    const int dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
    // Adding 0.5 before the cast rounds to the nearest whole number: 95.6 pixels per inch becomes
    // 96, where the cast alone would give 95.
    const PrintPage page =
        LayoutPrintPage(printer.width(), dpiX, dpiY, int(m_ScreenDpiX + 0.5), int(m_ScreenDpiY + 0.5), size);

    // 15 points is 15/72 inch, about 125 pixels at 600 dpi, and so fits the half inch (300 pixels)
    // the title's rectangle is high.
    QFont title(QStringLiteral("Arial"));
    title.setPointSizeF(15);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRect(page.titleX, page.titleY, printer.width() - page.titleX, dpiY / 2),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_pSkin->string(kTextImagePrint));
    p.setFont(QFont());

    // The header gives the size of the picture PictureAsBgr has just put in the work buffer, so no
    // other conversion may come between the two. drawImage scales it to the page rectangle.
    const BITMAPINFOHEADER& h = m_pExport->PictureHeader();
    p.drawImage(QRect(page.pictureX, page.pictureY, page.pictureWidth, page.pictureHeight),
                BottomUpImage(m_pExport->WorkBuffer(), h.biWidth, h.biHeight));

    // The five labels have consecutive text numbers starting at kTextPrintLabels, in the order
    // PrintLines expects them.
    std::array<std::string, 5> labels;
    for (int i = 0; i < 5; ++i) labels[size_t(i)] = m_pSkin->string(kTextPrintLabels + i).toStdString();
    const auto lines = PrintLines(labels, m_nSelectedCamera, m_CurrentFrame.time, PrintTextsOf(frame));
    p.setBackgroundMode(Qt::TransparentMode);
    // Line i starts i line heights below the first, aligned with the picture's left edge and
    // running to the right edge of the page.
    for (int i = 0; i < 5; ++i)
        p.drawText(QRect(page.pictureX, page.firstLineY + i * page.lineHeight,
                         printer.width() - page.pictureX, page.lineHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text(lines[size_t(i)]));
    p.end();
    EnableControl(IDC_PRINT, true);
}

// ---------------------------------------------------------------------------------------------------
// Save

void CSearchDlg::OnSave() {
    if (m_Shown.result != SEARCH_OK || !m_Shown.picture) return;
    const std::string name =
        DefaultSaveName(CRegSettings::Program().m_Display.dateOrder, m_CurrentFrame.time);
    OpenSaveFileDialog(m_pOverlay, m_pSkin, QString::fromLatin1(kSaveDefaultExt),
                       QString::fromStdString(name), QString::fromLatin1(kSaveFilter),
                       [this](const QString& path) { SaveTo(path); });
}

// The file name decides the route: a clip, a refused format or a single picture. The Save button
// is turned off first; for a clip it stays off on return, and StartAviExport or BeginAvi turns it
// on again if the clip is cancelled or cannot begin.
void CSearchDlg::SaveTo(const QString& path) {
    EnableControl(IDC_SAVE, false);
    const SaveKind kind = SaveKindOf(path.toStdString());
    if (kind == SaveKind::kAvi) {
        StartAviExport(path);
        return;
    }
    if (kind == SaveKind::kRefused) {
        ShowMessage(kTextCannotApplyFormat);
    } else if (m_Shown.result == SEARCH_OK && m_Shown.picture && m_pExport) {
        const Picture& p = *m_Shown.picture;
        // Serves only to carry the title and location blocks of the frame into WriteImageFile.
        CFrameData sides;
        std::memcpy(sides.m_SideBlock1, m_Shown.title, kSideBlockSize);
        std::memcpy(sides.m_SideBlock2, m_Shown.location, kSideBlockSize);
        std::string error;
        // Format code 0 stands for pixels that are already RGB; otherwise the code names the YUV
        // layout. A result of zero means failure, with the reason in error.
        const int written = m_pExport->WriteImageFile(
            p.pixels.data(), p.rgb ? 0 : PictureFourcc(p.yuy2), uint16_t(p.width), uint16_t(p.height),
            std::filesystem::path(path.toStdString()),
            kind == SaveKind::kBmp ? CImageExport::kFormatBmp : CImageExport::kFormatJpg, m_Shown.info,
            &sides, &error);
        if (!written)
            oku::qt::showMessageBoxText(this, QString::fromStdString(error), QMessageBox::Ok,
                                        QString::fromLatin1(kCaption), QMessageBox::Critical);
    }
    EnableControl(IDC_SAVE, true);
}

// ---------------------------------------------------------------------------------------------------
// AVI clip

void CSearchDlg::StartAviExport(const QString& path) {
    auto* options = new CSaveDlg(m_pSkin, m_pOverlay);
    // Caps the index at 15, so a selected camera of 20 reads entry 15.
    const uint8_t camera = std::min<uint8_t>(m_nSelectedCamera, 15);
    options->SetValues(m_FramesThisSecond[camera], COLORREF(At(kSaveDialogColour)));
    options->Open([this, options, path](int result) {
        options->deleteLater();
        if (result != CSaveDlg::kIdOk) {
            EnableControl(IDC_SAVE, true);
            return;
        }
        BeginAvi(path, options->m_nFrameRate, options->m_nQuality);
    });
}

// Puts the picture on show into the clip as its first frame, and only then marks the recording as
// running and starts playback, which supplies the rest.
void CSearchDlg::BeginAvi(const QString& path, int rate, int quality) {
    // Undoes what has been done at either point of failure: the clip, the RGB output and the Save
    // button. The recording flag, event mode and view buttons are changed only after both checks,
    // so they need no undoing.
    auto refuse = [this](int text) {
        m_pExport->Clip().Abandon();
        m_pSession->SetRgbOutput(false);
        ShowMessage(text);
        EnableControl(IDC_SAVE, true);
    };
    // Playback decodes into B, G, R for the clip from now on.
    m_pSession->SetRgbOutput(true);
    m_pExport->SetPreviewWindow(m_pOverlay);
    if (!m_pExport->OpenAvi(std::filesystem::path(path.toStdString()), quality, rate)) {
        refuse(kTextAviCreationFailed);
        return;
    }
    // The picture on show is the clip's first frame.
    const Picture* shown = m_Shown.picture.get();
    const std::string title = ClipTitle(m_Shown);
    // The null test comes first, so the width and height are read only from a picture that exists.
    if (!shown || !PictureAsBgr(m_Shown) ||
        !m_pExport->WriteAviFrame(m_pExport->WorkBuffer(), ClipCaption(m_FrameTimeText, title),
                                  uint16_t(shown->width), uint16_t(shown->height), 1)) {
        refuse(kTextAviRecordFailed);
        return;
    }
    // From here AviRecording() is true and WriteAviFrame accepts frames.
    m_pExport->m_bAviRecording = 1;
    m_bAviFailed = false;
    PlaybackDisplay& display = Display();
    // Event mode and the two view buttons stay off for the length of the clip; StopAviExport turns
    // them on again.
    display.SetEventMode(0);
    EnableControl(IDC_MULTI, false);
    EnableControl(IDC_PANORAMA, false);
    // The selected camera's decoder starts again from a key frame.
    m_pSession->ClearPrimed(m_nSelectedCamera, m_nSelectedCamera + 1);
    display.SetDrawStartFlag(1);
    display.EraseAll();
    SetStatusText(m_pSkin->string(kTextAviExporting));
    // Playback starts from the event loop, after this function has returned. The recording may
    // have been stopped by then, hence the second test.
    QTimer::singleShot(0, this, [this] {
        if (AviRecording()) OnTransport(IDC_PLAY);
    });
}

std::string CSearchDlg::ClipTitle(const FrameResult& frame) const {
    // The title stored with the frame; stores without one name their cameras in the settings.
    const std::string_view stored = oku::fieldText(frame.title, kSideBlockSize);
    // Goes by whether a title is stored, not by the file version as PrintTextsOf does, and falls
    // back on the frame's own camera number rather than the selected one.
    return stored.empty() ? CameraTitle(frame.info.nCamera) : std::string(stored);
}

// Also false without an export object, so callers may use m_pExport once this has returned true.
bool CSearchDlg::AviRecording() const {
    return m_pExport && m_pExport->m_bAviRecording;
}

// Appends one played frame to the clip. Outside a recording, or after a frame has failed, it does
// nothing.
void CSearchDlg::WriteAviFrame(const FrameResult& r) {
    if (!AviRecording() || m_bAviFailed) return;
    const std::string title = ClipTitle(r);
    // A step makes the adjusted picture stale before it draws, so this is the decoded frame.
    std::string error;
    if (PictureAsBgr(r) &&
        m_pExport->WriteAviFrame(m_pExport->WorkBuffer(), ClipCaption(m_FrameTimeText, title),
                                 uint16_t(r.picture->width), uint16_t(r.picture->height), 1, &error))
        return;
    // Later frames now return at the top, so the message appears once per clip; BeginAvi clears
    // the flag for the next one.
    m_bAviFailed = true;
    OKU_LOG_WARN("search", "clip frame not written: %s", error.c_str());
    ShowMessage(kTextAviRecordFailed);
    // The stop is queued rather than called directly, so playback is not stopped from within the
    // handling of the frame it has just delivered.
    QTimer::singleShot(0, this, [this] {
        if (AviRecording()) OnTransport(IDC_STOP);
    });
}

// Harmless when no clip is being recorded, so a stop need not check first.
void CSearchDlg::StopAviExport() {
    if (!AviRecording()) return;
    // Cleared before the file is closed: no further frame is accepted, and a repeated call returns
    // at the first line.
    m_pExport->m_bAviRecording = 0;
    std::string error;
    const bool complete = m_pExport->CloseAvi(&error) == 1;
    EnableControl(IDC_MULTI, true);
    EnableControl(IDC_PANORAMA, true);
    Display().SetEventMode(1);
    m_pSession->SetRgbOutput(false);
    if (m_pOverlay) m_pOverlay->update();
    if (complete) {
        SetStatusText(m_pSkin->string(kTextAviCreated));
        return;
    }
    // A clip that could not be completed is not reported as created.
    OKU_LOG_WARN("search", "clip not completed: %s", error.c_str());
    // Removes the exporting text, which would otherwise stay up after the failure.
    SetStatusText(QString());
    ShowMessage(kTextAviRecordFailed);
}

// ---------------------------------------------------------------------------------------------------
// Colour

void CSearchDlg::OnColor() {
    // Adjustment works on YUV data, so a picture decoded to RGB is refused, as is a second dialog
    // while one is open.
    if (!m_pExport || m_Shown.result != SEARCH_OK || !m_Shown.picture || m_Shown.picture->rgb || m_pColorDlg)
        return;
    const Picture& p = *m_Shown.picture;
    // Tested at three bytes a pixel, the size after conversion to B, G, R. The YUV copy below
    // takes two: 675,840 bytes for 704 x 480 against 1,013,760.
    if (uint64_t(p.width) * p.height * 3 > CImageExport::kBufferSize) return;
    m_pExport->SetSize(uint16_t(p.width), uint16_t(p.height));
    // Adjustments build on each other until a new frame is drawn.
    if (!m_pExport->m_bAdjusted)
        std::memcpy(m_pExport->AdjustedPicture(), p.pixels.data(), size_t(p.width) * p.height * 2);
    // The dialog works on the export object and hands changed pictures to RedrawImage, so the
    // screen follows the adjustment without decoding the frame again.
    auto* dialog = new CColorDlg(
        m_pSkin, m_pExport.get(), PictureFourcc(p.yuy2),
        [this](const uint8_t* picture) { RedrawImage(picture); }, this);
    m_pColorDlg = dialog;
    dialog->Open([dialog](int) { dialog->deleteLater(); });
}

// Draws other pixels in place of the frame on show, with that frame's title, size and time texts.
// The picture must have the current frame's width and height, as no size comes with it.
void CSearchDlg::RedrawImage(const uint8_t* picture) {
    if (!picture || !m_pOverlay || m_Shown.result != SEARCH_OK) return;
    // A pane counter of 255 is not a pane number; the picture then goes to pane 0.
    const int pane = m_nPaneCounter == 255 ? 0 : m_nPaneCounter;
    Display().DrawImage(picture, m_nFrameWidth, m_nFrameHeight, pane, m_nColourMode, m_Shown.title, nullptr,
                        nullptr, m_SizeText.c_str(), m_FrameTimeText.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Bookmarks

void CSearchDlg::OnIndex() {
    if (Playing()) return;
    // Created once and placed only then, so a window that was hidden and is shown again stays
    // where the user moved it.
    if (!m_pIndexDlg) {
        m_pIndexDlg = new CIndexDlg(this, m_pOverlay);
        m_pIndexDlg->move(PopupPlace(kBookmarkPopup));
    }
    if (m_nRemote) {
        // The list is requested only if the window does not hold a remote one yet. The answer
        // comes later through OnRemoteBookmarks, so the window may be shown before its list is
        // there.
        if (m_pIndexDlg->Mode() != BookmarkList::kRemote)
            if (RemoteBookmarks* link = BookmarkLink()) link->RequestBookmarks();
    } else {
        if (m_pIndexDlg->Mode() != BookmarkList::kLocal)
            m_pIndexDlg->ReadBookmarks(m_nDataSource, uint8_t(m_nBackupDrive));
        // Adding is off while the no-data notice is shown.
        m_pIndexDlg->SetAddEnabled(!m_nNoDataShown);
    }
    m_pIndexDlg->show();
    m_pIndexDlg->raise();
}

void CSearchDlg::OnRemoteBookmarks(const std::vector<BookmarkMoment>& list) {
    // The window may be gone by the time the recorder answers; the list is then dropped.
    if (m_pIndexDlg) m_pIndexDlg->SetRemoteList(list);
}

int CSearchDlg::CurrentBookmark(uint8_t out[kBookmarkInfoSize]) const {
    return GetBookmarkInfo(out);
}

int CSearchDlg::CurrentFrameMoment(SYSTEMTIME* time, uint8_t* camera) const {
    return GetCurrentFrameTime(time, camera);
}

void CSearchDlg::ShowBookmark(const SYSTEMTIME& time, uint8_t camera, uint8_t drive, uint16_t file,
                              uint32_t entry) {
    GoTo(&time, camera, drive, file, entry);
}

// Sets the date, time bar and camera on this side first, then asks the recorder for the picture.
void CSearchDlg::ShowRemoteBookmark(int index, const BookmarkMoment& m) {
    if (!m_nRemote) return;
    // Must come before the assignments below, which overwrite the month it compares with. A
    // bookmark in the month already set sends no request.
    if (m.time.wYear != m_CurrentTime.wYear || m.time.wMonth != m_CurrentTime.wMonth)
        SendRequest(1011, m.time.wYear, m.time.wMonth, 0);
    m_CurrentTime.wYear = m.time.wYear;
    m_CurrentTime.wMonth = m.time.wMonth;
    m_CurrentTime.wDay = m.time.wDay;
    m_CurrentTime.wHour = m.time.wHour;
    m_CurrentTime.wMinute = m.time.wMinute;
    m_CurrentTime.wSecond = m.time.wSecond;
    // Minutes since midnight: 14:30 gives 870.
    m_nTimePosition = m.time.wHour * 60 + m.time.wMinute;
    TimeBarChanged();
    SetCameraPage(m.camera);
    // SelectCamera takes the position within the page, so the page must be set first. With
    // m_nCameraPage at 16, camera 18 is selected as 2.
    SelectCamera(m.camera - m_nCameraPage);
    // Only the index identifies the bookmark to the recorder, so it must be the position in the
    // list the recorder sent.
    if (RemoteBookmarks* link = BookmarkLink()) link->GoToBookmark(uint16_t(index));
}

void CSearchDlg::HidePopups() {
    if (m_pIndexDlg) m_pIndexDlg->hide();
    if (m_pGotoDlg) m_pGotoDlg->hide();
}

void CSearchDlg::OnRemoteAdvancedResponse(const std::vector<uint8_t>& payload) {
    // An answer that arrives after the advanced search has closed is dropped.
    if (m_pAdvancedDlg) m_pAdvancedDlg->Page()->OnResponse(payload);
}

void CSearchDlg::RemotePopupsClose() {
    // The go-to window's days, the bookmark window's list and the advanced search belong to the source
    // that is going.
    if (m_pGotoDlg) delete m_pGotoDlg.data();
    if (m_pAdvancedDlg) m_pAdvancedDlg->reject();
    if (!m_pIndexDlg) return;
    // The bookmark window itself is kept. For a local list, the source and drive passed on are
    // those being left, so this function must run before they change.
    if (m_pIndexDlg->Mode() == BookmarkList::kRemote)
        m_pIndexDlg->LeaveRemote();
    else
        m_pIndexDlg->LeaveLocal(m_nDataSource, uint8_t(m_nBackupDrive));
}

void CSearchDlg::BookmarkAddEnabled(bool enable) {
    if (m_pIndexDlg) m_pIndexDlg->SetAddEnabled(enable);
}

// ---------------------------------------------------------------------------------------------------
// Go to

void CSearchDlg::OnGoto() {
    if (Playing()) return;
    if (!m_pGotoDlg) {
        // Only the moment and the camera are known here, so drive, file and entry are passed as
        // 255, kNoFile and kNoEntry; a bookmark supplies real values for all three.
        m_pGotoDlg = new CGotoDlg(
            m_pSkin,
            [this](const SYSTEMTIME& moment, uint8_t camera) {
                GoTo(&moment, camera, 255, kNoFile, kNoEntry);
            },
            m_pOverlay);
        m_pGotoDlg->move(PopupPlace(kGotoPopup));
    }
    // Either way the recorded days arrive later, through OnRemoteRecordedDays or the callback
    // below, and the window is shown without waiting for them.
    if (m_nRemote) {
        SendRequest(1035, 0, 0, 0);
    } else {
        m_pSession->ReadRecordedDayAll(
            Track<std::vector<uint32_t>>([this](const std::vector<uint32_t>& days) {
                // Tested again because RemotePopupsClose or CloseExtras may have deleted the
                // window while the days were being read.
                if (m_pGotoDlg) m_pGotoDlg->FillDays(days);
            }));
    }
    m_pGotoDlg->show();
    m_pGotoDlg->raise();
    m_pGotoDlg->activateWindow();
}

void CSearchDlg::OnRemoteRecordedDays(const std::vector<uint32_t>& days) {
    if (m_pGotoDlg) m_pGotoDlg->FillDays(days);
}

// ---------------------------------------------------------------------------------------------------
// Advanced search

void CSearchDlg::OnAdvanced() {
    // Refused during playback, while paused and when only sound is played. A second call while the
    // window is open does nothing.
    if (Playing() || m_nPlayMode == kPaused || m_Settings.playSetting == kSoundOnly) return;
    if (m_pAdvancedDlg) return;
    if (m_bSecondsMode) {
        ShowMessage(kSecondsRefused);
        return;
    }
    const bool backup = m_nDataSource == kBackupStore;
    // Over a recorder the page's requests go to the link; from its 1040 on, the link's answers go to
    // the page (OnRemoteAdvancedResponse).
    CAdvSearchPage::RemoteSend remote;
    // For a local store the function stays empty, and the page is given no way to send requests.
    if (m_nRemote)
        remote = [this](uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                        std::vector<uint8_t> block) {
            // Tested at each request, since the link can go while the page is still open.
            if (m_nRemote && m_pRemote) m_pRemote->SendAdvanced(code, a, b, c, d, block);
        };
    // The third tab needs a recorder whose login reports a non-zero uvv; a login without the value
    // counts as 0.
    const bool thirdTab = m_nRemote && RemoteLogin().uvv.value_or(0) != 0;
    auto* dlg = new CAdvSearchDlg(
        m_pSkin, backup ? kBackupFolder : kNormalFolder, backup ? m_nBackupDrive : -1, thirdTab,
        [this] {
            // The dialog can close while this window is being destroyed, when its controls must no
            // longer be touched.
            if (!m_bDestroyed) OnAdvancedClosed();
        },
        m_pOverlay, std::move(remote), m_AdvancedClock);
    dlg->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_pAdvancedDlg = dlg;
    dlg->move(PopupPlace(kAdvancedPopup));
    // The main window's controls are disabled while the advanced search is open.
    EnableControls(false, true);
    EnableControl(IDC_UPDATE, false);
    dlg->show();
    dlg->raise();
}
