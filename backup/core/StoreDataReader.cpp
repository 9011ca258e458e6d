#include "backup/core/StoreDataReader.h"

#include <algorithm>

#include "libs/store/StorePaths.h"
#include "libs/store/StoreRecords.h"

namespace oku::backup {

using oku::store::StoreFile;

StoreDataReader::StoreDataReader(std::string folder, size_t chunkBytes)
    : folder_(std::move(folder)), chunk_(chunkBytes) {}

void StoreDataReader::SetFolder(std::string folder) {
    if (folder == folder_) return;
    folder_ = std::move(folder);
    dat_.close();
    drive_ = file_ = -1;
}

bool StoreDataReader::OpenFile(uint8_t drive, uint16_t file) {
    if (dat_.isOpen() && drive == drive_ && file == file_) return true;
    dat_.close();
    drive_ = file_ = -1;
    chunkLen_ = 0;
    const auto path = oku::store::StoreFilePath(oku::store::Volumes(), drive, folder_,
                                                oku::store::SetFileName(file, "dat"));
    if (path.empty() || !dat_.open(path, StoreFile::kRead, StoreFile::kShareAll) ||
        (size_ = dat_.size()) < 0) {
        error_ = dat_.errorText();
        dat_.close();
        return false;
    }
    drive_ = drive;
    file_ = file;
    return true;
}

bool StoreDataReader::Holds(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes) {
    if (!OpenFile(drive, file)) return false;
    const int64_t end = offset + static_cast<int64_t>(bytes);
    if (offset < oku::store::kFirstRecordOffset || end > oku::store::kDatFileSize) {
        error_ = "record outside the data file";
        return false;
    }
    if (end > size_ && (size_ = dat_.size()) < end) {
        error_ = size_ < 0 ? dat_.errorText() : "record beyond the end of the data file";
        return false;
    }
    return true;
}

const uint8_t* StoreDataReader::Record(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes) {
    if (!OpenFile(drive, file)) return nullptr;
    const int64_t end = offset + static_cast<int64_t>(bytes);
    if (offset < oku::store::kFirstRecordOffset || end > oku::store::kDatFileSize) {
        error_ = "record outside the data file";
        return nullptr;
    }
    if (offset >= chunkAt_ && end <= chunkAt_ + chunkLen_) return chunk_.data() + (offset - chunkAt_);
    // A file that is still being written may have grown since it was opened.
    if (end > size_ && (size_ = dat_.size()) < end) {
        error_ = size_ < 0 ? dat_.errorText() : "record beyond the end of the data file";
        return nullptr;
    }
    if (bytes > chunk_.size()) {
        large_.resize(bytes);
        if (!dat_.readAt(offset, large_.data(), bytes)) {
            error_ = dat_.errorText();
            return nullptr;
        }
        return large_.data();
    }
    chunkLen_ = 0;
    const int64_t length = std::min<int64_t>(static_cast<int64_t>(chunk_.size()), size_ - offset);
    if (!dat_.readAt(offset, chunk_.data(), static_cast<size_t>(length))) {
        error_ = dat_.errorText();
        return nullptr;
    }
    chunkAt_ = offset;
    chunkLen_ = length;
    return chunk_.data();
}

}  // namespace oku::backup
