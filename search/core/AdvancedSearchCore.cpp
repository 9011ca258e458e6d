/*
 * Drives the advanced search page: choosing a day and camera, searching, playing, stepping and
 * exporting, over a local store or a recorder. When m_Send is set, commands go out as requests and
 * OnResponse applies the answers; otherwise jobs on one worker queue read and decode the store.
 * Jobs work on copies of the page's state and hand results back through m_Deliver, while a running
 * search watches m_Stop. A camera of 255 means none is chosen and a position of -1 means no frame.
 * StopAll brings the page back to idle and completes an open clip.
 */
#include "search/core/AdvancedSearchCore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "libs/store/FrameData.h"
#include "libs/store/Search.h"
#include "platform/Bytes.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"
#include "search/core/AdvancedSearcher.h"
#include "search/core/CImageExport.h"
#include "search/core/ExportCommands.h"
#include "search/decoder/VideoDecoder.h"
#include "search/remote/RemoteSearchProtocol.h"

namespace oku::search {

namespace {

constexpr int kNoArea = 24;        // "MotionDetection Area can not find!"
constexpr int kOverMax = 23;       // "List DataNum is over Max."
constexpr int kOverMaxEvent = 25;  // "List DataNum is over Max.\n\nUse Time-Select ..."
constexpr int kNoImageData = 26;   // "There is no Image-Data!"
constexpr int kSearchFailed = 27;  // "Search failed."

// Takes a second of the day from 0 to 86,399: 36,605 becomes 10:10:05. Day of week and
// milliseconds stay 0.
SYSTEMTIME Moment(const SYSTEMTIME& day, int second) {
    SYSTEMTIME t{};
    t.wYear = day.wYear;
    t.wMonth = day.wMonth;
    t.wDay = day.wDay;
    t.wHour = uint16_t(second / 3600);
    t.wMinute = uint16_t(second / 60 % 60);
    t.wSecond = uint16_t(second % 60);
    return t;
}

}  // namespace

// The worker's reader and decoder and what it last decoded; only the worker thread touches them.
struct AdvancedSearchCore::Worker {
    CSearch reader;
    CVideoDecoder decoder;
    CFrameData frame;
    std::vector<uint8_t> rgb;  // the last picture shown, bottom-up B, G, R
    tagFrameInfo shown{};
    int width = 0, height = 0;
    // Set on success alone, so a failed open or load is tried again by the next job that needs it.
    bool loaded = false, opened = false;
    std::string folder;
    int drive = -1;
    bool Open() {
        if (!opened) opened = decoder.Open() == 1 && decoder.Prepare(1, 1) == 1;
        // Post calls Open before every job, so the buffer exists before anything decodes; resizing
        // to the same size later keeps the picture in it.
        rgb.resize(CVideoDecoder::kImageSize);
        return opened;
    }
    // The store, loaded at the first job that reads it.
    bool Load() {
        if (loaded) return true;
        reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, folder.c_str(),
                           drive, 0, 0);
        loaded = Open() && reader.LoadOkuInformation() == SEARCH_OK;
        return loaded;
    }
    // The reader's cursor stands on the frame shown at this second of `atDay` (-1: elsewhere).
    int at = -1;
    // ReadDayCameras, ChooseCamera, both searches and ShowAt set `at` to -1 before they use the
    // reader, so the next Step seeks its frame again instead of relying on a moved cursor.
    SYSTEMTIME atDay{};
    AdvancedStepper stepper;
    CFrameData key;  // a recorder's key frames

    // One play step in `mode` from the frame at `from` of `day` within [first, last]: 1 shows `out`,
    // 11 goes on with nothing shown, anything else ends play (28: no key frame for an inter frame).
    int Step(uint8_t mode, const SYSTEMTIME& day, uint8_t camera, int from, int first, int last,
             AdvancedPicturePtr& out, tagFrameInfo& info) {
        const bool backward = AdvIsBackward(mode);
        // Second, day and camera must all match the frame on show before the cursor can be used as
        // it stands. A failed seek returns SEARCH_END, which makes PostStep end play.
        if (at != from || atDay.wYear != day.wYear || atDay.wMonth != day.wMonth || atDay.wDay != day.wDay ||
            shown.nCamera != camera) {
            // Back onto the frame on show.
            if (stepper.Seek(reader, day, camera, from, info, frame) != SEARCH_OK) return SEARCH_END;
            shown = info;
        }
        info = shown;
        // Going backward the step is bounded by the window's first second, going forward by its
        // last.
        const std::time_t limit = oku::fromSystemTime(backward ? Moment(day, first) : Moment(day, last));
        const int r = stepper.Step(reader, mode, camera, limit, info, frame,
                                   [&](const tagFrameInfo&, CFrameData& f) { Feed(f, camera); });
        if (r != SEARCH_OK) return r;
        // A frame that does not decode leaves `out` null but still returns SEARCH_OK, so play
        // passes over it. When the clip cannot take the frame, `out` is already set and the page
        // shows the picture before it stops.
        out = Picture(info);
        if (avi && avi->AviOpen() && out && !AddClipFrame()) return kTextAviRecordFailed;
        return SEARCH_OK;
    }
    // Decodes a frame of a key-frame chain into the decoder's reference.
    void Feed(CFrameData& f, uint8_t camera) {
        // These locals hide the members of the same name: the size kept for the picture on show
        // must not change when a frame is decoded just for reference.
        int width = 0, height = 0;
        f.GetResolution(width, height);
        decoder.DecodeFrame(f.GetDataBuff(), f.GetDataLength(), rgb.data(), uint32_t(rgb.size()), &width,
                            &height, camera, f.GetCodecType(), 1, 1);
    }
    // The clip being exported; its captions drawn by the owner's captioner, no preview.
    std::unique_ptr<CImageExport> avi;
    // Adds the picture on show to the clip; false when it could not be written.
    bool AddClipFrame() {
        // A width of 0 means that nothing has been decoded for display yet.
        if (!avi || !width) return false;
        const SYSTEMTIME& t = shown.time;
        char time[40];
        std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
        // The title is read from the shown frame's first side block, with the block's size as the
        // bound.
        const std::string title(
            oku::fieldText(reinterpret_cast<const char*>(frame.m_SideBlock1), kSideBlockSize));
        // The export overwrites what it is given with the composed frame.
        std::vector<uint8_t> picture(rgb.begin(), rgb.begin() + ptrdiff_t(width) * height * 3);
        std::string error;
        if (avi->WriteAviFrame(picture.data(), ClipCaption(time, title), uint16_t(width), uint16_t(height), 0,
                               &error))
            return true;
        OKU_LOG_WARN("search", "clip frame not written: %s", error.c_str());
        return false;
    }

    // The frame in `frame` as a picture; null when it does not decode. The reader's cursor is taken to
    // stand on it.
    AdvancedPicturePtr Picture(const tagFrameInfo& info) {
        int width = 0, height = 0;
        frame.GetResolution(width, height);
        if (!decoder.DecodeFrame(frame.GetDataBuff(), frame.GetDataLength(), rgb.data(), uint32_t(rgb.size()),
                                 &width, &height, info.nCamera, frame.GetCodecType(), 0, 1))
            return nullptr;
        // Reached after a successful decode, so after a failed one these fields still name the
        // previous picture. Step, AddClipFrame and ExportCurrent depend on them agreeing with each
        // other.
        shown = info;
        at = info.time.wHour * 3600 + info.time.wMinute * 60 + info.time.wSecond;
        atDay = info.time;
        this->width = width;
        this->height = height;
        auto picture = std::make_shared<AdvancedPicture>();
        picture->width = width;
        picture->height = height;
        // Rows are packed without padding and turned over on the way: rgb is bottom-up, so with a
        // height of 240 the picture's row 0 comes from row 239.
        const size_t row = size_t(width) * 3;
        picture->bgr.resize(row * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->bgr.data() + size_t(y) * row, rgb.data() + size_t(height - 1 - y) * row,
                        row);
        return picture;
    }
};

AdvancedSearchCore::AdvancedSearchCore(std::string folder, int drive, Deliver deliver,
                                       oku::Executor::NowFn now)
    : m_Deliver(std::move(deliver)),
      m_pWorker(std::make_unique<Worker>()),
      m_Worker("adv-search", std::move(now)) {
    // Filled in before StartWorker, so no job can be reading them yet. The store itself is first
    // read by Load.
    m_pWorker->folder = std::move(folder);
    m_pWorker->drive = drive;
}

// Queued jobs hold `this` and use the Worker, so they have to be stopped before the members go.
AdvancedSearchCore::~AdvancedSearchCore() {
    StopWorker();
}

void AdvancedSearchCore::StartWorker() {
    m_Worker.Start();
}

void AdvancedSearchCore::StopWorker() {
    // Raised before the shutdown so that a search in progress can end early instead of running
    // through its window.
    m_Stop = true;
    m_Worker.Shutdown();
}

// Delivers fn behind the jobs already queued. It bypasses Post, so it neither opens the decoder
// nor counts in m_nJobs.
void AdvancedSearchCore::AfterWorker(std::function<void()> fn) {
    m_Worker.Post([this, fn = std::move(fn)] { m_Deliver(fn); });
}

// m_nJobs is raised here and lowered by a delivery that follows the job's own, so a job still
// counts while its results are on their way.
void AdvancedSearchCore::Post(std::function<void(Worker&)> job) {
    ++m_nJobs;
    m_Worker.Post([this, job = std::move(job)] {
        // The job is skipped when the decoder does not open; the count still comes down.
        if (m_pWorker->Open()) job(*m_pWorker);
        m_Deliver([this] { --m_nJobs; });
    });
}

// For the two searches, which make the page busy before they post. Jobs that did not make it busy
// call Load directly and just return on failure.
bool AdvancedSearchCore::StoreLoaded(Worker& w) {
    if (w.Load()) return true;
    // No store to search: the page returns to idle.
    m_Deliver([this] {
        StopAll();
        SearchEnded();
    });
    return false;
}

// ---- kinds, tree, selection --------------------------------------------------------------------------

void AdvancedSearchCore::SetKind(AdvSearchKind kind, int radio) {
    m_Kind = kind;
    m_nWanted = WantedReason(kind, radio);
    // With date and camera forgotten, ChooseCamera does not take the next choice for a repeat,
    // even if it names the same day and camera.
    m_Date = {};
    m_nCamera = 255;
    ClearFoundRows();
}

void AdvancedSearchCore::OnReasonRadio(int radio) {
    StopAll();
    m_nWanted = WantedReason(m_Kind, radio);
    m_Date = {};
    m_nCamera = 255;
    ClearFoundRows();
    if (m_Send) {
        ClearTree();
        // Until the recorder answers, the tree is empty and RecordedReason gives 0 for every
        // minute.
        m_Map.assign(size_t(kMapCameras) * kDayMinutesOfMap, 0);
        m_Send(kRaReasonRadio, uint16_t(radio), 0, 0, 0, {});
        return;
    }
    BuildDayTree();
}

// Rows are not regrouped in place; the search runs again under the new grouping. With time select
// it uses the boxes' window, otherwise the full range TakeMap found.
void AdvancedSearchCore::OnGroupingChanged() {
    if (FoundRows().Count() == 0 || m_nCamera == 255) return;
    StopAll();
    if (MultiChecked())
        StartEventSearch(StartMinute(), EndMinute());
    else
        StartEventSearch(m_nFirstMinute, m_nLastMinute);
}

void AdvancedSearchCore::BuildDayTree() {
    ClearTree();
    if (m_Send) {
        m_Map.assign(size_t(kMapCameras) * kDayMinutesOfMap, 0);
        m_Send(kRaDayTree, 0, 0, 0, uint8_t(m_Kind), {});
        return;
    }
    const AdvSearchKind kind = m_Kind;
    const uint8_t wanted = m_nWanted;
    Post([this, kind, wanted](Worker& w) {
        if (!w.Load()) return;
        std::vector<uint32_t> days;
        w.reader.ReadRecordedDayAll(days);
        std::vector<AdvancedDay> tree;
        for (uint32_t packed : days) {
            // The year sits above bit 11, the month in bits 8 to 11 and the day in the low 8 bits:
            // 0x7D0511 unpacks to year 2000, month 5, day 17.
            AdvancedDay d{uint16_t(packed >> 12), uint16_t(packed >> 8 & 0x0F), uint16_t(packed & 0xFF), {}};
            // The motion kind lists a day's cameras when the day is opened.
            if (kind == AdvSearchKind::kMotion) {
                tree.push_back(d);
                continue;
            }
            // A day whose minute map cannot be read is left out of the tree.
            if (w.reader.Read_MinuteInfo(d.year, d.month, d.day) != SEARCH_OK) continue;
            const uint8_t* map = w.reader.GetMinuteInfo();
            bool any = false;
            // The inner loop stops at a camera's first matching minute, since one is enough to
            // list it.
            for (int c = 0; c < kMapCameras; ++c)
                for (int m = 0; m < kDayMinutesOfMap && !d.cameras[size_t(c)]; ++m) {
                    const uint8_t r = map[size_t(c) * kDayMinutesOfMap + size_t(m)];
                    if (kind == AdvSearchKind::kMotion ? r != 0 : r == wanted)
                        d.cameras[size_t(c)] = 1, any = true;
                }
            // In the event kinds a day without any matching camera does not appear.
            if (any) tree.push_back(d);
        }
        m_Deliver([this, tree = std::move(tree)] { FillTree(tree); });
    });
}

void AdvancedSearchCore::ReadDayCameras(const std::string& label, uint16_t year, uint16_t month,
                                        uint16_t day) {
    // A recorder sends the cameras along with its days, and the event kinds fill them in
    // BuildDayTree, so neither needs this read.
    if (m_Send || m_Kind != AdvSearchKind::kMotion) return;
    Post([this, label, year, month, day](Worker& w) {
        if (!w.Load()) return;
        w.at = -1;
        std::array<uint8_t, 16> cameras{};
        if (w.reader.Read_MinuteInfo(year, month, day) == SEARCH_OK) {
            const uint8_t* map = w.reader.GetMinuteInfo();
            for (int c = 0; c < kMapCameras; ++c)
                cameras[size_t(c)] =
                    std::any_of(map + size_t(c) * kDayMinutesOfMap, map + size_t(c + 1) * kDayMinutesOfMap,
                                [](uint8_t r) { return r != 0; });
        }
        // The kind is tested again on delivery, because the page may have changed kind while the
        // job was running.
        m_Deliver([this, label, cameras] {
            if (m_Kind == AdvSearchKind::kMotion) FillDayCameras(label, cameras);
        });
    });
}

// Needs m_nCamera, m_Kind and m_nWanted set beforehand. The map is replaced in any case; without a
// matching minute, which includes an empty map, the result is false and the range, boxes and table
// keep their old values.
bool AdvancedSearchCore::TakeMap(std::vector<uint8_t> map) {
    m_Map = std::move(map);
    const auto range = FindReasonRange(m_Map, m_nCamera, m_Kind, m_nWanted);
    if (!range) return false;
    m_nFirstMinute = range->firstHour * 60 + range->firstMinute;
    m_nLastMinute = range->lastHour * 60 + range->lastMinute;
    // In the event kinds with time select the boxes hold the user's own window, so the day's range
    // must not overwrite them.
    if (m_Kind == AdvSearchKind::kMotion || !MultiChecked()) {
        SetTimeBoxes(m_nFirstMinute, m_nLastMinute);
        m_nGotoStart = m_nFirstMinute;
    }
    if (m_pTableModel) {
        m_pTableModel->SetBlank(0);
        m_pTableModel->SetDate(m_Date.wYear, m_Date.wMonth, m_Date.wDay);
        m_pTableModel->SetRange(m_nCamera, uint16_t(range->firstHour), uint16_t(range->firstMinute),
                                uint16_t(range->lastHour), uint16_t(range->lastMinute),
                                m_Kind == AdvSearchKind::kMotion ? 0 : m_nWanted);
        TableChanged();
    }
    return true;
}

void AdvancedSearchCore::ChooseCamera(const SYSTEMTIME& day, int camera) {
    if (IsBusy() || camera < 0 || camera >= kMapCameras) return;
    // Choosing the same day and camera again does nothing, so the areas and the found rows survive
    // a repeated click.
    if (day.wYear == m_Date.wYear && day.wMonth == m_Date.wMonth && day.wDay == m_Date.wDay &&
        camera == m_nCamera)
        return;
    m_Date = day;
    m_nCamera = uint8_t(camera);
    m_nPosition = -1;
    SetTableRequest(false);
    ClearAreas();
    SetFrameValid(false);
    EnablePlayControls();
    if (m_Send) {
        // A motion selection only names the camera. In the event kinds the selection also starts
        // the recorder's search, so the page turns busy before the request goes out.
        if (m_Kind == AdvSearchKind::kMotion) {
            m_Send(kRaSelect, day.wYear, day.wMonth, day.wDay, uint8_t(camera), {});
        } else {
            m_nPlayMode = kAdvEventSearch;
            EnableBusyControls(true);
            m_Send(kRaSelect, day.wYear, day.wMonth, day.wDay, uint8_t(camera),
                   SelectEventBlock(uint16_t(Grouping()), MultiChecked() ? 1 : 0, StartMinute() / 60,
                                    StartMinute() % 60, EndMinute() / 60, EndMinute() % 60));
        }
        return;
    }
    const AdvSearchKind kind = m_Kind;
    const uint8_t wanted = m_nWanted;
    Post([this, day, camera, kind, wanted](Worker& w) {
        if (!w.Load()) return;
        w.at = -1;
        std::vector<uint8_t> map;
        // Copied out of the reader because the map travels to the page while the reader goes on to
        // other jobs. A failed read leaves it empty, and TakeMap then refuses it.
        if (w.reader.Read_MinuteInfo(day.wYear, day.wMonth, day.wDay) == SEARCH_OK)
            map.assign(w.reader.GetMinuteInfo(),
                       w.reader.GetMinuteInfo() + size_t(kMapCameras) * kDayMinutesOfMap);
        const auto range = FindReasonRange(map, camera, kind, wanted);
        AdvancedPicturePtr picture;
        tagFrameInfo info{};
        if (range) {
            // The first picture is looked up from the start of the first matching minute: a range
            // beginning at 02:05 asks for second 7,500.
            const SYSTEMTIME at = Moment(day, range->firstHour * 3600 + range->firstMinute * 60);
            if (w.reader.GetFrameData(&at, uint8_t(camera), &info, &w.frame) == SEARCH_OK)
                picture = w.Picture(info);
        }
        // TakeMap comes first because it may set the time boxes that StartMinute and EndMinute
        // read for the event search. In the motion kind areas can be drawn only once a picture has
        // arrived.
        m_Deliver([this, map = std::move(map), picture, info]() mutable {
            if (!TakeMap(std::move(map))) return;
            if (picture) TakeFrame(*picture, info);
            if (m_Kind == AdvSearchKind::kMotion)
                SetFrameValid(picture != nullptr);
            else
                StartEventSearch(StartMinute(), EndMinute());
        });
    });
}

void AdvancedSearchCore::TakeFrame(const AdvancedPicture& picture, const tagFrameInfo& info,
                                   uint8_t fetchedIn) {
    const int second = info.time.wHour * 3600 + info.time.wMinute * 60 + info.time.wSecond;
    // The first frame of a camera in a second carries the camera's frame count of that second; going
    // backward (or to a search hit) the frame that enters a second is another one.
    if (second != m_nPosition && !AdvIsBackward(fetchedIn) && fetchedIn != kAdvFindAll &&
        fetchedIn != kAdvFindNext)
        m_nFramesPerSecond = info.time.wMilliseconds;
    // Updated after the test above, which needs the previous frame's second.
    m_nPosition = second;
    m_ShownTime = info.time;
    DrawPicture(picture);
    SetCaption(info.nCamera, second);
    EnablePlayControls();
    FrameShown();
}

// ---- searches ----------------------------------------------------------------------------------------

void AdvancedSearchCore::StartMotionSearch(uint8_t mode) {
    if (IsBusy() || m_nCamera == 255) return;
    // The search works on a copy of the areas and names.
    const MotionAreas areas = Areas();
    if (areas.Count() == 0) {
        ShowMessage(kNoArea);
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(AreaName(i));
    const int sensitivity = SensitivityOfIndex(SensitivityIndex());
    // An end before the start is raised to it: boxes of 10:30 and 10:00 give a window from 10:30
    // to 10:30.
    SearchWindow window{m_Date, m_nCamera, StartMinute(), std::max(StartMinute(), EndMinute())};
    // The search goes on from the frame on show (or the last hit) when that lies in the window.
    if (m_nPosition >= window.startMinute * 60) window.afterSecond = m_nPosition;
    const std::string camWord = CamWord();
    // Set before the request is sent: OnResponse reads this mode to tell a search hit, which
    // carries areas and a place, from an ordinary frame.
    m_nPlayMode = mode;
    // StopAll leaves the flag raised, so without this the new search would end at once.
    m_Stop = false;
    EnableBusyControls(true);
    if (m_Send) {
        std::vector<RECT> rects;
        for (int i = 0; i < areas.Count(); ++i) rects.push_back(areas.Area(i));
        m_Send(kRaMotionSearch, 0, 0, 0, mode,
               MotionSearchBlock(uint32_t(sensitivity), window.startMinute / 60, window.startMinute % 60,
                                 window.endMinute / 60, window.endMinute % 60, areas.Frame(), rects));
        return;
    }
    Post([this, areas, names, sensitivity, window, camWord, mode](Worker& w) {
        if (!StoreLoaded(w)) return;
        w.at = -1;
        AdvancedSearcher searcher(w.reader, w.decoder);
        int found = 0;
        searcher.FindMotion(
            window, areas, sensitivity,
            [&](const MotionHit& h) {
                // Names of the areas that fired, in area order: a mask of 5 joins the first and
                // third names with a comma.
                std::string detail;
                for (int i = 0; i < 3; ++i)
                    if (h.areas & (1u << i)) detail += (detail.empty() ? "" : ", ") + names[size_t(i)];
                const int s = h.info.time.wHour * 3600 + h.info.time.wMinute * 60 + h.info.time.wSecond;
                const FoundSpan span{s, s, h.info.nCamera};
                const FoundItemPosition place = h.position;
                // Moving the position to the hit lets the next search go on from there. Rows are
                // delivered one by one, so they show up while the search is still running.
                m_Deliver([this, span, place, detail, camWord] {
                    m_nPosition = span.end;
                    AddFoundRow(FoundRowText(camWord, span), place, detail, span, true);
                });
                // Counted before the test, so hit number 4,096 is still listed and then ends the
                // search. Find Next stops after its first hit.
                return ++found < kMaxFoundRows && mode != kAdvFindNext && !m_Stop.load();
            },
            m_Stop);
        const bool full = found >= kMaxFoundRows;
        // Queued behind the rows, and the page is idle again before the message is shown.
        m_Deliver([this, full] {
            StopAll();
            if (full) ShowMessage(kOverMax);
            SearchEnded();
        });
    });
}

void AdvancedSearchCore::OnEventSearch() {
    // Only with "Use" (time select) and a day chosen.
    if (IsBusy() || m_nCamera == 255 || !MultiChecked()) return;
    StartEventSearch(StartMinute(), EndMinute());
}

// Starts from an empty list and replaces whatever was found before. OnEventSearch,
// OnGroupingChanged and ChooseCamera come here, and they check or set the camera first.
void AdvancedSearchCore::StartEventSearch(int startMinute, int endMinute) {
    ClearFoundRows();
    m_nPlayMode = kAdvEventSearch;
    m_Stop = false;
    EnableBusyControls(true);
    const SearchWindow window{m_Date, m_nCamera, startMinute, std::max(startMinute, endMinute)};
    const uint8_t wanted = m_nWanted;
    // Any grouping other than 1 is periodic; the request carries it the other way round, 0 for
    // periodic and 1 for individual.
    const bool periodic = Grouping() != 1;
    if (m_Send) {
        m_Send(kRaEventSearch, periodic ? 0 : 1, 0, 0, 0,
               EventSearchBlock(startMinute / 60, startMinute % 60, window.endMinute / 60,
                                window.endMinute % 60));
        return;
    }
    const std::string camWord = CamWord();
    Post([this, window, wanted, periodic, camWord](Worker& w) {
        if (!StoreLoaded(w)) return;
        w.at = -1;
        AdvancedSearcher searcher(w.reader, w.decoder);
        // The worker fills a list of its own and the page copies it when the search has ended, so
        // event rows appear together. It is shared because the delivered function outlives this
        // job.
        auto rows = std::make_shared<FoundItemList>();
        const auto outcome = searcher.FindEvents(window, wanted, periodic, camWord, *rows, m_Stop);
        m_Deliver([this, rows, outcome] {
            for (int i = 0; i < rows->Count(); ++i) {
                const FoundItemList::Row& r = *rows->At(i);
                AddFoundRow(r.text, r.position, {}, r.span, false);
            }
            StopAll();
            if (outcome == AdvancedSearcher::kFull) ShowMessage(kOverMaxEvent);
            SearchEnded();
        });
    });
}

// A play request with mode 0 tells the recorder to stop; the page does not wait for an answer
// before it goes idle.
void AdvancedSearchCore::OnStop() {
    if (m_Send) m_Send(kRaPlay, 0, 0, 0, 0, {});
    StopAll();
    SearchEnded();
}

void AdvancedSearchCore::SetRemote(RemoteSend send, bool thirdTab) {
    m_Send = std::move(send);
    m_bThirdTab = thirdTab;
}

// Moves the position to the row's end, as a local hit does, so a later motion search continues
// behind it.
void AdvancedSearchCore::AddRow(const FoundSpan& span, const FoundItemPosition& place,
                                const std::string& detail) {
    m_nPosition = span.end;
    AddFoundRow(FoundRowText(CamWord(), span), place, detail, span, true);
}

// Does not call SearchEnded; callers that finish a search add it. A step already posted is not
// withdrawn, and its picture is still shown when it arrives.
void AdvancedSearchCore::StopAll() {
    m_Stop = true;
    m_nPlayMode = kAdvIdle;
    CancelTick();
    // The exchange closes a clip once, however often StopAll is called. Closing is a job of its
    // own, so steps queued earlier can still add their frames.
    if (std::exchange(m_bAvi, false)) {
        // The clip is completed behind the last frame it took.
        Post([this](Worker& w) {
            std::string error;
            const bool created = w.avi && w.avi->CloseAvi(&error) == 1;
            if (!created) OKU_LOG_WARN("search", "clip not completed: %s", error.c_str());
            w.avi.reset();
            m_Deliver([this, created] {
                if (!created) ShowMessage(kTextAviRecordFailed);
                AviEnded(created);
            });
        });
    }
    SetPlayButtons(kAdvIdle);
    EnableBusyControls(false);
}

// ---- a recorder's answers ----------------------------------------------------------------------------

void AdvancedSearchCore::ShowRemoteFrame(const AdvancedFrame& f) {
    RemoteFrame frame;
    frame.version = f.version;
    frame.info = f.info;
    frame.payload = f.payload;
    std::memcpy(frame.side1, f.side1, 16);
    std::memcpy(frame.side2, f.side2, 16);
    // The mode at arrival travels with the frame, since play may have stopped or turned by the
    // time it is decoded.
    const uint8_t mode = m_nPlayMode;
    Post([this, frame, mode](Worker& w) {
        if (!FillFrameData(frame, &w.frame)) return;
        const AdvancedPicturePtr picture = w.Picture(frame.info);
        const tagFrameInfo info = frame.info;
        // A clip takes every frame the recorder plays, as it does locally.
        const bool clipFailed = w.avi && w.avi->AviOpen() && picture && !w.AddClipFrame();
        m_Deliver([this, picture, info, clipFailed, mode] {
            // Several queued frames may fail in a row. The first one's OnStop clears m_bAvi, so
            // the message appears once.
            if (clipFailed && m_bAvi) {
                ShowMessage(kTextAviRecordFailed);
                OnStop();
            }
            if (!picture) return;
            TakeFrame(*picture, info, mode);
            if (m_Kind == AdvSearchKind::kMotion) SetFrameValid(true);
        });
    });
}

// Decoded from w.key rather than w.frame, which must keep the frame on show for the export and the
// clip's title. Nothing is delivered: the key frame just prepares the decoder for frames queued
// behind it.
void AdvancedSearchCore::FeedRemoteKey(const RemoteFrame& key) {
    Post([key](Worker& w) {
        if (FillFrameData(key, &w.key)) w.Feed(w.key, key.info.nCamera);
    });
}

void AdvancedSearchCore::OnResponse(const std::vector<uint8_t>& payload) {
    uint8_t kind = 0;
    uint16_t code = 0;
    // Only a page over a recorder answers; a message that does not fit changes nothing.
    if (!m_Send || !ReadHead(payload, &kind, &code)) return;
    auto refused = [&] {
        OKU_LOG_WARN("search", "advanced response %u of %zu bytes does not hold its fields; ignored", code,
                     payload.size());
    };
    switch (code) {
        case kRaDays:
            if (const auto days = ParseAdvancedDays(payload))
                FillTree(*days);
            else
                refused();
            break;
        case kRaDayMap: {
            auto map = ParseAdvancedDayMap(payload);
            if (!map) return refused();
            // In the event kinds the selection also started a search, so the list is emptied for
            // its rows and the controls stay busy.
            if (m_Kind != AdvSearchKind::kMotion) {
                ClearFoundRows();
                EnableBusyControls(true);
            }
            // An empty map, meaning the recorder had none, is taken as well; the range and boxes
            // then stay as they are.
            TakeMap(std::move(*map));
            SetTableRequest(false);
            break;
        }
        case kRaFrame: {
            const bool searching = m_nPlayMode == kAdvFindAll || m_nPlayMode == kAdvFindNext;
            const auto frame = ParseAdvancedFrame(payload, searching);
            // A frame that does not fit, or with more than three area flags, is dropped unanswered.
            if (!frame) return refused();
            // The hit is listed before the limit is tested, so the row that fills the list is
            // kept. Find Next ends with its first hit, and the frame is still shown after the
            // stop.
            if (searching) {
                std::string detail;
                for (int i = 0; i < 3; ++i)
                    if (frame->hits & (1u << i)) detail += (detail.empty() ? "" : ", ") + AreaName(i);
                const SYSTEMTIME& t = frame->info.time;
                const int second = t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
                AddRow({second, second, frame->info.nCamera}, frame->position, detail);
                if (FoundRows().Count() >= kMaxFoundRows) {
                    ShowMessage(kOverMax);
                    OnStop();
                } else if (m_nPlayMode == kAdvFindNext) {
                    OnStop();
                }
            }
            ShowRemoteFrame(*frame);
            // Sent once the frame is queued, without waiting for it to be decoded.
            m_Send(kRaFrameAck, 0, 0, 0, 0, {});
            SetTableRequest(false);
            break;
        }
        case kRaKeyFrame: {
            // A key frame, or a frame between it and the next one to show: decoded into the reference.
            RemoteFrame key;
            if (!ParseKeyFrame(payload, &key)) return refused();
            FeedRemoteKey(key);
            // Key frames are acknowledged during a motion search but not during play.
            if (m_nPlayMode == kAdvFindAll || m_nPlayMode == kAdvFindNext)
                m_Send(kRaKeyFrameAck, 0, 0, 0, 0, {});
            break;
        }
        case kRaPosition:
            if (const auto at = ParseAdvancedPosition(payload); at && m_nCamera != 255) {
                m_nPosition = *at;
                SetCaption(m_nCamera, *at);
            }
            break;
        case kRaFoundItemDone:
            // Clearing the request flag afterwards lets OnFoundItem accept the next click.
            StopAll();
            SetTableRequest(false);
            break;
        case kRaRow:
            // A row of a search the page has left (no camera chosen) is not listed.
            if (m_nCamera == 255) break;
            if (const auto row = ParseAdvancedRow(payload, Grouping() != 1, m_nCamera)) {
                AddRow(row->span, row->position, {});
                m_Send(kRaRowAck, 0, 0, 0, 0, {});
            } else {
                refused();
            }
            break;
        case kRaPlayState:
            // An unreadable payload gives an empty optional, which never equals 0. The idle test
            // keeps SearchEnded from running again when the page has already stopped itself.
            if (ParseAdvancedU8(payload) == uint8_t{0} && m_nPlayMode != kAdvIdle) {
                StopAll();
                SearchEnded();
            }
            break;
        case kRaSearchState:
            if (const auto result = ParseAdvancedU16(payload)) {
                // Result 0 announces a search that starts. Any other ends it, and 2 also reports
                // that the list is over its limit.
                if (*result == 0) {
                    ClearFoundRows();
                    m_nPlayMode = kAdvEventSearch;
                    EnableBusyControls(true);
                } else {
                    StopAll();
                    if (*result == 2) ShowMessage(kOverMaxEvent);
                    SearchEnded();
                }
            }
            break;
        default:
            break;
    }
}

// ---- found rows, time table --------------------------------------------------------------------------

void AdvancedSearchCore::OnFoundItem(uint8_t click, const std::string&, int row) {
    const FoundItemList::Row* r = FoundRows().At(row);
    // One row or time-table click at a time: a recorder's answer clears the flag.
    if (!r || IsBusy() || (m_pTableModel && m_pTableModel->RequestFlag())) return;
    // The row's own times and camera, never its text, tell which frame it stands for.
    if (m_Send) {
        // Raised before sending, so a second click is ignored until a day map, a frame or a done
        // answer clears it.
        SetTableRequest(true);
        m_Send(kRaFoundItem, 0, 0, 0, 0, FoundItemBlock(click == 1 ? 1 : 2, r->span, r->position));
        return;
    }
    ShowAt(&r->position, r->span);
}

void AdvancedSearchCore::SetTableRequest(bool awaited) {
    if (m_pTableModel) m_pTableModel->SetRequestFlag(awaited ? 1 : 0);
}

void AdvancedSearchCore::ShowAt(const FoundItemPosition* place, const FoundSpan& span, int failMessage) {
    // Everything is copied here, including what `place` points to: that is a row of the found
    // list, which may be cleared before the job runs.
    const SYSTEMTIME day = m_Date;
    const uint8_t camera = m_nCamera;
    const FoundItemPosition at = place ? *place : FoundItemPosition{};
    const bool byPlace = place != nullptr;
    Post([this, day, camera, at, byPlace, span, failMessage](Worker& w) {
        if (!w.Load()) return;
        w.at = -1;
        tagFrameInfo info{};
        tagFrameInfo expected{};
        expected.time = Moment(day, std::max(span.start, 0));
        expected.nCamera = span.start >= 0 ? span.camera : camera;
        int r = SEARCH_NO_FRAME;
        // A place leads straight to the frame, with the expected time and camera passed along when
        // the span has a start. Without a place the day's minute map is read first and the frame
        // is looked up by time.
        if (byPlace)
            r = w.reader.GetFrameData(0, at.drive, uint16_t(at.set), at.entry, &info, &w.frame,
                                      span.start >= 0 ? &expected : nullptr);
        else if (w.reader.Read_MinuteInfo(day.wYear, day.wMonth, day.wDay) == SEARCH_OK)
            r = w.reader.GetFrameData(&expected.time, camera, &info, &w.frame);
        const AdvancedPicturePtr picture = r == SEARCH_OK ? w.Picture(info) : nullptr;
        m_Deliver([this, picture, info, failMessage] {
            if (picture)
                TakeFrame(*picture, info);
            else if (failMessage)
                ShowMessage(failMessage);
        });
    });
}

void AdvancedSearchCore::ExportCurrent(const std::string& path, std::function<void(int)> done) {
    // The last three characters decide the format without regard to case: a name ending in JPG
    // gives 1, bmp gives 0. For any other ending `done` receives -1, and 0 when no picture is
    // drawn.
    std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : path;
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    const int format = tail == "bmp" ? 0 : tail == "jpg" ? 1 : -1;
    if (format < 0 || !PictureDrawn()) {
        if (done) done(format < 0 ? -1 : 0);
        return;
    }
    Post([this, path, format, done](Worker& w) {
        CImageExport exporter;
        std::string error;
        // Saves the picture the worker decoded last when this job's turn comes, so steps queued
        // before it count. A width of 0 means there is none, and the result is 0.
        const int r = w.width && exporter.Allocate()
                          ? exporter.WriteImageFile(w.rgb.data(), 0, uint16_t(w.width), uint16_t(w.height),
                                                    path, uint16_t(format), w.shown, &w.frame, &error)
                          : 0;
        if (!r) OKU_LOG_WARN("search", "the frame was not saved: %s", error.c_str());
        m_Deliver([r, done] {
            if (done) done(r);
        });
    });
}

void AdvancedSearchCore::StartAviExport(const std::string& path, int frameRate, int quality) {
    if (IsBusy() || m_bAvi || !PictureDrawn()) return;
    // Fetched on the page's side before posting, so the job does not have to ask the page for it.
    AviPreviewWindow* captioner = ClipCaptioner();
    Post([this, path, frameRate, quality, captioner](Worker& w) {
        w.avi = std::make_unique<CImageExport>();
        w.avi->SetPreviewWindow(captioner);
        std::string error;
        int r = 1;
        if (!w.avi->Allocate() || !w.avi->OpenAvi(std::filesystem::path(path), quality, frameRate, &error)) {
            r = kTextAviCreationFailed;
        } else if (!w.AddClipFrame()) {
            // The frame on show is the clip's first.
            w.avi->Clip().Abandon();
            r = kTextAviRecordFailed;
        }
        if (r != 1) {
            OKU_LOG_WARN("search", "clip not started: %s", error.c_str());
            w.avi.reset();
        }
        m_Deliver([this, r] {
            if (r != 1) {
                ShowMessage(r);
                AviEnded(false);
                return;
            }
            // Set before play starts, because StopAll completes the clip only while this flag is
            // up.
            m_bAvi = true;
            OnPlay();
            // Play may not start (nothing to play): the clip ends with what it has.
            if (!IsBusy()) StopAll();
        });
    });
}

// Row is the hour and column the minute: camera 2 at 10:05 is cell 2 * 1,440 + 600 + 5 = 3,485.
// The cell is used only after the ranges pass, and an empty map gives 0.
uint8_t AdvancedSearchCore::RecordedReason(int camera, int row, int column) const {
    const size_t cell = size_t(camera) * kDayMinutesOfMap + size_t(row) * 60 + size_t(column);
    return camera >= 0 && camera < kMapCameras && row >= 0 && row < 24 && column >= 0 && column < 60 &&
                   cell < m_Map.size()
               ? m_Map[cell]
               : 0;
}

// Locally this just records the second; the frame is read by a following PlayStep. A recorder
// moves itself and can report the new place in a position answer.
void AdvancedSearchCore::SetPagePosition(uint16_t hour, uint16_t minute) {
    if (m_nCamera == 255) return;
    if (m_Send) {
        m_Send(kRaGoto, hour, minute, 0, 0, {});
        return;
    }
    m_nPosition = hour * 3600 + minute * 60;
}

// When idle this shows the frame at the position; during play it advances by one step unless one
// is still out. A recorder sets its own pace, so nothing happens there.
void AdvancedSearchCore::PlayStep(int) {
    if (m_Send || m_nCamera == 255 || m_nPosition < 0) return;
    if (m_nPlayMode == kAdvIdle)
        ShowAt(nullptr, FoundSpan{m_nPosition, m_nPosition, m_nCamera});
    else if (!m_bStepping)
        PostStep(m_nPlayMode);
}

// ---- the player --------------------------------------------------------------------------------------

void AdvancedSearchCore::StartPlay(uint8_t mode) {
    if (IsBusy() || m_nCamera == 255 || !PictureDrawn() || m_nPosition < 0) return;
    m_nPlayMode = mode;
    m_Stop = false;
    SetPlayButtons(mode);
    EnableBusyControls(true);
    if (m_Send) {
        m_Send(kRaPlay, 0, 0, 0, mode,
               EventSearchBlock(StartMinute() / 60, StartMinute() % 60, EndMinute() / 60, EndMinute() % 60));
        return;
    }
    // A tick left from earlier play is dropped, and the first new one falls a full period from
    // now.
    CancelTick();
    m_nTickPeriod = PlayPeriod();
    ScheduleTick(m_Worker.Now() + std::chrono::milliseconds(m_nTickPeriod));
}

// One step at a time: while m_bStepping is set further presses are ignored, so a held key does not
// fill the queue.
void AdvancedSearchCore::StepOnce(uint8_t mode) {
    if (IsBusy() || m_nCamera == 255 || !PictureDrawn() || m_nPosition < 0 || m_bStepping) return;
    m_nPlayMode = mode;
    if (m_Send) {
        m_Send(kRaPlay, 0, 0, 0, mode,
               EventSearchBlock(StartMinute() / 60, StartMinute() % 60, EndMinute() / 60, EndMinute() % 60));
        return;
    }
    PostStep(mode);
}

void AdvancedSearchCore::ScheduleTick(oku::Executor::TimePoint due) {
    // The tick remembers the epoch it was made in, and OnPlayTick ignores it once CancelTick has
    // moved on.
    const uint64_t epoch = m_nTickEpoch;
    // The tick passes through the worker's queue only for its time; what it does runs here.
    m_nTick = m_Worker.PostAt(
        due, [this, epoch, due] { m_Deliver([this, epoch, due] { OnPlayTick(epoch, due); }); });
}

// Cancel reaches a tick still waiting in the queue; the raised epoch disarms one that has already
// been handed to m_Deliver.
void AdvancedSearchCore::CancelTick() {
    ++m_nTickEpoch;
    if (m_nTick) m_Worker.Cancel(std::exchange(m_nTick, 0));
}

void AdvancedSearchCore::OnPlayTick(uint64_t epoch, oku::Executor::TimePoint due) {
    if (epoch != m_nTickEpoch || (m_nPlayMode != kAdvPlay && m_nPlayMode != kAdvReverse)) return;
    // The next tick a period after this one; one that came late does not make up for the ticks missed.
    const oku::Executor::TimePoint now = m_Worker.Now();
    // Counting from the due time keeps the rhythm: due at 1,000 ms with a period of 40, a tick
    // handled at 1,010 sets the next to 1,040, while one handled at 1,100 sets it to 1,100.
    oku::Executor::TimePoint next = due + std::chrono::milliseconds(m_nTickPeriod);
    if (next < now) next = now;
    ScheduleTick(next);
    // If the last step is still being decoded this tick passes without one, so slow decoding
    // lowers the rate instead of piling up jobs.
    if (!m_bStepping) PostStep(m_nPlayMode);
}

void AdvancedSearchCore::PostStep(uint8_t mode) {
    m_bStepping = true;
    // The step stays inside the time boxes' window.
    const SYSTEMTIME day = m_Date;
    const uint8_t camera = m_nCamera;
    const int from = m_nPosition;
    // The end minute counts in full: boxes of 10:00 and 10:30 allow seconds 36,000 to 37,859.
    const int first = StartMinute() * 60, last = std::max(StartMinute(), EndMinute()) * 60 + 59;
    Post([this, mode, day, camera, from, first, last](Worker& w) {
        AdvancedPicturePtr picture;
        tagFrameInfo info{};
        const int r =
            w.Load() ? w.Step(mode, day, camera, from, first, last, picture, info) : SEARCH_NO_STORE;
        m_Deliver([this, r, picture, info, camera, mode] {
            // Lowered before the camera test, or a step dropped for a changed camera would block
            // all later ones.
            m_bStepping = false;
            // A step that was out when another camera was chosen shows nothing.
            if (m_nCamera != camera) return;
            if (picture) TakeFrame(*picture, info, mode);
            // A step that found nothing to show lets play go on; anything else ends it.
            if (r == SEARCH_OK || r == SEARCH_NO_FRAME) return;
            if (r == AdvancedStepper::kNoKeyFrame || r == kTextAviRecordFailed) ShowMessage(r);
            // A single step needs no stop, since its mode does not count as busy.
            if (m_nPlayMode == kAdvPlay || m_nPlayMode == kAdvReverse) OnStop();
        });
    });
}

void AdvancedSearchCore::OnSpeedReleased() {
    if (m_Send) {
        std::vector<uint8_t> block(4);
        // The period in milliseconds goes out as four little-endian bytes: 40 is sent as 28 00 00
        // 00 in hex.
        oku::bytes::storeLe32(block.data(), uint32_t(PlayPeriod()));
        m_Send(kRaSpeed, 0, 0, 0, 0, block);
        return;
    }
    // Play's next tick a new period from now.
    if ((m_nPlayMode == kAdvPlay || m_nPlayMode == kAdvReverse) && m_nTick) {
        CancelTick();
        m_nTickPeriod = PlayPeriod();
        ScheduleTick(m_Worker.Now() + std::chrono::milliseconds(m_nTickPeriod));
    }
}

void AdvancedSearchCore::OnGoto() {
    if (IsBusy() || m_nCamera == 255) return;
    const int minute = StartMinute();
    // Any recorded reason will do here, not just the wanted one. On an empty minute the start box
    // returns to m_nGotoStart, the last start that was accepted.
    if (RecordedReason(m_nCamera, minute / 60, minute % 60) == 0) {
        ShowMessage(kNoImageData);
        SetTimeBoxes(m_nGotoStart, EndMinute());
        return;
    }
    m_nGotoStart = minute;
    m_nPlayMode = kAdvIdle;
    if (m_Send) {
        m_Send(kRaGoto, uint16_t(minute / 60), uint16_t(minute % 60), 0, 0, {});
        return;
    }
    m_nPosition = minute * 60;
    ShowAt(nullptr, FoundSpan{m_nPosition, m_nPosition, m_nCamera}, kSearchFailed);
}

void AdvancedSearchCore::OnReset() {
    if (IsBusy() || m_nCamera == 255) return;
    const bool motion = m_Kind == AdvSearchKind::kMotion;
    // Without time select the event kinds already search the full range, so there is no window to
    // put back.
    if (!motion && !MultiChecked()) return;
    SetTimeBoxes(m_nFirstMinute, m_nLastMinute);
    m_nGotoStart = m_nFirstMinute;
    // Only the motion kind goes back to the first frame; the event kinds restore the boxes and
    // keep the picture on show.
    if (motion) {
        m_nPlayMode = kAdvIdle;
        m_nPosition = m_nFirstMinute * 60;
        if (!m_Send) ShowAt(nullptr, FoundSpan{m_nPosition, m_nPosition, m_nCamera});
    }
    if (m_Send) m_Send(kRaReset, 0, 0, 0, 0, {});
}

}  // namespace oku::search
