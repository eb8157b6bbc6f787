#include "ui/notice/NoticeWindow.h"

#include "common/ProgressPace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "actions/PackageDownload.h"
#include "api/PatchServerApi.h"
#include "channel/CommandChannel.h"
#include "common/Text.h"
#include "net/Downloader.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/Configuration.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "ui/platform/JobRunner.h"
#include "ui/platform/QtPaths.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/Pictures.h"
#include "ui/widgets/PlayerTexts.h"
#include "ui/widgets/WindowPlacement.h"
#include "update/PackageInstall.h"

namespace vorn::ui {

namespace fs = std::filesystem;

namespace {

QLabel* label(const QString& text, QWidget* parent, const QString& style) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(style);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

}  // namespace

NoticeWindow::NoticeWindow(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("noticeWindow"));
    // Lets what lies behind the window show through at the margin and the rounded corners of the
    // pages, which would otherwise be filled.
    setAttribute(Qt::WA_TranslucentBackground);
    // With the 5 pixel margins below, the pages get 469 x 278, the numbers used for the fixed
    // places of the advertisement and the close buttons. Change them together.
    resize(479, 288);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    m_pages->setStyleSheet(
        QStringLiteral("#pages { background: #053664; border-radius: 6px; }"
                       "QPushButton { background: #f5850d; color: white; border: none; border-radius: 4px;"
                       " padding: 6px 14px; font-weight: bold; }"
                       "QPushButton:disabled { background: #6b5a48; }"
                       // The close buttons are small squares: no padding that would hide their cross.
                       "QPushButton#closePage, QPushButton#closeAdvertisement { background: rgba(0,0,0,90);"
                       " padding: 0; border-radius: 4px; font-size: 12pt; }"
                       "QPushButton#closePage:hover, QPushButton#closeAdvertisement:hover { background: #F05050; }"));
    layout->addWidget(m_pages);
    const QString white = QStringLiteral("QLabel { color: white; font-size: 11pt; }");
    const QString title = QStringLiteral("QLabel { color: white; font-size: 14pt; font-weight: bold; }");

    // The data package.
    m_dataPage = makePage(QStringLiteral("dataPackagePage"));
    auto* dataLayout = static_cast<QVBoxLayout*>(m_dataPage->layout());
    auto* dataMissing = label(QString(), m_dataPage, white);
    dataLayout->addWidget(dataMissing);
    auto* dataRecommended = label(QString(), m_dataPage, title);
    dataLayout->addWidget(dataRecommended);
    m_dataButton = new QPushButton(m_dataPage);
    m_dataButton->setObjectName(QStringLiteral("dataButton"));
    dataLayout->addWidget(m_dataButton, 0, Qt::AlignCenter);
    m_dataAnimation = new AnimatedPicture(m_dataPage);
    m_dataAnimation->setObjectName(QStringLiteral("dataAnimation"));
    m_dataAnimation->setFixedSize(71, 62);
    // Stays hidden until a step asks for the busy animation in showStep.
    m_dataAnimation->hide();
    dataLayout->addWidget(m_dataAnimation, 0, Qt::AlignCenter);
    m_dataProgress = label(QString(), m_dataPage, QStringLiteral("QLabel { color: white; font-size: 14pt; }"));
    m_dataProgress->setObjectName(QStringLiteral("dataProgress"));
    dataLayout->addWidget(m_dataProgress);

    // The files package.
    m_filesPage = makePage(QStringLiteral("filesPackagePage"));
    auto* filesLayout = static_cast<QVBoxLayout*>(m_filesPage->layout());
    auto* filesTitle = label(QString(), m_filesPage, title);
    filesLayout->addWidget(filesTitle);
    m_filesButton = new QPushButton(m_filesPage);
    m_filesButton->setObjectName(QStringLiteral("filesButton"));
    filesLayout->addWidget(m_filesButton, 0, Qt::AlignCenter);
    m_filesProgress = label(QString(), m_filesPage, QStringLiteral("QLabel { color: #ef8e16; font-size: 12pt; }"));
    m_filesProgress->setObjectName(QStringLiteral("filesProgress"));
    filesLayout->addWidget(m_filesProgress);

    // The advertisement: a picture or an animation over the whole page.
    m_advertisementPage = new QWidget(m_pages);
    m_advertisementPage->setObjectName(QStringLiteral("advertisementPage"));
    m_adPicture = new PictureControl(PictureControl::Fit::Fitted, m_advertisementPage);
    m_adPicture->setObjectName(QStringLiteral("advertisementPicture"));
    m_adAnimation = new AnimatedPicture(m_advertisementPage);
    m_adAnimation->setObjectName(QStringLiteral("advertisementAnimation"));
    // Both cover the whole page and start hidden; loadAdvertisement shows the one that fits the
    // address. The filter on each sends its mouse events to eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(m_adPicture), static_cast<QWidget*>(m_adAnimation)}) {
        w->setGeometry(0, 0, 469, 278);
        w->hide();
        w->installEventFilter(this);
    }
    // Created after the picture and the animation, so it is stacked above them and stays
    // clickable.
    auto* adClose = new QPushButton(QStringLiteral("\u00D7"), m_advertisementPage);
    adClose->setObjectName(QStringLiteral("closeAdvertisement"));
    adClose->setGeometry(469 - 34, 4, 30, 26);
    connect(adClose, &QPushButton::clicked, this, &QWidget::close);

    m_pages->addWidget(m_dataPage);
    m_pages->addWidget(m_filesPage);
    m_pages->addWidget(m_advertisementPage);

    // A cancel button shared by both package pages, shown while a download runs.
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->hide();
    // Centred near the bottom: x = 239 - 45 = 194, y = 288 - 46 = 242. The 50 pixel bottom margin
    // from makePage ends a page's content at 283 - 50 = 233, just above it.
    m_cancelButton->setGeometry(width() / 2 - 45, height() - 46, 90, 30);

    connect(m_dataButton, &QPushButton::clicked, this, &NoticeWindow::startDataDownload);
    connect(m_filesButton, &QPushButton::clicked, this, &NoticeWindow::startFilesDownload);
    connect(m_cancelButton, &QPushButton::clicked, this, &NoticeWindow::cancelDownload);
    // The labels and buttons were made without text and get it here. The local labels are captured
    // as pointer copies, since the locals are gone when the language changes later. The progress
    // lines are left out because their text comes from showStep.
    followLanguage(this, [=, this] {
        using namespace store::msg;
        dataMissing->setText(uiText(kDataMissing));
        dataRecommended->setText(uiText(kDataRecommended));
        m_dataButton->setText(uiText(kDataButton));
        filesTitle->setText(uiText(kFilesTitle));
        m_filesButton->setText(uiText(kFilesButton));
        m_cancelButton->setText(uiText(kCancel));
    });
}

// Waits for the worker to end, so destroying the window during a transfer blocks until the
// transfer notices the cancel.
NoticeWindow::~NoticeWindow() { stopDownload(); }

// Makes a package page with its close button. The layout must stay a QVBoxLayout, since the
// constructor casts it to one without a check. The page is not yet in the stack; the constructor
// adds it.
QWidget* NoticeWindow::makePage(const QString& name) {
    auto* page = new QWidget(m_pages);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    // The top margin keeps the content below the close button, which ends at 4 + 26 = 30; the
    // bottom margin leaves room for the cancel button.
    layout->setContentsMargins(16, 34, 16, 50);
    auto* close = new QPushButton(QStringLiteral("\u00D7"), page);
    close->setObjectName(QStringLiteral("closePage"));
    close->setGeometry(469 - 34, 4, 30, 26);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    return page;
}

void NoticeWindow::openPage(Page page, QWidget* widget, Qt::WindowModality modality) {
    m_page = page;
    m_pages->setCurrentWidget(widget);
    if (windowModality() != modality) {
        if (isVisible()) hide();  // modality changes only while hidden
        setWindowModality(modality);
    }
    // Centred on its owner (the main window), or on the window that opened it, on the screen.
    QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    placeOver(this, owner == this ? nullptr : owner);
    show();
    raise();
}

void NoticeWindow::openDataPackagePage() { openPage(Page::DataPackage, m_dataPage, Qt::NonModal); }

void NoticeWindow::openFilesPackagePage() { openPage(Page::FilesPackage, m_filesPage, Qt::NonModal); }

// The page opens before its content is there and stays blank until the picture or animation
// arrives.
void NoticeWindow::openAdvertisementPage() {
    openPage(Page::Advertisement, m_advertisementPage, Qt::ApplicationModal);
    loadAdvertisement();
}

QString NoticeWindow::progressText(int64_t contentLength, int64_t received) {
    return QString::fromStdString(actions::PackageDownload::progressText(contentLength, received));
}

void NoticeWindow::startDataDownload() { startDownload(Target::Data); }

void NoticeWindow::startFilesDownload() { startDownload(Target::Files); }

void NoticeWindow::startDownload(Target target) {
    if (m_download && m_download->isRunning()) return;
    stopDownload();
    m_download = std::make_unique<actions::PackageDownload>(target);
    // Reports of an earlier download that are still on their way are dropped.
    const int generation = ++m_downloadGeneration;
    m_cancelButton->show();
    m_cancelButton->raise();
    showStep(m_download->start());
    const store::Configuration configuration = store::Configuration::read();
    const std::string url = target == Target::Data ? configuration.dataPackageUrl : configuration.filesPackageUrl;
    const update::Package package = target == Target::Data ? update::Package::Data : update::Package::Files;

    // What the worker hands back: whether the file is in place, and its size or why not.
    struct Ending {
        bool complete = false;
        int64_t finalSize = -1;
        bool sizeAnnounced = false;
        std::string error;
    };
    m_downloadJob = startJob<Ending>(
        this,
        [package, url](const JobContext& job) {
            Ending ending;
            // Progress reaches the page at its pace (each report repaints it), the end always.
            auto pace = std::make_shared<ProgressPace>();
            const JobContext paced = job.withSink([&job, pace](const JobReport& report) {
                const auto* progress = report.eventAs<net::TransferProgress>();
                if (progress && !pace->due(progress->percent == 100 || progress->waiting)) return;
                job.report(report);
            });
            const auto installed = update::installPackage(package, url, paced);
            ending.complete = installed.ok();
            if (!installed) {
                ending.error = installed.reason();
                return ending;
            }
            ending.finalSize = installed.value().size;
            ending.sizeAnnounced = installed.value().sizeAnnounced;
            return ending;
        },
        [this, generation](Outcome<Ending>& outcome) {
            if (generation != m_downloadGeneration) return;
            const Ending ending = outcome.value.value_or(Ending{});
            finishDownload(ending.complete, ending.finalSize, ending.sizeAnnounced, outcome.cancelled, ending.error);
        },
        [this, generation](const JobReport& report) {
            const auto* progress = report.eventAs<net::TransferProgress>();
            if (progress && generation == m_downloadGeneration && m_download->isRunning())
                showStep(m_download->progress(progress->total, progress->received));
        });
}

void NoticeWindow::showStep(const actions::PackageDownload::Step& step) {
    const bool data = m_download->package() == Target::Data;
    QLabel* progress = data ? m_dataProgress : m_filesProgress;
    QPushButton* button = data ? m_dataButton : m_filesButton;
    if (step.progressText) progress->setText(QString::fromStdString(*step.progressText));
    if (step.buttonEnabled) button->setEnabled(*step.buttonEnabled);
    if (step.showBusyAnimation) {
        m_dataAnimation->useBuiltIn();
        m_dataAnimation->show();
    }
    if (step.showFinishedAnimation) {
        const fs::path done = platform::imageFolder() / "down_ok.json";
        if (platform::fileExists(done)) {
            try {
                m_dataAnimation->loadFile(qtPathText(done));
            } catch (const std::exception&) {
                // The finished animation is decoration; the text says it all.
            }
        }
    }
    if (step.closeWindow) close();
}

// Reached from the job's end and from a confirmed close. The signal comes last, so its receivers
// find the widgets already updated.
void NoticeWindow::finishDownload(bool complete, int64_t finalSize, bool sizeAnnounced, bool cancelled,
                                  const std::string& error) {
    m_cancelButton->hide();
    showStep(m_download->finish(complete, finalSize, sizeAnnounced, cancelled, error));
    emit downloadEnded(complete);
}

// Asks the job to stop and returns at once. The page is reset later, when the job's end callback
// arrives with the cancelled flag and calls finishDownload.
void NoticeWindow::cancelDownload() {
    if (m_downloadJob) m_downloadJob->cancel();
}

// Unlike cancelDownload, this blocks the calling thread until the worker has ended. It changes
// neither the page nor the generation; a caller that wants the page reset must do that itself, as
// closeEvent does.
void NoticeWindow::stopDownload() {
    if (!m_downloadJob) return;
    m_downloadJob->cancel();
    m_downloadJob->wait();  // the transfer ends at its next progress check
    m_downloadJob.reset();
}

void NoticeWindow::closeEvent(QCloseEvent* event) {
    if (!isDownloading()) {
        QWidget::closeEvent(event);
        return;
    }
    // A running download is stopped only when the player confirms; one question at a time.
    event->ignore();
    if (m_stopQuestionOpen) return;
    m_stopQuestionOpen = true;
    askQuestion(
        this, uiText(store::msg::kStopDownloadQuestion),
        [this] {
            stopDownloadForClose();
            hide();
        },
        QMessageBox::No, [this] { m_stopQuestionOpen = false; });
}

void NoticeWindow::stopDownloadForClose() {
    if (!isDownloading()) return;
    stopDownload();
    // Ended here; the job's own end, still on its way, is dropped.
    ++m_downloadGeneration;
    finishDownload(false, -1, false, true, {});
}

// Shows the configured advertisement as a picture or an animation, chosen by the extension of its
// address. With a blank address or another extension the page stays empty and advertisementShown
// is not emitted.
void NoticeWindow::loadAdvertisement() {
    // Both are hidden first, so nothing of the previous advertisement remains when the new address
    // is blank or of the other kind.
    m_adPicture->hide();
    m_adAnimation->hide();
    const store::Configuration configuration = store::Configuration::read();
    const std::string& address = configuration.advertisement;
    if (trimControl(address).empty()) return;
    const std::string ext = platform::extensionAsWritten(address);
    const bool linked = !configuration.advertisementLink.empty();
    for (QWidget* w : {static_cast<QWidget*>(m_adPicture), static_cast<QWidget*>(m_adAnimation)})
        w->setCursor(linked ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The comparison is case-sensitive and works on the address alone; the content is not looked
    // at.
    if (ext == ".jpg" || ext == ".png") {
        m_adPicture->show();
        showPictureFromUrl(
            this, address, [this](const QImage& image) { m_adPicture->setPicture(QPixmap::fromImage(image)); },
            [this] { emit advertisementShown(); });
    } else if (ext == ".gif" || ext == ".webp" || ext == ".json" || ext == ".lottie") {
        m_adAnimation->show();
        runInBackground<std::string>(
            this, [address] { return api::PatchServerApi::fetchImage(address); },
            [this, ext](Outcome<std::string>& outcome) {
                if (outcome.value && !outcome.value->empty()) {
                    // The animation loaders read files: the body goes into a temporary one.
                    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vorn-ad-XXXXXX") +
                                        QString::fromStdString(ext));
                    // A file that cannot be created or is written only in part, for example on a
                    // full disk, is not handed to the loader.
                    if (file.open() && file.write(outcome.value->data(), static_cast<qint64>(outcome.value->size())) ==
                                           static_cast<qint64>(outcome.value->size())) {
                        // The loader opens the file by name, so bytes still in this object's
                        // buffer must reach the disk first. The file is deleted when this block
                        // ends.
                        file.flush();
                        try {
                            m_adAnimation->loadFile(file.fileName());
                        } catch (const std::exception&) {
                            // Not an animation: the page stays empty.
                        }
                    }
                }
                // Emitted in every case, also when the fetch brought nothing or the loader refused
                // the file.
                emit advertisementShown();
            });
    }
}

// The hand cursor was chosen when the advertisement was loaded, so it can differ from what a click
// does if the configuration has changed since.
void NoticeWindow::onAdvertisementClicked() {
    // The address is read at the click; only web pages open.
    const std::string link = store::Configuration::read().advertisementLink;
    if (!link.empty() && channel::isWebPageAddress(link)) platform::openUrl(link);
}

// Returns true for the three mouse events it handles, so the picture and the animation do not see
// them; other events take the normal way. A double click is not among the three: its second
// release finds m_pressed false and opens nothing more.
bool NoticeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_adPicture && watched != m_adAnimation) return QWidget::eventFilter(watched, event);
    // On the advertisement a press and a move drag the window; a press and release is a click.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressAt = mouse->position().toPoint();
        }
    } else if (type == QEvent::MouseMove) {
        // Small jitters still count as a click: a move of (3, 1) adds up to 4 and is ignored,
        // while (3, 2) adds up to 5 and starts the drag.
        if (m_pressed && (mouse->position().toPoint() - m_pressAt).manhattanLength() > 4) {
            // Cleared before the move starts, so the release after a drag is not taken for a click
            // and the drag is started once per press.
            m_pressed = false;
            if (windowHandle()) windowHandle()->startSystemMove();
        }
    } else {
        // Releasing another button while the left one is held ends the press without a click.
        if (m_pressed && mouse->button() == Qt::LeftButton) onAdvertisementClicked();
        m_pressed = false;
    }
    return true;
}

}  // namespace vorn::ui
