/*
 * Works out how the search program is to be launched, finds the help page, and starts and collects
 * child processes from one folder. PlanSearchStart picks the mode first, because both the
 * arguments and the decision to hand over a login depend on it. Start records the pid of each
 * child it gets going, and Reap drops those that are gone; the destructor only reaps, it does not
 * stop a child that still runs.
 */
#include "client/core/SiblingPrograms.h"

#include <string.h>

#include <algorithm>

#include "client/core/CallbackAccount.h"
#include "client/core/MainWindowModel.h"
#include "client/core/RecorderLinkState.h"
#include "common/core/SearchLaunch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace oku::client {

SearchStart::~SearchStart() {
    // explicit_bzero is used because a plain memset on memory about to be freed may be optimised
    // away.
    if (login && !login->empty()) ::explicit_bzero(login->data(), login->size());
}

uint8_t SearchModeFor(bool connected, uint8_t linkKind) {
    if (!connected) return kLaunchLocal;
    switch (linkKind) {
        case kLinkTcp:
        case kLinkDynamic:
            return kLaunchNetwork;
        case kLinkModem:
            return kLaunchModem;
        case kLinkMulti:
            return kLaunchMultiConnect;
        default:
            return kLaunchOtherLink;
    }
}

void PlanSearchStart(uint32_t clientWindow, const SlotForSearch& slot, const CallbackAccount& service,
                     SearchStart& out) {
    out.mode = SearchModeFor(slot.connected, slot.linkKind);
    out.args = BuildSearchArguments(clientWindow, out.mode, slot.port, slot.address);
    out.login.reset();
    if (out.mode == kLaunchNetwork && slot.link)
        out.login = slot.link->HandedLogin(service.id, service.password);
}

std::optional<std::filesystem::path> InstalledHelpPage(const std::filesystem::path& folder) {
    auto page = findExisting(folder / kHelpPage);
    std::error_code ec;
    // With the error_code overload a file-system failure gives false instead of an exception, so
    // an unreadable page counts as missing.
    if (!page || !std::filesystem::is_regular_file(*page, ec)) return std::nullopt;
    return page;
}

SiblingPrograms::SiblingPrograms() : m_Folder(installDir()) {}

SiblingPrograms::~SiblingPrograms() {
    Reap();
}

pid_t SiblingPrograms::Start(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::string>& secret) {
    // Reaping on every start keeps the list from growing when nobody else calls Reap.
    Reap();
    const pid_t pid = startProcess(m_Folder / program, args, secret);
    if (pid < 0)
        OKU_LOG_WARN("client", "%s could not be started from %s", program.c_str(), m_Folder.c_str());
    else
        m_Started.push_back(pid);
    return pid;
}

void SiblingPrograms::Reap() {
    // A child someone else has collected is gone as well.
    std::erase_if(m_Started, [](pid_t pid) { return waitProcess(pid, 0) != -1 || !processAlive(pid); });
}

}  // namespace oku::client
