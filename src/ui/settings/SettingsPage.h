#pragma once
// The content of the settings, shared by the sliding panel of the main window and the settings
// window: the message language, the custom GRF archive ("Black Floor") applied and removed, the
// operator's set-up program, the restore of the main archive's backup, the reset of the applied
// updates, and the button that opens the download of the files package.
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "actions/SettingsActions.h"

namespace vorn::ui {

class NoticeWindow;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // The sliding panel and the window differ in two texts and in what the package button does.
    enum class Variant { Panel, Window };

    SettingsPage(Variant variant, QWidget* parent = nullptr);

    // Reads the language, the custom archive listing and the configuration into the controls.
    void prepare();
    void setNoticeWindow(NoticeWindow* notice);

    // The actions of the buttons.
    void storeLanguage(int index);
    void applyArchive();
    void removeArchive();
    void openSetup();
    void restoreBackup();
    void resetUpdateList();
    void openFilesDownload();

    QComboBox* archiveList() const { return m_archives; }
    QComboBox* languageList() const { return m_languages; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* filesButton() const { return m_files; }

signals:
    // The files package download was opened (the window variant then closes itself).
    void filesDownloadOpened();
    // An action's job ended; `notice` is what it said (empty: nothing).
    void actionFinished(const QString& notice);
    // Restore or Reset Update List undid applied updates: an update run should follow at once.
    void updatesUndone();

private:
    void runAction(std::function<actions::SettingsNotice()> action);

    Variant m_variant;
    std::string m_mainArchive;
    QComboBox* m_archives = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_setup = nullptr;
    QComboBox* m_languages = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_files = nullptr;
    QPointer<NoticeWindow> m_notice;
};

}  // namespace vorn::ui
