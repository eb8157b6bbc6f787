#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <fstream>

#include "UiSupport.h"
#include "common/Error.h"
#include "common/Json.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/MessageKeys.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/widgets/AnimatedCursor.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/StatusLabel.h"
#include "ui/widgets/Theme.h"
#include "ui/widgets/WindowPlacement.h"

namespace vorn::ui {
namespace {

using test::pumpUntil;
using test::writePicture;

// The widget need not be shown: QWidget::grab paints it into a pixmap of the widget's own size, so
// the pixel positions below are widget coordinates.
QImage grab(QWidget& w) { return w.grab().toImage(); }

// Owned windows open centred on their owner and wholly on its screen's available area, also when
// the owner stands partly off it.
TEST(WindowPlacementTest, CentredOnTheOwnerAndOnTheScreen) {
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QWidget window;
    window.resize(120, 80);
    makeOwned(&window, &owner);
    EXPECT_EQ(window.parentWidget(), &owner);
    EXPECT_TRUE(window.isWindow());
    const QRect available = owner.screen()->availableGeometry();
    owner.move(available.left() + 100, available.top() + 100);
    placeOver(&window, &owner);
    EXPECT_EQ(QRect(window.pos(), window.size()).center(), owner.frameGeometry().center());
    for (const QPoint corner : {available.topLeft() - QPoint(200, 150), available.bottomRight() - QPoint(20, 20)}) {
        owner.move(corner);
        placeOver(&window, &owner);
        EXPECT_TRUE(available.contains(QRect(window.pos(), window.size()))) << corner.x() << "," << corner.y();
    }
}

// Every text is drawn in the family the launcher ships, not in whatever the system has.
TEST(LauncherFonts, TheShippedFamilyBecomesTheApplicationsFont) {
    test::TempInstall install;
    const QFont before = QApplication::font();
    EXPECT_TRUE(useLauncherFonts().isEmpty()) << "no fonts shipped: the system's font stays";
    std::filesystem::create_directories(install.data() / "fonts");
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        std::filesystem::copy_file(std::filesystem::path(VORN_TEST_FONT_DIR) / file, install.data() / "fonts" / file);
    EXPECT_EQ(useLauncherFonts(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QApplication::font().pointSizeF(), before.pointSizeF());
    QApplication::setFont(before);
}

TEST(PictureControlTest, NaturalSizeCentredOrStretched) {
    test::TempDir dir;
    writePicture(dir.path() / "p.png", 10, 10, Qt::red);
    PictureControl centred(PictureControl::Fit::Centered);
    centred.resize(30, 30);
    centred.loadFile(QString::fromStdString((dir.path() / "p.png").string()));
    QImage image = grab(centred);
    EXPECT_EQ(QColor(image.pixel(15, 15)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);  // outside the picture: nothing drawn
    PictureControl stretched(PictureControl::Fit::Stretched);
    stretched.resize(30, 30);
    stretched.loadFile(QString::fromStdString((dir.path() / "p.png").string()));
    image = grab(stretched);
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(28, 28)), QColor(Qt::red));
    // A file that is no picture raises and keeps the picture shown.
    test::writeBytes(dir.path() / "bad.png", "not a picture");
    EXPECT_THROW(stretched.loadFile(QString::fromStdString((dir.path() / "bad.png").string())), ConvertError);
    EXPECT_TRUE(stretched.fileName().endsWith("p.png"));
    // Off, it is drawn faded.
    stretched.setEnabled(false);
    image = grab(stretched);
    EXPECT_LT(qAlpha(image.pixel(15, 15)), 128) << "visibly off";
}

TEST(PictureControlTest, HitTestingClickEnterLeave) {
    QWidget parent;
    parent.resize(100, 100);
    PictureControl button(PictureControl::Fit::Centered, &parent);
    button.setGeometry(10, 10, 20, 20);
    QSignalSpy clicks(&button, &PictureControl::clicked);
    QSignalSpy enters(&button, &PictureControl::entered);
    QSignalSpy leaves(&button, &PictureControl::left);
    button.setHitTestable(false);
    // The button sits at (10, 10), so the parent's point (15, 15) is the button's own (5, 5).
    EXPECT_EQ(parent.childAt(15, 15), nullptr);  // the mouse goes to what lies below
    button.setHitTestable(true);
    EXPECT_EQ(parent.childAt(15, 15), &button);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    // Released outside the control: no click.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // Positions are the button's own: (50, 50) lies outside its 20 x 20 area, so the count stays
    // at the 1 of the full click before.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks.count(), 1);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // sendEvent delivers the event before it returns, so the counts can be read without running
    // the event loop.
    QCoreApplication::sendEvent(&button, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(enters.count(), 1);
    EXPECT_EQ(leaves.count(), 1);
}

// A Lottie animation of one orange square over 10 frames.
const char* kLottie = R"({"v":"5.5.2","fr":10,"ip":0,"op":10,"w":100,"h":100,"layers":[{"ty":4,"ip":0,"op":10,"st":0,
"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
"shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[80,80]},"r":{"a":0,"k":0}},
{"ty":"fl","c":{"a":0,"k":[1,0.5,0,1]},"o":{"a":0,"k":100}}]}]})";

// One AnimatedPicture loads the files in turn, so each load also has to replace the kind before
// it, and the failing loads at the end meet a picture that already holds an animation.
TEST(AnimatedPictureTest, EveryKindOfAnimation) {
    test::TempDir dir;
    auto path = [&](const char* name) { return QString::fromStdString((dir.path() / name).string()); };
    writePicture(dir.path() / "a.webp", 8, 8, Qt::green);
    test::writeBytes(dir.path() / "a.json", kLottie);
    test::writeBytes(dir.path() / "a.lottie", test::zipWith("animations/spin.json", kLottie));
    // JSON that breaks off after its first key, so the failure comes from the content and not from
    // the file name.
    test::writeBytes(dir.path() / "broken.json", "{\"v\":");
    AnimatedPicture picture;
    picture.resize(40, 40);
    const struct {
        const char* file;
        AnimatedPicture::Kind kind;
        QColor centre;
    } cases[] = {
        {"a.webp", AnimatedPicture::Kind::Movie, Qt::green},
        {"a.json", AnimatedPicture::Kind::Lottie, QColor(255, 127, 0)},
        {"a.lottie", AnimatedPicture::Kind::Lottie, QColor(255, 127, 0)},
    };
    for (const auto& c : cases) {
        picture.loadFile(path(c.file));
        EXPECT_EQ(picture.kind(), c.kind) << c.file;
        // The middle of the 40 x 40 widget. The 8 x 8 webp has no pixel there of its own, so the
        // frame must be drawn at a larger size.
        const QColor centre = picture.currentFrame().pixelColor(20, 20);
        // The tolerance allows for rounding: the animation's green of 0.5 is 127.5 of 255 and may
        // come out as 127 or 128.
        EXPECT_NEAR(centre.red(), c.centre.red(), 2) << c.file;
        EXPECT_NEAR(centre.green(), c.centre.green(), 2) << c.file;
    }
    EXPECT_THROW(picture.loadFile(path("broken.json")), ConvertError);
    EXPECT_THROW(picture.loadFile(path("missing.gif")), ConvertError);
    EXPECT_TRUE(picture.fileName().endsWith("a.lottie"));  // a failed load keeps the animation
    picture.useBuiltIn();
    EXPECT_EQ(picture.currentFrame().pixelColor(10, 20), QColor(245, 133, 13));
}

// A little-endian ".cur" file of one 2 × 2 picture of the colour, with its hot spot.
std::string curFile(uint32_t argb, uint16_t hotX, uint16_t hotY) {
    // The bitmap header of 40 bytes; fields not set below stay zero.
    std::string bmp(40, '\0');
    // The number's bytes are copied as they lie in memory, so the file is little-endian only
    // because the machine running the test is.
    auto put32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    auto put16 = [](std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); };
    put32(bmp, 0, 40);
    put32(bmp, 4, 2);
    put32(bmp, 8, 4);  // height counts the mask too
    put16(bmp, 12, 1);
    put16(bmp, 14, 32);
    // All four pixels are alike, so the bottom-up row order of the format does not matter.
    // 0xFFFF0000 lies in memory as 00 00 FF FF: blue, green, red, alpha.
    for (int i = 0; i < 4; ++i) bmp.append(reinterpret_cast<const char*>(&argb), 4);
    bmp.append(8, '\0');  // the AND mask, two rows of four bytes
    // A directory of 6 bytes and one entry of 16, which is why the picture starts at offset 22.
    std::string file(22, '\0');
    // Type 2 marks a cursor. It also gives the two fields at 10 and 12 their meaning as the hot
    // spot; an icon keeps other values there.
    put16(file, 2, 2);
    put16(file, 4, 1);
    file[6] = 2;
    file[7] = 2;
    put16(file, 10, hotX);
    put16(file, 12, hotY);
    // Header, pixels and mask: 40 + 16 + 8 = 64 bytes.
    put32(file, 14, static_cast<uint32_t>(bmp.size()));
    put32(file, 18, 22);
    return file + bmp;
}

// A RIFF chunk: a four-letter id, the size, the body. The size leaves out the padding byte that
// brings an odd body to an even length: a body of 3 bytes is stored with size 3 but takes 4.
std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id;
    const uint32_t size = static_cast<uint32_t>(body.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out += body;
    if (body.size() & 1) out += '\0';
    return out;
}

std::string words(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// An animated cursor of two frames played in three steps (0, 1, 0).
std::string aniFile() {
    // The animation header: its own size (9 words of 4 bytes are 36), 2 frames, 3 steps, four
    // unused fields, a default rate of 6, and flags 3, which say that the frames are icon data (1)
    // and that a sequence follows (2).
    std::string anih = words({36, 2, 3, 0, 0, 0, 0, 6, 3});
    // The frames differ in both colour and hot spot, so a test can tell from either which one is
    // in use.
    std::string frames = "fram" + chunk("icon", curFile(0xFFFF0000, 1, 1)) + chunk("icon", curFile(0xFF00FF00, 0, 0));
    // The LIST goes last, so that cutting bytes off the end damages a frame and leaves the header,
    // rates and sequence whole.
    std::string body = "ACON" + chunk("anih", anih) + chunk("rate", words({6, 12, 30})) +
                       chunk("seq ", words({0, 1, 0})) + chunk("LIST", frames);
    return chunk("RIFF", body);
}

TEST(AnimatedCursorTest, ReadsFramesRatesAndOrder) {
    const CursorFrames cursor = parseCursorData(aniFile(), "x.ani");
    ASSERT_EQ(cursor.frames.size(), 2u);
    EXPECT_EQ(cursor.frames[0].hotSpot(), QPoint(1, 1));
    EXPECT_EQ(cursor.frames[0].pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(cursor.frames[1].pixmap().toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(cursor.sequence, (std::vector<int>{0, 1, 0}));
    // One rate for each step, not each frame: 6 * 1000 / 60 = 100, and likewise 12 gives 200 and
    // 30 gives 500.
    EXPECT_EQ(cursor.stepMs, (std::vector<int>{100, 200, 500}));  // sixtieths of a second
    const CursorFrames still = parseCursorData(curFile(0xFF0000FF, 0, 0), "x.cur");
    EXPECT_EQ(still.frames.size(), 1u);
    // Damaged files: cut short, a frame that is no cursor, a sequence naming a missing frame.
    std::string cut = aniFile();
    // The last frame's chunk holds 22 + 64 = 86 bytes, so the cut falls inside it while the size
    // fields still promise the full length.
    cut.resize(cut.size() - 20);
    std::string badSeq = aniFile();
    const auto seq = badSeq.find("seq ");
    const uint32_t nine = 9;
    // Skips the id and size (8 bytes) and the first index (4), so the second step asks for frame 9
    // where only 0 and 1 exist.
    std::memcpy(&badSeq[seq + 8 + 4], &nine, 4);
    // The length of 20 is given because the literal contains zero bytes, at which a plain string
    // conversion would stop.
    for (const std::string& bad : {cut, std::string("RIFF\x10\0\0\0ACONjunkjunk", 20), badSeq, std::string("text")}) {
        try {
            parseCursorData(bad, "/x/normal_select.ani");
            ADD_FAILURE() << "accepted a damaged cursor";
        } catch (const Error& e) {
            // Every kind of damage gives the same message, with the name the caller passed in;
            // nothing is read from that path.
            EXPECT_STREQ(e.what(), "Erro ao carregar o cursor do arquivo: /x/normal_select.ani");
        }
    }
}

TEST(AnimatedCursorTest, PlaysOnTheWindowWithATimer) {
    // In a folder of a player's (accents and Korean letters), which the cursor's file opens from
    // on every system.
    test::TempDir dir;
    const auto file = dir.path() / platform::pathFromText("Jogos A\xC3\xA7\xC3\xA3o/\xEA\xB2\x8C\xEC\x9E\x84/c.ani");
    test::writeBytes(file, aniFile());
    QWidget window;
    AnimatedCursor cursor;
    cursor.load(file, &window);
    EXPECT_EQ(window.cursor().hotSpot(), QPoint(1, 1));
    ASSERT_TRUE(pumpUntil([&] { return cursor.currentStep() == 1; }, 2000));
    EXPECT_EQ(window.cursor().hotSpot(), QPoint(0, 0));
}

// A damaged cursor costs the cursor: it is logged, and every other step of the window's creation
// is still taken.
TEST(AnimatedCursorTest, ADamagedCursorCostsTheCursorAlone) {
    test::TempInstall install;
    install.write("vorn/img/normal_select.ani", "RIFF damaged");
    store::writeConfigPairs({"LOGIN_GAME", "-1"}, install.data());
    MainWindow window;
    pumpUntil([&] { return window.isCreationFinished(); });
    EXPECT_FALSE(window.findChild<LoginPanel*>("loginPanel")->isHidden());  // later steps are taken
    EXPECT_NE(window.trayIcon(), nullptr);  // a window hidden to the tray still finds its way back
    std::ifstream log(install.data() / "vorn.log");
    std::string line;
    std::getline(log, line);
    EXPECT_NE(line.find("Erro ao carregar o cursor do arquivo: "), std::string::npos) << line;
}

TEST(StatusLabelTest, TwoColouredPartsWithAlignment) {
    StatusLabel label;
    label.resize(400, 30);
    label.setText(QStringLiteral("Ready"));
    label.setPrefixColor(Qt::white);
    label.setTextColor(Qt::red);
    // Gives the first and last column holding a pixel of exactly this colour, or -1 for both if
    // there is none. Blended pixels at the edges of letters do not count. Each call paints the
    // label afresh and so sees the current alignment.
    auto columns = [&](QColor color) {
        const QImage image = grab(label);
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) == color) {
                    if (first < 0) first = x;
                    last = x;
                }
        return std::pair(first, last);
    };
    label.setHorizontalAlignment(Qt::AlignLeft);
    const auto [prefixStart, prefixEnd] = columns(Qt::white);
    const auto [textStart, textEnd] = columns(Qt::red);
    EXPECT_LT(prefixStart, 5);
    EXPECT_GT(textStart, prefixEnd);  // the text follows the prefix
    label.setHorizontalAlignment(Qt::AlignRight);
    // Right-aligned text must reach the last few of the 400 columns.
    EXPECT_GT(columns(Qt::red).second, 390);
    EXPECT_EQ(label.fullText(), "Status: Ready");
}

// Every text of the three language tables, and the download line at its longest, fits the status
// line of the project's own skins whole (drawn smaller, or on two lines), in the launcher's font:
// no translation loses its end (the time left, the instruction).
TEST(StatusLabelTest, EveryTextFitsWholeInEveryLanguage) {
    test::TempInstall install;
    const QFont before = QApplication::font();
    std::filesystem::create_directories(install.data() / "fonts");
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        std::filesystem::copy_file(std::filesystem::path(VORN_TEST_FONT_DIR) / file, install.data() / "fonts" / file);
    ASSERT_FALSE(useLauncherFonts().isEmpty());
    // The demo skin's status box and the one `vorn-tool site init` lays out.
    const QSize boxes[] = {{620, 26}, {800, 40}};
    for (const char* language : {"eng.json", "br.json", "esp.json"}) {
        const auto table =
            parseJson(test::readBytes(std::filesystem::path(VORN_TEST_ASSETS_DIR) / "vorn" / "lang" / language));
        std::vector<std::string> texts;
        for (const auto& [key, value] : table.items()) texts.push_back(value.get<std::string>());
        const auto text = [&](const char* key) { return table[key].get<std::string>(); };
        texts.push_back(text(store::msg::kDownloadingUpdate) + " season3-items.grf (12 " + text(store::msg::kUpdateOf) +
                        " 300) 45% - 123.4 MB " + text(store::msg::kUpdateOf) + " 274.2 MB - 12.3 MB/s - 1 h 12 min " +
                        text(store::msg::kTimeLeft));
        for (const QSize& box : boxes) {
            StatusLabel label;
            label.resize(box);
            label.setPrefix(QString::fromStdString(text(store::msg::kStatusPrefix)));
            for (const std::string& shown : texts) {
                label.setText(QString::fromStdString(shown));
                EXPECT_FALSE(label.isTextCut())
                    << language << " at " << box.width() << " x " << box.height() << ": " << shown;
            }
        }
    }
    QApplication::setFont(before);
}

}  // namespace
}  // namespace vorn::ui
