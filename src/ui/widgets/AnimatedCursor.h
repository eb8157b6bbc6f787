#pragma once
// The skin's mouse cursor: a Windows cursor file, animated (".ani", a RIFF "ACON" file of cursor
// frames with their display rates and order) or static (".cur"/".ico"). The frames are read by
// a small reader of our own and decoded by Qt's icon plugin; a timer steps through them, so an
// idle window with a still cursor does no work at all.
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::ui {

struct CursorFrames {
    std::vector<QCursor> frames;
    std::vector<int> sequence;  // frame index of each step
    std::vector<int> stepMs;    // how long each step shows
};

// Reads a cursor file. Raises Error("Erro ao carregar o cursor do arquivo: PATH") when the file
// cannot be read or is not a cursor.
CursorFrames readCursorFile(const std::filesystem::path& path);
// The same from the file's bytes (`path` only names it in the error).
CursorFrames parseCursorData(const std::string& data, const std::string& path);

class AnimatedCursor : public QObject {
    Q_OBJECT
public:
    explicit AnimatedCursor(QObject* parent = nullptr);
    // Loads the file and shows it on `window` (and the widgets inside it that set no cursor of
    // their own). Raises as readCursorFile.
    void load(const std::filesystem::path& path, QWidget* window);
    bool isActive() const { return !m_cursor.frames.empty(); }
    int currentStep() const { return m_step; }
    const CursorFrames& frames() const { return m_cursor; }

private:
    void showStep(int step);

    CursorFrames m_cursor;
    QPointer<QWidget> m_window;
    QTimer m_timer;
    int m_step = 0;
};

}  // namespace vorn::ui
