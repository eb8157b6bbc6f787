#pragma once
// The notice window: a small borderless window with one page per notice. The main window opens
// it on the data-package page (not modal) when the client's "data.grf" is missing and the
// configuration offers one, or on the advertisement page (modal); the settings open it on the
// files-package page. Both package pages download on a worker thread into a partial file beside
// the target, show their progress, can be cancelled (the partial file stays and the next click
// continues it), and put the file in place only when it is complete.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>
#include <memory>
#include <string>

#include "actions/PackageDownload.h"
#include "common/Job.h"

namespace vorn::ui {

class AnimatedPicture;
class PictureControl;

class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { None, DataPackage, FilesPackage, Advertisement };

    explicit NoticeWindow(QWidget* parent = nullptr);
    ~NoticeWindow() override;

    // Opens the window on the data-package page, not modal.
    void openDataPackagePage();
    // Opens the window on the files-package page, not modal.
    void openFilesPackagePage();
    // Opens the window on the advertisement page, modal to the application, and loads the
    // configured advertisement.
    void openAdvertisementPage();
    Page currentPage() const { return m_page; }

    // The download buttons' actions.
    void startDataDownload();
    void startFilesDownload();
    // Cancels the running download; its partial file stays for the next click.
    void cancelDownload();
    bool isDownloading() const { return m_download && m_download->isRunning(); }
    // The launcher closes: a running download stops (its part stays for the next start) without
    // a question of its own (the player was asked once already).
    void stopDownloadForClose();

    QLabel* dataProgressLabel() const { return m_dataProgress; }
    QLabel* filesProgressLabel() const { return m_filesProgress; }
    QPushButton* dataButton() const { return m_dataButton; }
    QPushButton* filesButton() const { return m_filesButton; }
    PictureControl* advertisementPicture() const { return m_adPicture; }
    AnimatedPicture* advertisementAnimation() const { return m_adAnimation; }
    AnimatedPicture* dataAnimation() const { return m_dataAnimation; }

    // The progress text of a download: "Download: N%" (halves to even) with a known length,
    // else "Download: N KB".
    static QString progressText(int64_t contentLength, int64_t received);

signals:
    // A download ended: complete, failed or cancelled (for observers such as tests).
    void downloadEnded(bool complete);
    // The advertisement arrived and is shown.
    void advertisementShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Target = actions::PackageDownload::Package;
    void openPage(Page page, QWidget* widget, Qt::WindowModality modality);
    void startDownload(Target target);
    void showStep(const actions::PackageDownload::Step& step);
    void finishDownload(bool complete, int64_t finalSize, bool sizeAnnounced, bool cancelled, const std::string& error);
    void loadAdvertisement();
    void onAdvertisementClicked();
    // Cancels a running download and waits for its end.
    void stopDownload();
    bool m_stopQuestionOpen = false;  // one question at a time
    QWidget* makePage(const QString& name);

    QStackedWidget* m_pages = nullptr;
    QWidget* m_dataPage = nullptr;
    QWidget* m_filesPage = nullptr;
    QWidget* m_advertisementPage = nullptr;
    QPushButton* m_dataButton = nullptr;
    QPushButton* m_filesButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_dataProgress = nullptr;
    QLabel* m_filesProgress = nullptr;
    AnimatedPicture* m_dataAnimation = nullptr;
    PictureControl* m_adPicture = nullptr;
    AnimatedPicture* m_adAnimation = nullptr;
    Page m_page = Page::None;

    std::unique_ptr<actions::PackageDownload> m_download;  // the page's download, running or ended
    std::shared_ptr<Job> m_downloadJob;
    int m_downloadGeneration = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
};

}  // namespace vorn::ui
