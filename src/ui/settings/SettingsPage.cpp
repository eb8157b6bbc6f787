/*
 * Builds the settings page and carries out its buttons' actions on the files in the program and
 * data folders. The constructor creates the widgets without texts, and one language handler fills
 * them in. prepare then loads the stored state, and has to run before the actions: the notices use
 * its language table and the restore uses its main archive. "tools.json" in the data folder marks
 * a custom archive as applied, so applying stops while it exists and removing deletes it.
 */
#include "ui/settings/SettingsPage.h"

#include <QGridLayout>
#include <QLabel>

#include "game/CustomArchives.h"
#include "game/GrfBackup.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "store/RecordFiles.h"
#include "store/ToolsFile.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace fs = std::filesystem;

namespace {

fs::path customFolder() { return platform::programFolder() / "Custom GRF"; }

QLabel* heading(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; font-size: 12pt; }"));
    return label;
}

QLabel* hint(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: #b8c4e0; font-size: 9pt; }"));
    return label;
}

}  // namespace

SettingsPage::SettingsPage(Variant variant, QWidget* parent) : QWidget(parent), m_variant(variant) {
    setObjectName(QStringLiteral("settingsPage"));
    setStyleSheet(QStringLiteral(
        "QPushButton { background: #2b3a5c; color: white; border: none; border-radius: 4px; padding: 5px 10px; }"
        "QPushButton:hover { background: #46609a; } QPushButton:disabled { color: #7f8aa3; }"
        "QComboBox { background: #0d1426; color: white; border: 1px solid #46609a; border-radius: 4px; padding: 3px; "
        "}"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 12, 16, 12);
    // Only the last widget of a row advances the counter, so widgets added before it share that
    // row: the title takes row 0, the hint row 1, and the archive list, apply and remove buttons
    // share row 2.
    int row = 0;
    auto* blackFloorTitle = heading(this);
    grid->addWidget(blackFloorTitle, row++, 0, 1, 3);
    auto* blackFloorHint = hint(this);
    grid->addWidget(blackFloorHint, row++, 0, 1, 3);
    m_archives = new QComboBox(this);
    m_archives->setObjectName(QStringLiteral("archiveList"));
    grid->addWidget(m_archives, row, 0);
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("applyButton"));
    grid->addWidget(m_apply, row, 1);
    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    // The button's own style wins over the page's only where both set a property, so the text
    // turns red while the background and padding still come from the page.
    m_remove->setStyleSheet(QStringLiteral("QPushButton { color: #ff5a5a; }"));
    grid->addWidget(m_remove, row++, 2);
    m_setup = new QPushButton(this);
    m_setup->setObjectName(QStringLiteral("setupButton"));
    grid->addWidget(m_setup, row++, 0, 1, 3);

    auto* languageTitle = heading(this);
    grid->addWidget(languageTitle, row++, 0, 1, 3);
    auto* languageHint = hint(this);
    grid->addWidget(languageHint, row++, 0, 1, 3);
    m_languages = new QComboBox(this);
    m_languages->setObjectName(QStringLiteral("languageList"));
    // Each language by the name the list has always shown, whatever the current language.
    m_languages->addItems({QStringLiteral("English"), QStringLiteral("Brazil"), QStringLiteral("Spanish")});
    grid->addWidget(m_languages, row++, 0, 1, 3);

    auto* restoreTitle = heading(this);
    grid->addWidget(restoreTitle, row++, 0, 1, 3);
    auto* restoreHint = hint(this);
    restoreHint->setWordWrap(true);
    grid->addWidget(restoreHint, row, 0, 1, 2);
    m_restore = new QPushButton(this);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    grid->addWidget(m_restore, row++, 2);
    m_reset = new QPushButton(this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    grid->addWidget(m_reset, row, 0, 1, 2);
    auto* resetHint = hint(this);
    resetHint->setWordWrap(true);
    grid->addWidget(resetHint, row++, 2);
    m_files = new QPushButton(this);
    m_files->setObjectName(QStringLiteral("filesButton"));
    // Stays hidden until prepare finds an address for the files package in the configuration.
    m_files->hide();
    grid->addWidget(m_files, row++, 0, 1, 3);
    // By now the counter is one past the last used row (11, after rows 0 to 10). That empty row
    // takes the spare height and keeps the controls together at the top.
    grid->setRowStretch(row, 1);

    // The title and hint labels are local pointers captured by value; they are children of the
    // page, so they live as long as it does. The notices' table is empty until prepare fills it,
    // and is left so here.
    followLanguage(this, [=, this] {
        using namespace store::msg;
        // The notices of the actions follow the new language as well.
        if (!m_languageTable.empty())
            m_languageTable = store::languageTableFor(store::readLanguageSetting(), m_languageTable);
        blackFloorTitle->setText(uiText(kBlackFloorTitle));
        blackFloorHint->setText(uiText(kBlackFloorHint));
        m_apply->setText(uiText(kApply));
        m_remove->setText(uiText(kRemove));
        m_setup->setText(uiText(kOpenSetup));
        languageTitle->setText(uiText(kLanguageTitle));
        languageHint->setText(uiText(kLanguageHint));
        restoreTitle->setText(uiText(kRestoreTitle));
        restoreHint->setText(uiText(kRestoreHint));
        m_restore->setText(uiText(kRestore));
        m_reset->setText(uiText(kResetUpdateList));
        resetHint->setText(uiText(kAskAdminFirst));
        m_files->setText(uiText(m_variant == Variant::Panel ? kDownloadFixFiles : kDownloadFullGrf));
    });

    // Qt sends activated only for a choice by the user, so setting the index in prepare does not
    // store the language again.
    connect(m_languages, qOverload<int>(&QComboBox::activated), this, &SettingsPage::storeLanguage);
    connect(m_apply, &QPushButton::clicked, this, &SettingsPage::applyArchive);
    connect(m_remove, &QPushButton::clicked, this, &SettingsPage::removeArchive);
    connect(m_setup, &QPushButton::clicked, this, &SettingsPage::openSetup);
    connect(m_restore, &QPushButton::clicked, this, &SettingsPage::restoreBackup);
    connect(m_reset, &QPushButton::clicked, this, &SettingsPage::resetUpdateList);
    connect(m_files, &QPushButton::clicked, this, &SettingsPage::openFilesDownload);
}

void SettingsPage::setNoticeWindow(NoticeWindow* notice) { m_notice = notice; }

std::string SettingsPage::text(const std::string& key) const { return store::languageText(key, m_languageTable); }

void SettingsPage::prepare() {
    const int language = store::readLanguageSetting();
    m_languageTable = store::languageTableFor(language, "eng.json");
    // The stored number is the position in the list: 0 selects English, 1 Brazil and 2 Spanish.
    // Another number, such as 3, gives -1 and leaves nothing selected.
    m_languages->setCurrentIndex(language >= 0 && language <= 2 ? language : -1);
    // Emptied first, so that preparing the page again does not list the archives twice.
    m_archives->clear();
    for (const auto& archive : game::listCustomArchives(customFolder()))
        m_archives->addItem(QString::fromStdString(archive.stem().string()));
    const store::Configuration configuration = store::Configuration::read();
    // Kept for restoreBackup, which does not read the configuration itself.
    m_mainArchive = configuration.mainArchive;
    // Without the folder there is nothing to apply (the button stays off until a restart).
    if (!fs::is_directory(customFolder())) m_apply->setEnabled(false);
    if (!configuration.filesPackageUrl.empty()) m_files->show();
    // Has to follow the filling of the list, because Qt selects the first item added to an empty
    // combo box. Without an applied archive the -1 undoes that, so the player must choose one
    // before applying.
    m_archives->setCurrentIndex(platform::fileExists(platform::dataFolder() / "tools.json")
                                    ? store::readFolderCodePage(platform::dataFolder().string())
                                    : -1);
}

void SettingsPage::storeLanguage(int index) { changeLanguage(index); }

void SettingsPage::applyArchive() {
    // An applied archive has to be removed before another can be applied, even if the same one is
    // selected.
    if (platform::fileExists(platform::dataFolder() / "tools.json")) {
        showNotice(this, QString::fromStdString(text(store::msg::kCustomArchiveAlreadyApplied)));
        return;
    }
    if (m_archives->currentIndex() < 0) {
        showNotice(this, QString::fromStdString(text(store::msg::kSelectCustomArchive)));
        return;
    }
    if (m_archives->currentText().isEmpty()) return;
    // The archive is identified by its position in the list, not by the name shown, so the list
    // must keep the order in which listCustomArchives returned it.
    if (game::applyCustomArchive(customFolder(), platform::programFolder(), platform::dataFolder(),
                                 m_archives->currentIndex()))
        showNotice(this, QString::fromStdString(text(store::msg::kCustomArchiveApplied)));
}

void SettingsPage::removeArchive() {
    // Looked up before "tools.json" is deleted below; prepare, too, reads this number only while
    // that file exists.
    const std::string name =
        game::customArchiveName(customFolder(), store::readFolderCodePage(platform::dataFolder().string()));
    const fs::path archive = platform::programFolder() / name;
    std::error_code ec;
    // With an empty name the path would be the program folder itself, so nothing is removed in
    // that case.
    if (!name.empty() && fs::is_regular_file(archive, ec)) fs::remove(archive);
    // remove returns true only when it deleted something, so a missing "tools.json" or a failed
    // deletion shows no notice.
    if (fs::remove(platform::dataFolder() / "tools.json", ec)) {
        // The name follows the first text after a space. Outside the panel variant the closing
        // text is joined directly to the name, so any space between them has to come from that
        // text.
        const std::string message =
            m_variant == Variant::Panel
                ? text(store::msg::kCustomArchiveRemoved) + " " + name + "!"
                : text(store::msg::kCustomArchiveRemoved) + " " + name + text(store::msg::kSuccessfully) + "!";
        showNotice(this, QString::fromStdString(message));
    }
    // Cleared whether or not anything was removed, so the next apply needs a new choice.
    m_archives->setCurrentIndex(-1);
}

void SettingsPage::openSetup() {
    // Read at each click rather than kept from prepare.
    const std::string setup = store::Configuration::read().setupProgram;
    platform::openFile(setup, "", platform::programFolder().string());
}

void SettingsPage::restoreBackup() {
    askQuestion(this, QString::fromStdString(text(store::msg::kRestoreQuestion)), [this] {
        // The archive comes back with the records that describe it, so the next run applies
        // every update made after the backup; a missing backup or a failed copy is said so.
        std::string error;
        // The error detail goes to the event log only; the player sees one of the fixed texts
        // chosen below.
        const auto result = game::GrfBackup::restore(m_mainArchive, &error);
        // A missing backup or another run in progress is an expected answer and gets a notice
        // without a log entry.
        if (result == game::GrfBackup::Restore::Failed)
            store::EventLog::append(text(store::msg::kRestoreFailed), error);
        const char* key = result == game::GrfBackup::Restore::Restored   ? store::msg::kRestored
                          : result == game::GrfBackup::Restore::NoBackup ? store::msg::kNoBackup
                          : result == game::GrfBackup::Restore::RunGoing ? store::msg::kAnotherRunGoing
                                                                         : store::msg::kRestoreFailed;
        showNotice(this, QString::fromStdString(text(key)));
    });
}

void SettingsPage::resetUpdateList() {
    askQuestion(this, QString::fromStdString(text(store::msg::kResetUpdateListQuestion)), [this] {
        std::error_code ec;
        // The notice depends on this file alone: remove returns false both when the ledger does
        // not exist and when it cannot be deleted, and either case shows the failure text.
        const bool removed = fs::remove(platform::dataFolder() / store::records::kLedger, ec);
        // The result is ignored, since the pending file may well not exist.
        fs::remove(platform::dataFolder() / store::records::kLedgerPending, ec);
        showNotice(this, QString::fromStdString(
                             text(removed ? store::msg::kUpdateListReset : store::msg::kUpdateListResetFailed)));
    });
}

void SettingsPage::openFilesDownload() {
    // The window is optional; the signal below is sent with or without it.
    if (m_notice) m_notice->openFilesPackagePage();
    emit filesDownloadOpened();
}

}  // namespace vorn::ui
