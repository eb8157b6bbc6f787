/*
 * Runs the settings page and its window on a throwaway install folder and checks both the widgets
 * and the files an action leaves behind. A test writes its files first, calls prepare() so that
 * the page reads them, then starts an action. Results arrive later through actionFinished, so
 * notice() waits for that signal before it reads and closes the message box. Actions that ask
 * first need answerBox() for the question and then notice() for the outcome, in that order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "UiSupport.h"
#include "store/EncipheredFile.h"
#include "store/Language.h"
#include "support/GrfBytes.h"
#include "support/TempInstall.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsWindow.h"

namespace vorn::ui {
namespace {

using test::TempInstall;

// The message box the settings opened last, if one is open.
QMessageBox* openBox() {
    // Boxes already closed but not yet deleted are skipped by the visibility check. The list has
    // no promised order, so the result is definite only while a single box is open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The text of the open box, closed with `answer`; empty when none is open.
std::string answerBox(QMessageBox::StandardButton answer = QMessageBox::Ok) {
    // Lets queued events run first, so a box that is just about to open is found.
    test::pumpFor(10);
    QMessageBox* box = openBox();
    if (!box) return {};
    // Copied before the click, because closing the box may delete it.
    const std::string text = box->text().toStdString();
    // button() gives null when the box lacks that answer; closing it instead keeps it from staying
    // open into the next check.
    if (box->button(answer))
        box->button(answer)->click();
    else
        box->close();
    test::pumpFor(10);
    return text;
}

// The notices of a page's actions, in the order they end (their jobs run on workers).
struct Notices {
    // The spy counts only signals sent after it is made, so this must exist before the page's
    // first action.
    explicit Notices(SettingsPage& page) : finished(&page, &SettingsPage::actionFinished) {}
    // The next action's notice, answered; empty when the action said nothing.
    std::string next() {
        // Waits for a total, not for a new signal: an action that finished before this call still
        // counts. Starting two actions before one call would pair the notice with the wrong
        // action.
        const int want = ++seen;
        EXPECT_TRUE(test::pumpUntil([&] { return finished.count() >= want; }));
        return answerBox();
    }
    QSignalSpy finished;
    int seen = 0;
};

// Member order matters: the install folder is made before the page and outlives it, and the
// notices are attached to a finished page and go first.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.write("Custom GRF/alpha.grf", "ALPHA");
        install.write("Custom GRF/Beta.GRF", "BETA");
        // Must stay out of the archive list, which is why the tests expect two entries from three
        // files.
        install.write("Custom GRF/readme.txt", "not an archive");
        store::writeConfigPairs({"GRF_NAME", "data.grf", "SETUP", ""}, install.data());
    }
    std::string text(const std::string& key) { return store::languageText(key, "eng.json"); }
    std::string notice() { return notices.next(); }
    TempInstall install;
    SettingsPage page{SettingsPage::Variant::Panel};
    Notices notices{page};
};

TEST_F(SettingsTest, PreparingReadsTheLanguageTheListingAndTheConfiguration) {
    store::writeLanguageSetting(1);
    // folderCp is the position in the list, so 1 selects "Beta" after "alpha" at 0.
    install.write("vorn/tools.json", R"({"folderCp": 1})");
    page.prepare();
    EXPECT_EQ(page.languageList()->currentText(), "Brazil");
    ASSERT_EQ(page.archiveList()->count(), 2);
    EXPECT_EQ(page.archiveList()->itemText(0), "alpha");
    EXPECT_EQ(page.archiveList()->itemText(1), "Beta");
    EXPECT_EQ(page.archiveList()->currentIndex(), 1);
    EXPECT_TRUE(page.applyButton()->isEnabled());
    // isHidden() is asked because the page itself is not shown here; isVisible() would be false
    // for its buttons in either case.
    EXPECT_TRUE(page.filesButton()->isHidden());                           // no package address
    EXPECT_TRUE(page.findChild<QPushButton*>("setupButton")->isHidden());  // no SETUP program

    std::filesystem::remove_all(install.root() / "Custom GRF");
    std::filesystem::remove(install.data() / "tools.json");
    store::writeConfigPairs({"GRF_NAME", "data.grf", "URL_DATA_SERVER", "http://127.0.0.1:1/files.zip"},
                            install.data());
    // Preparing the same page again must replace the earlier entries and selection, not add to
    // them.
    page.prepare();
    EXPECT_EQ(page.archiveList()->count(), 0);
    EXPECT_EQ(page.archiveList()->currentIndex(), -1);
    EXPECT_FALSE(page.applyButton()->isEnabled());
    EXPECT_FALSE(page.filesButton()->isHidden());
    store::writeConfigPairs({"GRF_NAME", "data.grf", "SETUP", "setup.exe"}, install.data());
    page.prepare();
    EXPECT_FALSE(page.findChild<QPushButton*>("setupButton")->isHidden());
    // The choice of language is stored when the list closes.
    page.storeLanguage(2);
    EXPECT_EQ(store::readLanguageSetting(), 2);
}

TEST_F(SettingsTest, ApplyingTwiceAndRemoving) {
    // An existing file in the root shows that applying overwrites it: the content must change to
    // "BETA".
    install.write("Beta.GRF", "AN OLDER COPY");
    page.prepare();
    page.archiveList()->setCurrentIndex(-1);
    page.applyArchive();
    EXPECT_EQ(notice(), text("121"));  // nothing selected
    page.archiveList()->setCurrentIndex(1);
    page.applyArchive();
    EXPECT_EQ(notice(), text("122"));
    EXPECT_EQ(install.read("Beta.GRF"), "BETA");
    EXPECT_EQ(install.read("vorn/tools.json"), "{\n    \"folderCp\": 1\n}\r\n");
    page.applyArchive();
    EXPECT_EQ(notice(), text("120"));  // already applied

    page.removeArchive();
    EXPECT_EQ(notice(), text("126") + " Beta.GRF!");
    EXPECT_FALSE(install.exists("Beta.GRF"));
    EXPECT_FALSE(install.exists("vorn/tools.json"));
    EXPECT_EQ(page.archiveList()->currentIndex(), -1);
    // Without the tools file nothing is removed and nothing shown.
    install.write("alpha.grf", "KEEP");
    // The action still signals its end, so notice() returns with empty text and does not time out.
    page.removeArchive();
    EXPECT_EQ(notice(), "");
    EXPECT_TRUE(install.exists("alpha.grf"));
}

TEST_F(SettingsTest, TheWindowsRemoveNoticeHasItsOwnEnding) {
    // This page needs its own Notices, since the fixture's listens to the Panel page only.
    SettingsPage window(SettingsPage::Variant::Window);
    // Position 0 is "alpha", so the notice must name alpha.grf.
    install.write("vorn/tools.json", R"({"folderCp": 0})");
    install.write("alpha.grf", "ALPHA");
    Notices windowNotices(window);
    window.prepare();
    window.removeArchive();
    EXPECT_EQ(windowNotices.next(), text("126") + " alpha.grf" + text("127") + "!");
}

TEST_F(SettingsTest, RestoreAndResetAskFirst) {
    install.write("data.grf", test::grfArchive("CURRENT"));
    install.write("vorn/vorn.json", "[]");
    std::filesystem::create_directories(install.root() / "backupGrf");
    page.prepare();
    // No backup: said so, nothing changed (never "restored").
    page.restoreBackup();
    // restoreBackup() has to return with its question still open: the answer is given from this
    // same thread.
    EXPECT_EQ(answerBox(QMessageBox::Yes), text("132"));
    EXPECT_EQ(notice(), text("141"));
    EXPECT_EQ(install.read("data.grf"), test::grfArchive("CURRENT"));
    install.write("backupGrf/data.grf", test::grfArchive("BACKUP"));
    page.restoreBackup();
    EXPECT_EQ(answerBox(QMessageBox::No), text("132"));
    // No notice() follows the refusal; the next one belongs to the confirmed restore below.
    EXPECT_EQ(install.read("data.grf"), test::grfArchive("CURRENT"));
    page.restoreBackup();
    answerBox(QMessageBox::Yes);
    EXPECT_EQ(notice(), text("133"));
    EXPECT_EQ(install.read("data.grf"), test::grfArchive("BACKUP"));
    // The ledger written at the start is gone because the restore takes over the backup's state,
    // including the absence of a ledger.
    EXPECT_FALSE(install.exists("vorn/vorn.json")) << "the backup had no ledger";
    install.write("vorn/vorn.json", "[]");

    page.resetUpdateList();
    EXPECT_EQ(answerBox(QMessageBox::Yes), text("123"));
    EXPECT_EQ(notice(), text("124"));
    EXPECT_FALSE(install.exists("vorn/vorn.json"));
    page.resetUpdateList();
    answerBox(QMessageBox::Yes);
    EXPECT_EQ(notice(), text("128"));  // no ledger to delete
}

TEST_F(SettingsTest, TheWindowOpensTheFilesDownloadAndCloses) {
    store::writeConfigPairs({"URL_DATA_SERVER", "http://127.0.0.1:1/files.zip"}, install.data());
    // Declared before the settings window, which is given its address, so that it is destroyed
    // after it.
    NoticeWindow notice;
    SettingsWindow settings;
    settings.setNoticeWindow(&notice);
    settings.show();  // prepares itself
    // Sized to its texts: the page gets at least what it asks for, whatever the language and fonts.
    EXPECT_GE(settings.page()->width(), settings.page()->sizeHint().width());
    EXPECT_GE(settings.page()->height(), settings.page()->sizeHint().height());
    EXPECT_GE(settings.width(), 430);
    ASSERT_FALSE(settings.page()->filesButton()->isHidden());
    EXPECT_EQ(settings.page()->filesButton()->text(), "Download the Server's Full GRF");
    settings.page()->filesButton()->click();
    // Checked without pumping events: the click itself must hide this window and bring up the
    // other.
    EXPECT_TRUE(settings.isHidden());
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.currentPage(), NoticeWindow::Page::FilesPackage);
}

}  // namespace
}  // namespace vorn::ui
