#include "extrusion.h"

#include "fixed.h"
#include "sincos.h"
#include "texts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#ifndef TORUSDATA_THREADS
#error "TORUSDATA_THREADS comes from the build (1 to write with two threads, 0 with one)"
#endif
#if TORUSDATA_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

// A point line: x right-aligned in a field of 26 characters, each later number in one of 6,
// a gap before each later field, then the line's end.
constexpr int xWidth = 26;
constexpr int laterWidth = 6;
constexpr std::string_view gap = "  ";
constexpr std::string_view pointEnd = ",  \r\n";
// The closing points' ends; the cross-section's, with its empty line, is the longest end.
constexpr std::string_view crossSectionClose = "  \r\n\r\n";
constexpr std::string_view spineClose = "  \r\n";
static_assert(xWidth <= fastFieldWidth, "the widest field is padded with one fill");

// The file is made in chunks of whole lines, about this many bytes each: with two threads,
// one thread's turn and one write; with one, a few chunks gathered into each write.
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

#if TORUSDATA_THREADS
// Below this many points a second thread costs more than it saves.
constexpr std::int64_t threadedFrom = 200'000;
#endif

// Lines whose sines and cosines are computed together.
constexpr std::int32_t block = 256;

char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* crossSectionLine(char* out, double x, double z, std::string_view end)
{
    out = put(writeFixed(out, x, xWidth), gap);
    return put(writeFixed(out, z, laterWidth), end);
}

// z is always 0.0: its text, in its six characters, is a constant.
constexpr std::string_view zeroField = " 0.000";

// The longest line: a spine point whose x and y are writeFixed's longest texts.
static_assert(2 * (maxFixedLength + gap.size()) + zeroField.size() + pointEnd.size() ==
              longestDataLine);

char* spineLine(char* out, double x, double y, std::string_view end)
{
    out = put(writeFixed(out, x, xWidth), gap);
    out = put(writeFixed(out, y, laterWidth), gap);
    return put(put(out, zeroField), end);
}

// Point lines whose numbers fit their fields in 8 characters each (below 1000, the second
// in six): the blanks and the line end come from a template, and each number is one 8-byte
// store that ends where its field ends, the spaces between fields its own padding.
constexpr std::string_view crossSectionBlank = "                                  ,  \r\n";
constexpr std::string_view spineBlank = "                                     0.000,  \r\n";
static_assert(crossSectionBlank.size() == xWidth + gap.size() + laterWidth + pointEnd.size());
static_assert(spineBlank.size() ==
              xWidth + 2 * gap.size() + laterWidth + zeroField.size() + pointEnd.size());

// writeFixedWords' texts are 8 bytes: x's ends where its field does, y's 8 bytes are the gap
// and its field.
constexpr std::size_t wordBytes = 8;
constexpr std::size_t xWordAt = xWidth - wordBytes;
constexpr std::size_t yWordAt = xWidth + gap.size() + laterWidth - wordBytes;

char* withTemplate(char* out, std::string_view blank, std::uint64_t x, std::uint64_t y)
{
    std::memcpy(out, blank.data(), blank.size());
    std::memcpy(out + xWordAt, &x, wordBytes);
    std::memcpy(out + yWordAt, &y, wordBytes);
    return out + blank.size();
}

// What goes into the file, and how it is cut into chunks: each list's lines in runs of at
// most `chunkLines`, its head before its first run and its closing line after its last.
class Layout {
public:
    explicit Layout(const TorusParameters& params) : radius_(params.spineRadius())
    {
        // No value of a list is larger than its circle's radius, nor longer in print, but
        // for a '-' (a rounding carry is in the radius's text too).
        char text[maxFixedLength];
        const std::size_t widest = std::isfinite(radius_)
                                       ? std::size_t(writeFixed(text, std::fabs(radius_), 0) - text)
                                       : 3;
        const std::size_t number = widest + 1;
        const std::size_t crossLine = xWidth + gap.size() + laterWidth + crossSectionClose.size();
        const std::size_t spineLine = std::max<std::size_t>(xWidth, number) + gap.size() +
                                      std::max<std::size_t>(laterWidth, number) + gap.size() +
                                      zeroField.size() + crossSectionClose.size();
        lists_[0] = {std::max(params.tubeSegments, 0), crossLine, crossSectionHead};
        lists_[1] = {std::max(params.ringSegments, 0), spineLine, spineHead};
        for (List& list : lists_) {
            list.chunkLines = std::int32_t(std::max<std::size_t>(chunkBytes / list.lineBound, 1));
            list.chunks = std::max<std::int64_t>(
                (list.points + std::int64_t{list.chunkLines} - 1) / list.chunkLines, 1);
        }
    }

    std::int64_t chunks() const { return lists_[0].chunks + lists_[1].chunks; }

    // The file's size at most: every line of each list at its longest, and the heads.
    std::uint64_t size() const
    {
        std::uint64_t bytes = 2;  // the empty line between the lists
        for (const List& list : lists_)
            bytes += (std::uint64_t(list.points) + 1) * list.lineBound + list.head.size();
        return bytes;
    }
    std::int64_t points() const { return std::int64_t{lists_[0].points} + lists_[1].points; }

    // The room chunk k needs: its lines, the closing line, the head, and the room writeFixed
    // asks for past its text.
    std::size_t bound(std::int64_t k) const
    {
        const Chunk c = chunk(k);
        const List& list = lists_[c.spine];
        return (std::size_t(c.points) + 1) * list.lineBound + list.head.size() + maxFixedLength;
    }

    // The room any chunk needs.
    std::size_t bound() const { return std::max(bound(0), bound(lists_[0].chunks)); }

    // Formats chunk `k` into `out`; returns its end, and the points it holds in `points`.
    char* format(std::int64_t k, char* out, std::int32_t& points) const
    {
        const Chunk c = chunk(k);
        const List& list = lists_[c.spine];
        points = c.points;
        if (c.first == 0)
            out = put(out, list.head);
        out = circle(out, list.points, c.first, c.points, c.spine);
        if (c.first + c.points < list.points)
            return out;
        // The closing point is the first one again, from constants, so the circle closes exactly.
        return c.spine ? spineLine(out, radius_, 0.0, spineClose)
                       : crossSectionLine(out, 1.0, 0.0, crossSectionClose);
    }

private:
    struct List {
        std::int32_t points;
        std::size_t lineBound;  // bytes of its longest line, with the line end
        std::string_view head;
        std::int32_t chunkLines = 1;
        std::int64_t chunks = 1;
    };

    // Lines first .. first + points - 1 of a list.
    struct Chunk {
        bool spine;
        std::int32_t first;
        std::int32_t points;
    };

    Chunk chunk(std::int64_t k) const
    {
        const bool spine = k >= lists_[0].chunks;
        const List& list = lists_[spine];
        const auto first = std::int32_t((k - (spine ? lists_[0].chunks : 0)) * list.chunkLines);
        return {spine, first, std::min(list.chunkLines, list.points - first)};
    }

    // Lines first .. first + n - 1 of `count`, at angles i x (2 pi / count). A block's sines
    // and cosines go first, all at once, then its numbers' texts, then its lines.
    char* circle(char* out, std::int32_t count, std::int32_t first, std::int32_t n,
                 bool spine) const
    {
        const double step = 2.0 * pi / count;
        double angles[block], xs[block], ys[block];
        std::uint64_t xTexts[block], yTexts[block];
        int xLengths[block], yLengths[block];
        for (std::int32_t done = 0, size = 0; done < n; done += size) {
            size = std::min(block, n - done);
            for (std::int32_t k = 0; k < size; ++k)
                angles[k] = (first + done + k) * step;
            sinCos(angles, std::size_t(size), ys, xs);
            if (spine) {
                for (std::int32_t k = 0; k < size; ++k) {
                    xs[k] *= radius_;
                    ys[k] *= radius_;
                }
            }
            // Where few values are short, lines are quicker made without the texts in words.
            const bool words = !spine || std::fabs(radius_) < fixedWordsLimit;
            if (words) {
                writeFixedWords(xs, std::size_t(size), xTexts, xLengths);
                writeFixedWords(ys, std::size_t(size), yTexts, yLengths);
            }
            for (std::int32_t k = 0; k < size; ++k) {
                if (words && xLengths[k] != 0 && yLengths[k] != 0 && yLengths[k] <= laterWidth)
                    out = withTemplate(out, spine ? spineBlank : crossSectionBlank, xTexts[k],
                                       yTexts[k]);
                else if (spine)
                    out = spineLine(out, xs[k], ys[k], pointEnd);
                else
                    out = crossSectionLine(out, xs[k], ys[k], pointEnd);
            }
        }
        return out;
    }

    double radius_;
    List lists_[2];
};

// The sink and what it has been handed; after its first failure it is handed nothing more.
class Output {
public:
    Output(OutputSink sink, void* context) : sink_(sink), context_(context) {}

    void write(const char* data, std::size_t size)
    {
        written_ += size;
        if (error_ == 0 && sink_)
            error_ = sink_(context_, data, size);
    }
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }

private:
    OutputSink sink_;
    void* context_;
    std::uint64_t written_ = 0;
    int error_ = 0;
};

// Points written so far, for whoever watches the write.
struct Tally {
    const WriteProgress& report;
    std::int64_t total;
    std::int64_t done = 0;

    void add(std::int32_t points, const Output& file)
    {
        done += points;
        if (report)
            report(done, total, file.written());
    }
};

// One thread: chunks go into one buffer, written whenever the next might not fit. A small
// file fits whole in one on the stack, and costs no allocation.
void writeInOne(const Layout& layout, Output& file, Tally& tally)
{
    constexpr std::size_t smallFile = std::size_t{64} << 10;
    char small[smallFile];
    std::unique_ptr<char[]> large;
    std::size_t capacity = smallFile;
    char* buffer = small;
    if (layout.chunks() > 2 || layout.bound(0) + layout.bound(1) > smallFile) {
        capacity = 2 * layout.bound();
        large = std::make_unique_for_overwrite<char[]>(capacity);
        buffer = large.get();
    }
    char* end = buffer;
    for (std::int64_t k = 0; k < layout.chunks() && file.ok(); ++k) {
        std::int32_t points = 0;
        end = layout.format(k, end, points);
        const auto used = std::size_t(end - buffer);
        if (k + 1 == layout.chunks() || capacity - used < layout.bound(k + 1)) {
            file.write(buffer, used);
            end = buffer;
        }
        tally.add(points, file);
    }
}

#if TORUSDATA_THREADS
// Hands the file to the chunks in order, and stops them all at the first failed write.
class Turns {
public:
    // Waits until chunk k may write; false once a write has failed.
    bool await(std::int64_t k)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return next_ == k || failed_; });
        return !failed_;
    }
    void pass(bool failed)
    {
        {
            const std::lock_guard lock(mutex_);
            ++next_;
            failed_ = failed_ || failed;
        }
        changed_.notify_all();
    }
    bool failed()
    {
        const std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
    bool failed_ = false;
};

// Two threads take every other chunk: each formats its next while the other writes.
void writeInTwo(const Layout& layout, Output& file, Tally& tally)
{
    Turns turns;
    const std::size_t bound = layout.bound();
    auto work = [&](std::int64_t first, std::int64_t stride, char* buffer) {
        for (std::int64_t k = first; k < layout.chunks() && !turns.failed(); k += stride) {
            std::int32_t points = 0;
            const char* end = layout.format(k, buffer, points);
            if (!turns.await(k))
                break;
            file.write(buffer, std::size_t(end - buffer));
            tally.add(points, file);
            turns.pass(!file.ok());
        }
    };
    const auto buffers = std::make_unique_for_overwrite<char[]>(2 * bound);
    std::jthread helper;
    try {
        helper = std::jthread(work, 1, 2, buffers.get() + bound);
    } catch (const std::system_error&) {
        return work(0, 1, buffers.get());  // no second thread to be had: all in this one
    }
    work(0, 2, buffers.get());
}
#endif

}  // namespace

int writeExtrusionData(const TorusParameters& params, OutputSink sink, void* context,
                       const WriteProgress& progress)
{
    Output file(sink, context);
    const Layout layout(params);
    Tally tally{progress, layout.points()};
#if TORUSDATA_THREADS
    if (layout.points() >= threadedFrom && std::thread::hardware_concurrency() > 1) {
        writeInTwo(layout, file, tally);
        return file.error();
    }
#endif
    writeInOne(layout, file, tally);
    return file.error();
}

std::uint64_t extrusionDataBound(const TorusParameters& params) { return Layout(params).size(); }
