// The set-up sheet's recorder side without widgets: the headless part every recorder page shares
// (RecorderPage: its copy of the slot's configuration, the bytes it edits, whether it changed), and
// the driver's write-back after OK: each changed page's bytes into the slot's configuration, the
// sections to send and the page flags of the configuration change request (code 170).
//
// A page's copy is the whole configuration image; the page edits only the bytes its form binds (and
// any further ranges it names). After OK only changed pages write back, and only their own bytes, so
// the sections sent differ from the slot's configuration exactly where the operator changed something
// (and a refresh the recorder sent while the sheet was open survives in every other byte).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/core/ConfigChangeRequest.h"
#include "client/core/RecorderConfig.h"
#include "client/core/SetupForm.h"

namespace oku::client::setup {

// A page's blocks are the four sections of its copy: block tag - 1.
inline constexpr int BlockOfTag(int tag) {
    return tag - 1;
}

class RecorderPage {
public:
    virtual ~RecorderPage();

    // The page's bound controls over the four sections of its copy.
    virtual const Form& PageForm() const = 0;
    // Its flag in ConfigChangeFlags, and the sections a change of it sends.
    virtual ConfigChangeFlags::Index FlagIndex() const = 0;
    virtual unsigned Sections() const = 0;
    // The bytes the page writes back: its form's, unless a page names more.
    virtual std::vector<ByteRange> Ranges() const { return PageForm().Ranges(); }
    // What a change of the page adds to the request (its flag and its sections, by default).
    virtual void AddChange(ConfigChangeFlags& flags, unsigned& sections) const;

    // The driver's copy-in before the sheet runs.
    void CopyIn(const RecorderConfig& slot);
    // Any bound byte differs from the copy-in, or a handler set the flag.
    bool Modified() const;
    // The page's bytes into the slot's configuration.
    void WriteBack(RecorderConfig& slot) const;

    // The form over the copy.
    FormValues Load() const;
    FormRefusal Store(const FormValues& values);

    RecorderConfig& Copy() { return *m_Config; }
    const RecorderConfig& Copy() const { return *m_Config; }
    uint8_t m_bModified = 0;  // for changes no form control shows (buttons, sub-dialogs)

protected:
    RecorderPage();

private:
    std::unique_ptr<RecorderConfig> m_Config, m_Original;
};

// The result of OK on the recorder side.
struct ConfigWriteBack {
    unsigned sections = 0;
    ConfigChangeFlags flags;
    bool Any() const { return sections != 0; }
};

// Writes every changed page back into `slot`, in the order given, and says what to send.
ConfigWriteBack WriteBackPages(std::span<RecorderPage* const> pages, RecorderConfig& slot);

// The sensor and digital-output pages are offered for every model but these two.
bool SensorPagesShown(uint32_t model);

// ---- the recorder system page's fields ------------------------------------------------------------

enum DvrSystemControl : int {
    kIdcSiteLocation = 3105,
    kIdcAdminName = 3032,
    kIdcAdminAddress = 3033,
    kIdcAdminTelephone = 3034,
    kIdcNetworkUse = 3116,
    kIdcServerPort = 3117,
    kIdcRecorderSoundUse = 3134,
};

// The headless part of the recorder system page: the site texts and the network group.
class DvrSystemPageCore : public RecorderPage {
public:
    const Form& PageForm() const override;
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kSystemPage; }
    unsigned Sections() const override { return kSendSystem; }
};

}  // namespace oku::client::setup
