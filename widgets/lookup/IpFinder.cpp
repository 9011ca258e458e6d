/*
 * Gives a calling program a recorder's address in two ways: the operator picks it in the lookup
 * dialog, or one ID is asked while a wait dialog runs. Both check their arguments before building
 * a window, and write to the buffer through copyAddress.
 */
#include "widgets/lookup/IpFinder.h"

#include <QApplication>
#include <cstring>

#include "widgets/lookup/CGetIpDialog.h"
#include "widgets/lookup/CUpdatingIpDialog.h"
#include "libs/lookup/ResolveAddress.h"
#include "platform/KeyStore.h"

namespace {

bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Only a well-formed address goes to the caller, whole and terminated.
bool copyAddress(const std::string& text, char* address, size_t size) {
    oku::lookup::Address parsed;
    // The text must be shorter than the buffer to leave room for the NUL: 15 characters fit in 16
    // bytes, not in 15.
    if (!oku::lookup::parseAddressText(text, parsed) || text.size() >= size) return false;
    std::memcpy(address, text.data(), text.size());
    address[text.size()] = '\0';
    return true;
}

}  // namespace

int GetIP(char* address, size_t addressSize) {
    if (!address || addressSize < kIpFinderAddressSize || !haveWidgets()) return 0;
    CGetIpDialog dialog(oku::KeyStore::machine());
    if (dialog.DoModal() != CGetIpDialog::kIdOk) return 0;
    return copyAddress(dialog.Result(), address, addressSize) ? 1 : 0;
}

char QGetIP(char* address, size_t addressSize, const char* id, int kind) {
    if (!address || addressSize < kIpFinderAddressSize || !id || !haveWidgets()) return 0;
    // Declared before the model that reports to it, so it is destroyed after the model.
    CUpdatingIpDialog wait;
    oku::lookup::GetIpOptions options;
    options.timeouts = oku::lookup::kQuickTimeouts;
    oku::lookup::GetIpModel model(
        wait, oku::KeyStore::machine(),
        kind != 0 ? oku::lookup::LookupMode::QuickSecond : oku::lookup::LookupMode::Quick, options);
    model.SetId(id);
    if (!model.StartSearch()) return 1;
    if (!wait.Run()) return 2;
    return copyAddress(model.result(), address, addressSize) ? 10 : 2;
}
