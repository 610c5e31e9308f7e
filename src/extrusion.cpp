#include "extrusion.h"

#include "fixed.h"
#include "sincos.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view crossSectionHead =
    "crossSection\x82\xCC\x83\x66\x81\x5B\x83\x5E\x81\x40\x81\x40"
    "x       z\r\n";
constexpr std::string_view spineHead = "spine\x82\xCC\x83\x66\x81\x5B\x83\x5E           "
                                       "x       y       z\r\n";
constexpr std::string_view pointEnd = ",  \r\n";

constexpr std::size_t maxLineLength = 3 * maxFixedLength + 16;

// The file behind one large buffer, so that the system sees few, large writes.
class DataFile {
public:
    explicit DataFile(const char* path) : file_(std::fopen(path, "wb"))
    {
        if (!file_)
            error_ = errno;
        else
            std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    ~DataFile()
    {
        if (file_)
            std::fclose(file_);
    }

    bool ok() const { return error_ == 0; }
    std::uint64_t written() const { return flushed_ + used_; }

    // Room for `size` more bytes; fill it, then commit.
    char* space(std::size_t size)
    {
        if (capacity - used_ < size)
            flush();
        return buffer_.get() + used_;
    }
    void commit(char* end) { used_ = std::size_t(end - buffer_.get()); }

    std::error_code close()
    {
        flush();
        if (file_) {
            errno = 0;
            if (std::fclose(std::exchange(file_, nullptr)) != 0 && ok())
                error_ = errno != 0 ? errno : EIO;
        }
        return {error_, std::generic_category()};
    }

private:
    void flush()
    {
        errno = 0;
        if (ok() && used_ != 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_)
            error_ = errno != 0 ? errno : EIO;
        flushed_ += used_;
        used_ = 0;
    }

    static constexpr std::size_t capacity = std::size_t{1} << 20;
    std::FILE* file_;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
    int error_ = 0;
};

char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* crossSectionLine(char* out, double x, double z, std::string_view end)
{
    out = put(writeFixed(out, x, 26), "  ");
    return put(writeFixed(out, z, 6), end);
}

// z is always 0.0, so its text is made once.
char* spineLine(char* out, double x, double y, std::string_view z, std::string_view end)
{
    out = put(writeFixed(out, x, 26), "  ");
    out = put(writeFixed(out, y, 6), "  ");
    return put(put(out, z), end);
}

// Points written so far, for whoever watches the write.
struct Tally {
    const WriteProgress& report;
    std::int64_t total;
    std::int64_t done = 0;
};

// One line per sampled angle i x (2 pi / count), i = 0 .. count - 1; none for count <= 0.
// The sines and cosines of a block go first, all at once, then its lines.
template <class Line>
void writeCircle(DataFile& out, Tally& tally, std::int32_t count, Line line)
{
    if (count <= 0)
        return;
    const double step = 2.0 * pi / count;
    constexpr std::int32_t block = 256;
    double angles[block], cosines[block], sines[block];
    for (std::int32_t first = 0, n = 0; first < count && out.ok(); first += n) {
        n = std::min(block, count - first);  // first + n never passes count, so never wraps
        for (std::int32_t k = 0; k < n; ++k)
            angles[k] = (first + k) * step;
        sinCos(angles, std::size_t(n), sines, cosines);
        for (std::int32_t k = 0; k < n; ++k)
            out.commit(line(out.space(maxLineLength), cosines[k], sines[k]));
        tally.done += n;
        if (tally.report)
            tally.report(tally.done, tally.total, out.written());
    }
}

}  // namespace

std::error_code writeExtrusionData(const TorusParameters& params, const char* path,
                                   const WriteProgress& progress)
{
    DataFile out(path);
    if (!out.ok())
        return out.close();
    const std::int64_t points =
        std::int64_t{std::max(params.tubeSegments, 0)} + std::max(params.ringSegments, 0);
    Tally tally{progress, points};

    out.commit(put(out.space(crossSectionHead.size()), crossSectionHead));
    writeCircle(out, tally, params.tubeSegments, [](char* p, double cosine, double sine) {
        return crossSectionLine(p, cosine, sine, pointEnd);
    });
    // The closing point is the first one again, from constants, so the circle closes exactly.
    out.commit(crossSectionLine(out.space(maxLineLength), 1.0, 0.0, "  \r\n\r\n"));

    out.commit(put(out.space(spineHead.size()), spineHead));
    const double radius = params.spineRadius;
    char zeroText[maxFixedLength];
    const std::string_view zero(zeroText, std::size_t(writeFixed(zeroText, 0.0, 6) - zeroText));
    writeCircle(out, tally, params.ringSegments,
                [radius, zero](char* p, double cosine, double sine) {
                    return spineLine(p, cosine * radius, sine * radius, zero, pointEnd);
                });
    out.commit(spineLine(out.space(maxLineLength), radius, 0.0, zero, "  \r\n"));

    return out.close();
}
