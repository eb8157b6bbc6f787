/*
 * Turns a cursor file into frames and timed steps and plays them on a window. readCursorFile
 * checks the size and reads the bytes, parseCursorData takes them apart, and decodeIconFile has Qt
 * decode each picture. Frame indexes are checked while parsing, so showStep can use them
 * unchecked. With more than one step, each showStep call arms the single-shot timer for the next.
 */
#include "ui/widgets/AnimatedCursor.h"

#include <QImage>
#include <QPixmap>
#include <cstring>
#include <filesystem>

#include "common/Error.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::ui {

namespace {

constexpr size_t kMaxCursorFileBytes = 8u << 20;
constexpr uint32_t kMaxFrames = 1024;
constexpr uint32_t kMaxSteps = 4096;
// Integer division makes this 16, the shortest time an animated step can get.
constexpr int kJiffyMs = 1000 / 60;  // display rates count sixtieths of a second

[[noreturn]] void fail(const std::string& path) { throw Error("Erro ao carregar o cursor do arquivo: " + path); }

// The caller makes sure that 4 bytes exist at `at`. Copying works at any offset, where a cast
// pointer could be misaligned.
uint32_t le32(const std::string& d, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;  // the files are little-endian, as is every machine we build for
}

uint16_t le16(const std::string& d, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, d.data() + at, 2);
    return v;
}

// One icon or cursor file (the first image of its directory), with its hot spot.
QCursor decodeIconFile(const std::string& bytes, const std::string& path) {
    // Directory: reserved 0, type 1 (icon) or 2 (cursor), count; then 16-byte entries.
    if (bytes.size() < 22 || le16(bytes, 0) != 0 || (le16(bytes, 2) != 1 && le16(bytes, 2) != 2) || le16(bytes, 4) == 0)
        fail(path);
    // The first entry starts at byte 6, and a cursor's hot spot lies at bytes 10 and 12. An icon
    // keeps other values there, so it gets the top left corner.
    const bool isCursor = le16(bytes, 2) == 2;
    const int hotX = isCursor ? le16(bytes, 10) : 0;
    const int hotY = isCursor ? le16(bytes, 12) : 0;
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                                    isCursor ? "CUR" : "ICO");
    if (image.isNull()) fail(path);
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

}  // namespace

CursorFrames parseCursorData(const std::string& data, const std::string& path) {
    CursorFrames out;
    if (data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "ACON") == 0) {
        // The RIFF size leaves out its own 8 byte header. Bytes after the declared end are
        // ignored, and a size beyond the file is cut to it.
        const size_t end = std::min<size_t>(data.size(), 8 + static_cast<size_t>(le32(data, 4)));
        uint32_t steps = 0;
        uint32_t frameCount = 0;
        int defaultRate = 10;
        std::vector<uint32_t> rates, sequence;
        // Chunks: id, size, data padded to an even size. "fram" lists hold the "icon" frames.
        auto walk = [&](auto&& self, size_t at, size_t stop) -> void {
            while (at + 8 <= stop) {
                const std::string id = data.substr(at, 4);
                const size_t size = le32(data, at + 4);
                const size_t body = at + 8;
                // The loop condition keeps body at or below stop, so the subtraction cannot wrap.
                // The reads inside the chunk rely on this check.
                if (size > stop - body) fail(path);
                if (id == "LIST" && size >= 4) {
                    if (data.compare(body, 4, "fram") == 0) self(self, body + 4, body + size);
                } else if (id == "anih" && size >= 36) {
                    frameCount = le32(data, body + 4);
                    steps = le32(data, body + 8);
                    const uint32_t rate = le32(data, body + 28);
                    if (rate > 0) defaultRate = static_cast<int>(std::min<uint32_t>(rate, 6000));
                } else if (id == "rate" || id == "seq ") {
                    auto& target = id == "rate" ? rates : sequence;
                    for (size_t i = 0; i + 4 <= size && target.size() < kMaxSteps; i += 4)
                        target.push_back(le32(data, body + i));
                } else if (id == "icon") {
                    if (out.frames.size() >= kMaxFrames) fail(path);
                    out.frames.push_back(decodeIconFile(data.substr(body, size), path));
                }
                // An odd chunk has one padding byte: size 5 moves on by 6.
                at = body + size + (size & 1);
            }
        };
        // The walk only collects; frames, rates and order are joined below, so their chunks may
        // come in any order.
        walk(walk, 12, end);
        if (out.frames.empty() || frameCount > kMaxFrames || steps > kMaxSteps) fail(path);
        if (steps == 0) steps = static_cast<uint32_t>(out.frames.size());
        for (uint32_t s = 0; s < steps; ++s) {
            // Without a sequence, step s shows frame s. Steps beyond a short sequence show frame
            // 0: {2, 1} with 3 steps plays 2, 1, 0.
            const uint32_t frame = s < sequence.size() ? sequence[s] : (sequence.empty() ? s : 0);
            if (frame >= out.frames.size()) fail(path);
            out.sequence.push_back(static_cast<int>(frame));
            const int rate =
                s < rates.size() && rates[s] > 0 ? static_cast<int>(std::min<uint32_t>(rates[s], 6000)) : defaultRate;
            // A rate of 10 gives 10 * 1000 / 60 = 166 ms. The cap of 6000 means 100 seconds and
            // keeps the product within an int.
            out.stepMs.push_back(std::max(kJiffyMs, rate * 1000 / 60));
        }
        return out;
    }
    out.frames.push_back(decodeIconFile(data, path));
    out.sequence = {0};
    // This 0 is not used as a time, since showStep starts no timer for a single step.
    out.stepMs = {0};
    return out;
}

CursorFrames readCursorFile(const std::filesystem::path& file) {
    const std::string path = platform::pathText(file);  // for messages
    std::string data;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // Checked before the read, so an oversized file is not pulled into memory.
    if (ec || size > kMaxCursorFileBytes) fail(path);
    try {
        data = platform::readFileBytes(file);
    } catch (const Error&) {
        fail(path);
    }
    return parseCursorData(data, path);
}

AnimatedCursor::AnimatedCursor(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { showStep((m_step + 1) % static_cast<int>(m_cursor.sequence.size())); });
}

void AnimatedCursor::load(const std::filesystem::path& path, QWidget* window) {
    // Read into a local first: if this raises, the current cursor and its timer go on unchanged.
    CursorFrames loaded = readCursorFile(path);
    // Needed when the new cursor is still: showStep would not restart the timer, and the old
    // timeout would still arrive.
    m_timer.stop();
    m_cursor = std::move(loaded);
    m_window = window;
    showStep(0);
}

void AnimatedCursor::showStep(int step) {
    m_step = step;
    if (m_window)
        m_window->setCursor(m_cursor.frames[static_cast<size_t>(m_cursor.sequence[static_cast<size_t>(step)])]);
    // A single step is a still cursor: nothing to time.
    if (m_cursor.sequence.size() > 1) m_timer.start(m_cursor.stepMs[static_cast<size_t>(step)]);
}

}  // namespace vorn::ui
