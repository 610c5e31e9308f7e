#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The white space a read skips before an answer, ASCII only: space, tab, line feed, vertical
// tab, form feed and carriage return (a full-width space is no white space).
inline constexpr std::string_view answerSpace = " \t\n\v\f\r";
constexpr bool isAnswerSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static_assert([] {
    int count = 0;
    for (int c = 0; c < 256; ++c)
        count += isAnswerSpace(c) && answerSpace.find(char(c)) != std::string_view::npos;
    return count == int(answerSpace.size());
}());

// Buffered input that a reader may read one byte past and give that byte back once.
class Input {
public:
    // Fills `buffer` with up to `capacity` bytes; returns 0 at end of input or on an error.
    using Source = std::size_t (*)(void* context, unsigned char* buffer, std::size_t capacity);

    Input(Source source, void* context);
    // Reads `text` and then ends; `text` must outlive the Input.
    explicit Input(std::string_view text);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The next byte, or -1 at end of input.
    int get() { return pos_ != end_ || refill() ? *pos_++ : -1; }
    // Gives back `c`, the byte just got; does nothing after end of input.
    void unget(int c)
    {
        if (c >= 0)
            --pos_;
    }
    // Lets the next get ask the source again after an end, as a terminal can go on.
    void resume() { ended_ = false; }

    // Bytes consumed so far, all told: a mark to look back to.
    std::uint64_t consumed() const { return base_ + std::uint64_t(pos_ - start_); }
    // How many times the source has given bytes.
    std::uint64_t fills() const { return fills_; }
    // The bytes consumed since `mark` that are still buffered (all of them unless the buffer
    // was refilled meanwhile).
    std::string_view since(std::uint64_t mark) const;
    // The buffered bytes from the next one up to the next ASCII white space.
    std::string_view nextWord() const;

private:
    bool refill();

    const unsigned char* start_ = nullptr;  // of the bytes buffered
    const unsigned char* pos_ = nullptr;
    const unsigned char* end_ = nullptr;
    Source source_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t base_ = 0;  // bytes consumed before start_
    std::uint64_t fills_ = 0;
    bool ended_ = false;
    unsigned char buffer_[1 << 16];
};

// Reads an optionally signed decimal integer after ASCII white space, wrapping modulo 2^32
// as 32-bit two's complement. Empty on failure or end of input; the first byte that does not
// fit stays unread (a lone sign is consumed).
std::optional<std::int32_t> readInt32(Input& in);

// Reads a decimal floating-point number after ASCII white space (sign, digits with one
// optional point, optional exponent; no inf, nan or hexadecimal) as the nearest double;
// too large gives infinity, too small a denormal or zero. Empty on failure or end of input.
// What it took stays taken, a sign and a point with no digit after them on a failure, an
// exponent marker and its sign with no digits after a number (1e reads as 1); the first byte
// that does not fit stays unread. Any length is read in bounded memory.
std::optional<double> readDouble(Input& in);
