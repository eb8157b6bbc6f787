#pragma once
// The notice window: a small borderless window with one page per notice. The main window opens
// it on the data-package page (not modal) when the client's "data.grf" is missing and the
// configuration offers a package, or on the advertisement page (modal) otherwise.
#include <QLabel>
#include <QStackedWidget>
#include <QWidget>

namespace vorn::ui {

class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { None, DataPackage, Advertisement };

    explicit NoticeWindow(QWidget* parent = nullptr);

    // Opens the window on the data-package page, not modal.
    void openDataPackagePage();
    // Opens the window on the advertisement page, modal to the application.
    void openAdvertisementPage();
    Page currentPage() const { return m_page; }

private:
    QStackedWidget* m_pages = nullptr;
    QWidget* m_packagePage = nullptr;
    QWidget* m_advertisementPage = nullptr;
    Page m_page = Page::None;
};

}  // namespace vorn::ui
