/*
 * Makes a BMP or JPG file from a decoded frame. WriteImageFile sets the size, converts UYVY or
 * YUY2 into the work buffer, has LoadPicture bring the result into the picture buffer, and writes
 * that with a trailer of texts from the owner. The steps share m_Header: SetSize decides how many
 * bytes the next ones handle, and LoadPicture may double its height. Allocate must have succeeded
 * before a picture can be written.
 */
#include "search/core/CImageExport.h"

#include <cstring>
#include <new>

#include "common/core/ImageFile.h"
#include "common/core/ImageInfoTrailer.h"
#include "libs/store/FrameData.h"
#include "libs/store/StoreRecords.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"

namespace {

// 720 x 240 is a single field; 720 x 480 and 352 x 240 are whole pictures.
bool IsField(int width, int height) {
    return width >= 640 && height < 480;
}

}  // namespace

CImageExport::CImageExport() {
    m_Header.biSize = sizeof m_Header;
    m_Header.biPlanes = 1;
    m_Header.biBitCount = 24;
    m_Header.biCompression = BI_RGB;
}

CImageExport::~CImageExport() = default;

int CImageExport::Allocate() {
    // Only missing buffers are made, so calling again after a failure keeps those already there.
    if (!m_pAdjusted) m_pAdjusted = oku::makeZeroed<uint8_t>(kBufferSize);
    if (!m_pWork) m_pWork = oku::makeZeroed<uint8_t>(kBufferSize);
    if (!m_pPicture) m_pPicture = oku::makeZeroed<uint8_t>(kBufferSize);
    return m_pAdjusted && m_pWork && m_pPicture ? 1 : 0;
}

uint32_t CImageExport::SetSize(uint16_t width, uint16_t height) {
    m_Header.biWidth = width;
    m_Header.biHeight = height;
    // The cast keeps the product out of signed int, which 65535 x 65535 would overflow.
    m_Header.biSizeImage = static_cast<uint32_t>(width) * height * 3;
    return m_Header.biSizeImage;
}

bool CImageExport::Fits(int width, int height) const {
    if (width <= 0 || height <= 0) return false;
    // A field is measured with its doubled lines: 720 x 288 counts as 576 rows and fills the
    // buffer exactly, while 720 x 300 would need 600 and is refused.
    const int rows = IsField(width, height) ? 2 * height : height;
    return static_cast<uint64_t>(width) * rows * 3 <= kBufferSize;
}

void CImageExport::ConvertYuvToRgb(const uint8_t* source, uint8_t* target, uint32_t fourcc) {
    if (!Fits(m_Header.biWidth, m_Header.biHeight)) return;
    oku::image::ConvertYuvToBgr(source, target, m_Header.biWidth, m_Header.biHeight, fourcc);
}

void CImageExport::LoadPicture(const uint8_t* source) {
    const int width = m_Header.biWidth, height = m_Header.biHeight;
    if (!source || !m_pPicture || !Fits(width, height)) return;
    if (IsField(width, height)) {
        // Clears the earlier picture from any bytes the doubling does not write.
        std::memset(m_pPicture.get(), 0, kBufferSize);
        oku::image::DoubleLines(source, m_pPicture.get(), width, height);
        // From here the header describes the doubled picture, so SetSize must come before the next
        // LoadPicture. Otherwise 640 x 200, made from 100 lines, would pass as a field and be
        // doubled again.
        SetSize(static_cast<uint16_t>(width), static_cast<uint16_t>(2 * height));
    } else {
        // Only the picture's own bytes: the source need not be a whole buffer.
        std::memcpy(m_pPicture.get(), source, m_Header.biSizeImage);
    }
}

int CImageExport::WriteImageFile(const uint8_t* source, uint32_t fourcc, uint16_t width, uint16_t height,
                                 const std::filesystem::path& path, uint16_t format,
                                 const tagFrameInfo& frame, const CFrameData* data, std::string* error) {
    auto fail = [error](const char* text) {
        if (error) *error = text;
        return 0;
    };
    if (!source || !m_pPicture) return fail("No picture to save.");
    if (format != kFormatBmp && format != kFormatJpg) return fail("Unknown picture format.");
    // Tested before SetSize, so a refused picture leaves the header as it was.
    if (!Fits(width, height)) return fail("The picture is larger than 720 x 576.");

    SetSize(width, height);
    if (fourcc != 0) {
        if (fourcc != oku::image::kFourccUyvy && fourcc != oku::image::kFourccYuy2)
            return fail("Unknown picture format.");
        // The adjusted picture is read with this call's size and fourcc, so it must have been made
        // with the same ones.
        ConvertYuvToRgb(m_bAdjusted ? m_pAdjusted.get() : source, m_pWork.get(), fourcc);
        LoadPicture(m_pWork.get());
    } else {
        LoadPicture(source);
    }

    std::string title, recorder, organisation, owner;
    if (m_pOwner && m_pOwner->IsNewFileVersion()) {
        // Without frame data, title and recorder stay empty; the settings are not used in their
        // place.
        if (data) {
            title = oku::fieldText(reinterpret_cast<const char*>(data->m_SideBlock1), kSideBlockSize);
            recorder = oku::fieldText(reinterpret_cast<const char*>(data->m_SideBlock2), kSideBlockSize);
        }
    } else if (m_pOwner) {
        title = m_pOwner->CameraTitle(frame.nCamera);
        recorder = m_pOwner->RecorderName();
    }
    if (m_pOwner) {
        if (!m_pOwner->RemoteLinkActive()) m_pOwner->ReadOwnerInfo();
        organisation = m_pOwner->Organisation();
        owner = m_pOwner->Owner();
    }
    const ImageInfoTrailer trailer = oku::image::MakeTrailer(frame.nCamera, frame.time, oku::localTime(),
                                                             {title, recorder, organisation, owner, {}});

    // Read back from the header, because LoadPicture may have doubled the height passed in.
    const int w = m_Header.biWidth, h = m_Header.biHeight;
    const bool ok = format == kFormatBmp ? oku::image::WriteBmp(path, m_pPicture.get(), w, h, trailer, error)
                                         : oku::image::WriteJpg(path, m_pPicture.get(), w, h, trailer, error);
    return ok ? 1 : 0;
}
