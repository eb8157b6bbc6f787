#include "ui/settings/SettingsPage.h"

#include <QGridLayout>
#include <QLabel>

#include "actions/SettingsActions.h"
#include "game/CustomArchives.h"
#include "game/OperatorPrograms.h"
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
#include "ui/platform/JobRunner.h"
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
    m_files->hide();
    grid->addWidget(m_files, row++, 0, 1, 3);
    grid->setRowStretch(row, 1);

    followLanguage(this, [=, this] {
        using namespace store::msg;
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

    connect(m_languages, qOverload<int>(&QComboBox::activated), this, &SettingsPage::storeLanguage);
    connect(m_apply, &QPushButton::clicked, this, &SettingsPage::applyArchive);
    connect(m_remove, &QPushButton::clicked, this, &SettingsPage::removeArchive);
    connect(m_setup, &QPushButton::clicked, this, &SettingsPage::openSetup);
    connect(m_restore, &QPushButton::clicked, this, &SettingsPage::restoreBackup);
    connect(m_reset, &QPushButton::clicked, this, &SettingsPage::resetUpdateList);
    connect(m_files, &QPushButton::clicked, this, &SettingsPage::openFilesDownload);
}

void SettingsPage::setNoticeWindow(NoticeWindow* notice) { m_notice = notice; }

void SettingsPage::prepare() {
    const int language = store::readLanguageSetting();
    m_languages->setCurrentIndex(language >= 0 && language <= 2 ? language : -1);
    m_archives->clear();
    for (const auto& archive : game::listCustomArchives(customFolder()))
        m_archives->addItem(QString::fromStdString(platform::pathText(archive.stem())));
    const store::Configuration configuration = store::Configuration::read();
    m_mainArchive = configuration.mainArchive;
    // Without the folder there is nothing to apply (read again each time the page opens).
    m_apply->setEnabled(fs::is_directory(customFolder()));
    if (!configuration.filesPackageUrl.empty()) m_files->show();
    // The set-up button only where the configuration names a set-up program.
    m_setup->setVisible(!configuration.setupProgram.empty());
    m_archives->setCurrentIndex(platform::fileExists(platform::dataFolder() / "tools.json")
                                    ? store::readFolderCodePage(platform::pathText(platform::dataFolder()))
                                    : -1);
}

void SettingsPage::storeLanguage(int index) { changeLanguage(index); }

void SettingsPage::runAction(std::function<actions::SettingsNotice()> action) {
    // The action runs on a worker (a restore copies the whole archive); its notice follows.
    runInBackground<actions::SettingsNotice>(
        this, std::move(action), [this](Outcome<actions::SettingsNotice>& outcome) {
            actions::SettingsNotice shown;
            try {
                shown = outcome.get();
            } catch (const std::exception& e) {
                store::EventLog::note(store::playerText(store::msg::kSomethingWentWrong), e.what());
                shown = {store::msg::kSomethingWentWrong, store::playerText(store::msg::kSomethingWentWrong)};
            }
            if (!shown.text.empty()) showNotice(this, QString::fromStdString(shown.text));
            emit actionFinished(QString::fromStdString(shown.text));
            if (shown.key == store::msg::kRestored || shown.key == store::msg::kUpdateListReset) emit updatesUndone();
        });
}

void SettingsPage::applyArchive() {
    // An entry without a name has nothing to apply.
    if (m_archives->currentIndex() >= 0 && m_archives->currentText().isEmpty()) return;
    const int position = m_archives->currentIndex();
    runAction([position] { return actions::SettingsActions::applyCustomArchive(position); });
}

void SettingsPage::removeArchive() {
    const bool windowWording = m_variant == Variant::Window;
    m_archives->setCurrentIndex(-1);
    runAction([windowWording] { return actions::SettingsActions::removeCustomArchive(windowWording); });
}

void SettingsPage::openSetup() {
    const auto setup = game::operatorProgram(store::Configuration::read().setupProgram);
    if (!setup) {
        store::EventLog::note("Refused to start the set-up program", setup.reason());
        return;
    }
    platform::openFile(platform::pathText(setup.value()), "", platform::pathText(platform::programFolder()));
}

void SettingsPage::restoreBackup() {
    askQuestion(this, uiText(store::msg::kRestoreQuestion), [this] {
        const std::string mainArchive = m_mainArchive;
        runAction([mainArchive] { return actions::SettingsActions::restoreBackup(mainArchive); });
    });
}

void SettingsPage::resetUpdateList() {
    askQuestion(this, uiText(store::msg::kResetUpdateListQuestion),
                [this] { runAction([] { return actions::SettingsActions::resetUpdateList(); }); });
}

void SettingsPage::openFilesDownload() {
    // The window is optional; the signal below is sent with or without it.
    if (m_notice) m_notice->openFilesPackagePage();
    emit filesDownloadOpened();
}

}  // namespace vorn::ui
