/*
 * Fills a fixed-size dialog with four read-only values, all read once while it is built. An
 * adapter presents the skin's version block as a version resource, so the ordinary version reader
 * can pick the product version and name from it. The system's version and the machine's address
 * come from helper functions. Each value label carries its control number as object name, which is
 * how a field is found again later. Opening hands the finished dialog and the caller's callback to
 * the shared dialog opener.
 */
#include "client/CVersionDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "client/core/VersionInfoReader.h"
#include "common/DialogLook.h"
#include "skins/Skin.h"

namespace {

// The skin's version block as a module's version information: one translation, its texts.
class SkinVersion : public oku::client::VersionResource {
public:
    explicit SkinVersion(const oku::skin::Skin& skin) : m_Skin(skin) {}
    std::optional<std::array<uint8_t, 52>> FixedInfo() const override { return std::nullopt; }
    std::vector<uint32_t> Translations() const override {
        // Language in the low word, code page in the high word: 0x0409 and 0x04B0 give 0x04B00409.
        return {uint32_t(m_Skin.versionLanguage()) | uint32_t(m_Skin.versionCodePage()) << 16};
    }
    std::optional<std::string> Query(std::string_view path) const override {
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", m_Skin.versionLanguage(),
                      m_Skin.versionCodePage());
        // The match is exact, upper-case hex digits included. With 0x0409 and 0x04B0 the path must
        // start with \StringFileInfo\040904B0\, and a path for another language or code page finds
        // nothing.
        if (path.substr(0, std::strlen(prefix)) != prefix) return std::nullopt;
        const std::string_view name = path.substr(std::strlen(prefix));
        // The index in kFieldNames is cast straight to VersionField, so both lists must keep the
        // same order.
        for (int f = 0; f < oku::client::CVersionInfoReader::kFieldCount; ++f)
            if (name == oku::client::CVersionInfoReader::kFieldNames[f]) {
                const QString v = m_Skin.version(static_cast<oku::skin::VersionField>(f));
                // An empty text counts as a field that is absent.
                if (v.isEmpty()) return std::nullopt;
                return v.toStdString();
            }
        return std::nullopt;
    }

private:
    const oku::skin::Skin& m_Skin;
};

}  // namespace

CVersionDlg::CVersionDlg(const oku::skin::Skin* skin, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(skin->dialog(kTemplate).caption);
    setFixedSize(300, 218);

    auto* program = new QGroupBox(QStringLiteral("Program Info"), this);
    program->setGeometry(10, 8, 280, 74);
    auto* system = new QGroupBox(QStringLiteral("System Info"), this);
    system->setGeometry(10, 90, 280, 74);

    oku::client::CVersionInfoReader reader;
    reader.Read(SkinVersion(*skin), oku::client::UserLanguageId());
    AddField(IDC_VERSION, QStringLiteral("Version         : "), 22, program)
        ->setText(QString::fromStdString(reader.GetProductVersion()));
    AddField(IDC_BUILD, QStringLiteral("Build             : "), 46, program)
        ->setText(QString::fromStdString(reader.GetProductName()));
    AddField(IDC_OSTYPE, QStringLiteral("OS version   : "), 22, system)
        ->setText(QString::fromStdString(oku::client::SystemVersionText()));
    AddField(IDC_IP, QStringLiteral("       IP          : "), 46, system)
        ->setText(QString::fromStdString(oku::client::MachineAddressText()));

    m_pOk = new QPushButton(skin->string(118), this);
    m_pOk->setObjectName(QString::number(kIdOk));
    m_pOk->setGeometry(108, 178, 84, 28);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}

QLabel* CVersionDlg::AddField(int id, const QString& label, int y, QWidget* group) {
    auto* caption = new QLabel(label, group);
    caption->setGeometry(12, y, 96, 18);
    auto* value = new QLabel(group);
    value->setObjectName(QString::number(id));
    // The caption without padding and colon: "OS version   : " becomes "OS version".
    value->setAccessibleName(label.trimmed().remove(QLatin1Char(':')).trimmed());
    value->setGeometry(110, y, 162, 18);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    caption->setBuddy(value);
    return value;
}

QLabel* CVersionDlg::Field(int id) const {
    // The search goes down through the group boxes; an id that no label carries gives null.
    return findChild<QLabel*>(QString::number(id));
}

void CVersionDlg::Open(std::function<void(int)> done) {
    oku::OpenDialog(*this, std::move(done));
}
