// Writes the Gappa and Sollya scripts of the sine and cosine error bound (README.md) from the
// code's own constants, printed exactly with %a: it includes the source, so they cannot drift.
// First it checks that the code the model restates is the text the model was read against.
#include "sincos.cpp"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The parts of sincos.cpp that the scripts restate, by a hash of their text without comments
// or white space, and where each begins. A change to one means the model must be read again.
struct Modelled {
    const char* name;
    const char* start;  // white space aside
    std::uint64_t hash;
};
constexpr Modelled modelled[] = {
    {"the reduction in estimate()", "", 0xd10161f23cf9659e},
    {"the polynomial evaluation in estimate()", "", 0xc9763acdc5dd842f},
    {"estimate()",
     "template <class Arithmetic> [[gnu::always_inline]] inline SinCosEstimate "
     "estimate(double angle)",
     0x4e0d1ff02bf756ff},
    {"sineOfSteps()", "inline Split sineOfSteps(unsigned k)", 0x877a371254520cdf},
    {"flipSign()", "constexpr double flipSign(", 0x1b131425711079fe},
    {"twoSum()", "inline DoubleDouble twoSum(", 0x140c7b358dbe7ae3},
    {"fastTwoSum()", "inline DoubleDouble fastTwoSum(", 0x23b9dfb0521b0bf7},
    {"WithFma", "struct WithFma {", 0xcd0bbd84a9068d12},
    {"WithoutFma", "struct WithoutFma {", 0x6aee5b396689a4aa},
    {"roundsToHi()", "inline bool roundsToHi(double hi, double lo, double error)",
     0xca6f1d423f113008},
    {"decided()", "inline bool decided(double hi, double lo)", 0x6119472a90494aef},
    {"sinCosWith()", "inline void sinCosWith(", 0x65aa910fe92e6840},
    {"DoubleDouble", "struct DoubleDouble {", 0xacd418739941003c},
    {"Split", "struct Split {", 0x0859449e15a86fac},
};
const std::string estimateParts[] = {"the reduction in estimate()",
                                     "the polynomial evaluation in estimate()", "estimate()"};

// What each script assumes of the others and of Sollya, and what the argument may reach.
constexpr double reducedMax = 0x1.922p-10;        // |r|, from choosing j
constexpr double reducedHighMax = 0x1.9221p-10;   // |rh|, the polynomials' domain
constexpr double stepError = 0x1p-150;            // |pi/1024 - (H + M + L)|, checked by MPFR
constexpr double rlMax = 0x1.0001p-63;            // |rl| for any |r| <= reducedMax
constexpr double reductionError = 0x1.0001p-116;  // |rh + rl - r| for any |r| <= reducedMax
constexpr double sinePolynomialError = 0x1.0001p-54;
constexpr double cosinePolynomialError = 0x1.9p-71;
constexpr int lowestBinade = -60;  // below 2^-60 only j = 0 gives a result near zero

std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3;
    return hash;
}

// The text without comments, its white space collapsed to single spaces.
std::string normalized(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
        }
        const bool space = std::isspace(static_cast<unsigned char>(text[i])) != 0;
        if (!space)
            out += text[i];
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// In normalized text, from `start` (matched with or without a space between any two of its
// characters, wherever a line was broken) to the brace that closes the first one after it;
// "" if start is not there.
std::string block(const std::string& text, const std::string& start)
{
    std::string pattern;
    for (const char c : start) {
        if (c == ' ')
            continue;
        if (!pattern.empty())
            pattern += " ?";
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(pattern)))
        return "";
    const std::size_t begin = std::size_t(found.position(0));
    int depth = 0;
    for (std::size_t i = text.find('{', begin); i < text.size(); ++i) {
        depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
        if (depth == 0)
            return text.substr(begin, i + 1 - begin);
    }
    return "";
}

// How many definitions of the part's name the source holds: a function's name, its template
// arguments if any, its parameters and then its body; a struct's name and then its body.
int definitions(const std::string& source, const Modelled& part)
{
    const std::string start = part.start;
    if (start.empty())
        return 1;  // a part of estimate()
    const bool isStruct = start.starts_with("struct ");
    std::smatch found;
    std::regex_search(start, found, std::regex(isStruct ? R"(struct (\w+))" : R"((\w+) ?\()"));
    const std::string name = found[1].str();
    const std::string text = normalized(source);
    const std::regex definition(
        isStruct ? "\\bstruct " + name + "\\b[^;{()]*\\{"
                 : "\\b" + name + " ?(<[^;{}()]*>)? ?\\([^;{}]*\\) ?(const ?)?(noexcept ?)?\\{");
    return int(std::distance(std::sregex_iterator(text.begin(), text.end(), definition),
                             std::sregex_iterator()));
}

// The hash of each modelled part of the source's text, by the names above; 0 for a part that
// is not there.
std::map<std::string, std::uint64_t> hashes(const std::string& source)
{
    const std::string text = normalized(source);
    std::map<std::string, std::string> parts;
    for (const Modelled& part : modelled)
        parts[part.name] = *part.start != 0 ? block(text, part.start) : "";
    // estimate()'s statements by the name each declares: the reduction, the polynomials, the rest.
    const std::string body = parts["estimate()"];
    parts["estimate()"].clear();
    const std::regex declares(R"(^ ?const \w+ (\w+))");
    std::size_t from = 0;
    for (std::size_t end; (end = body.find(';', from)) != std::string::npos; from = end + 1) {
        const std::string statement = body.substr(from, end + 1 - from);
        std::smatch name;
        std::regex_search(statement, name, declares);
        const std::string declared = name.size() > 1 ? name[1].str() : "";
        const bool reduction = std::regex_match(declared, std::regex("j|x|r0|rh|rl"));
        const bool polynomial = std::regex_match(declared, std::regex("r2|p|q"));
        parts[estimateParts[reduction ? 0 : polynomial ? 1 : 2]] += statement;
    }
    parts["estimate()"] += body.substr(from);
    // Hashed without any white space, so that reformatting the code does not count.
    std::map<std::string, std::uint64_t> result;
    for (auto [name, part] : parts) {
        std::erase(part, ' ');
        result[name] = part.empty() ? 0 : fnv1a(part);
    }
    return result;
}

// roundsToHi()'s half the gap from hi to its neighbours, formed in the exponent field, at every
// exponent: 2^(e - 53) for hi in [2^e, 2^(e + 1)) and 2^(e - 54) at hi = 2^e, the distance to
// the nearer midpoint, where that is a normal double; below (|hi| <= 2^-969, zero and
// subnormals), none: the test fails whatever lo and the error. The faults, or "".
std::string halfGapFaults()
{
    std::string faults;
    using u64 = std::uint64_t;
    for (u64 field = 0; field < 0x7FF; ++field) {
        for (const u64 fraction : {u64{0}, u64{1}, u64{0x8000000000000}, (u64{1} << 52) - 1}) {
            for (const u64 sign : {u64{0}, u64{1} << 63}) {
                const double hi = std::bit_cast<double>(sign | field << 52 | fraction);
                const int exponent = int(field) - 1023;
                const double half =
                    field == 0 ? 0.0 : std::ldexp(1.0, exponent - 53 - (fraction == 0));
                const bool ok = half >= 0x1p-1022
                                    ? !roundsToHi(hi, 0.0, half) &&
                                          roundsToHi(hi, 0.0, std::nextafter(half, 0.0))
                                    : !roundsToHi(hi, 0.0, 0.0);
                if (!ok) {
                    char fault[96];
                    std::snprintf(fault, sizeof fault, " %a (half the gap %a)", hi, half);
                    faults += fault;
                }
            }
        }
    }
    return faults;
}

std::string hex(double x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// Half an ulp of a table entry's lo, the most its rest may be off (2^-238 where the rest is
// zero and lo holds the table's own error), as the MPFR test checks each entry.
double tableError(double lo)
{
    int exponent;
    std::frexp(lo, &exponent);
    return lo == 0.0 ? 0x1p-238 : std::fmax(std::ldexp(1.0, exponent - 54), 0x1p-238);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The template with each @NAME@ replaced by its value.
std::string filled(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values) {
        const std::string key = "@" + name + "@";
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

class Writer {
public:
    Writer(std::filesystem::path model, std::filesystem::path out)
        : model_(std::move(model)), out_(std::move(out))
    {
    }
    void operator()(const std::string& name, const std::string& templateName,
                    const std::map<std::string, std::string>& values)
    {
        std::ofstream(out_ / name, std::ios::binary)
            << filled(readFile(model_ / templateName), values);
        ++count_;
    }
    int count() const { return count_; }

private:
    std::filesystem::path model_, out_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SINCOS_CPP OUTPUT_DIR [RELATIVE_ERROR]\n", argv[0]);
        return 2;
    }
    const std::string source = readFile(argv[1]);
    if (source.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::map<std::string, std::uint64_t> now = hashes(source);
    bool changed = false;
    // The hash reads the first definition; another (an overload, a specialization for one of
    // the arithmetics) would run unmodelled.
    for (const Modelled& part : modelled) {
        if (const int count = definitions(source, part); count > 1) {
            std::fprintf(stderr,
                         "%s is defined %d times in %s: the proof models one, and another "
                         "(an overload, a specialization) would run unread\n",
                         part.name, count, argv[1]);
            changed = true;
        }
    }
    for (const Modelled& part : modelled) {
        const std::uint64_t hash = now.at(part.name);
        if (hash == part.hash)
            continue;
        if (hash == 0)
            std::fprintf(stderr,
                         "%s is not in %s, where the proof's model was read against it: find it "
                         "again (proofs/generate.cpp says where each part begins)\n",
                         part.name, argv[1]);
        else
            std::fprintf(stderr,
                         "%s in %s has changed since the proof's model was read against it (hash "
                         "%016" PRIx64 ", recorded %016" PRIx64
                         "): read the model in proofs/ against the code again, then record the "
                         "new hash in proofs/generate.cpp\n",
                         part.name, argv[1], hash, part.hash);
        changed = true;
    }
    if (changed)
        return 1;
    if (const std::string faults = halfGapFaults(); !faults.empty()) {
        std::fprintf(stderr, "roundsToHi() takes the wrong half gap at%s\n", faults.c_str());
        return 1;
    }

    // The bound the code claims, or one given to see the proof refuse it.
    const double relativeError =
        argc > 3 ? std::strtod(argv[3], nullptr) : SinCosEstimate::relativeError;
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    Writer write(MODEL_DIR, out);

    const std::map<std::string, std::string> polynomials = {
        {"S3", hex(Taylor::s3)},
        {"S5", hex(Taylor::s5)},
        {"S7", hex(Taylor::s7)},
        {"C2", hex(Taylor::c2)},
        {"C4", hex(Taylor::c4)},
        {"C6", hex(Taylor::c6)},
        {"HP", hex(reducedHighMax)},
        {"EP", hex(sinePolynomialError)},
        {"EQ", hex(cosinePolynomialError)},
    };
    std::map<std::string, std::string> step = {
        {"STEP_HIGH", hex(stepHigh)}, {"STEP_MIDDLE", hex(stepMiddle)},
        {"STEP_LOW", hex(stepLow)},   {"STEPS_PER_RADIAN", hex(stepsPerRadian)},
        {"DSTEP", hex(stepError)},    {"R", hex(reducedMax)},
    };
    write("choice.g", "choice.g", step);

    // The reduction for any r, and for each binade of |r| down to 2^-60 (at j = 0 it is
    // exact). The near-zero scripts take their binade's bounds: both are keyed on r.
    const auto binadeRange = [](int e, const std::string& r) {
        const double top = e == -10 ? reducedMax : std::ldexp(1.0, e + 1);
        return r + " in [" + hex(std::ldexp(1.0, e)) + ", " + hex(top) + "]";
    };
    // In the binade below 2^(e + 1): rl is the rest of rh, below 2^(e - 52), less j L; and
    // its rounding, 2^-53 of that, with j L's and the step's error.
    const auto binadeRl = [](int e) { return std::ldexp(1.0, e - 52) + 0x1.5p-84; };
    const auto binadeError = [](int e) { return std::ldexp(1.0, e - 104) + 0x1p-134; };
    const auto reduction = [&](const std::string& name, const std::string& range, double rl,
                               double error) {
        auto values = step;
        values.insert({{"RANGE", range}, {"LAMBDA", hex(rl)}, {"RHO", hex(error)}});
        write(name, "reduction.g", values);
    };
    const std::string anyR = "r in [" + hex(-reducedMax) + ", " + hex(reducedMax) + "]";
    reduction("reduction.g", anyR, rlMax, reductionError);
    for (int e = -10; e >= lowestBinade; --e)
        reduction("reduction-binade" + std::to_string(e) + ".g", binadeRange(e, "|r|"), binadeRl(e),
                  binadeError(e));

    // The sine at table index k and the cosine at m: S = T[k], C = T[512 - k] for the sine,
    // C = T[m], S = T[512 - m] for the cosine. Index 0 is the value near zero: by binades of
    // r > 0 (there the estimate is odd in r), relative to it; and for the sine below 2^-60,
    // where only j = 0 reaches, absolute.
    const auto estimateScript = [&](const std::string& function, int index, const std::string& name,
                                    const std::string& range, double rl, double error,
                                    bool absolute) {
        const Split own = sineTable[std::size_t(index)];
        const Split other = sineTable[std::size_t(stepsPerQuarter - index)];
        const bool sine = function == "sine";
        const Split s = sine ? own : other, c = sine ? other : own;
        auto values = polynomials;
        const std::string value = sine ? "(Vc - V)" : "(Wc - W)";
        const std::string of = sine ? "V" : "W";
        values.insert({
            {"SH", hex(s.hi)},
            {"SL", hex(s.lo)},
            {"CH", hex(c.hi)},
            {"CL", hex(c.lo)},
            {"ES", hex(tableError(s.lo))},
            {"EC", hex(tableError(c.lo))},
            {"RANGE", range},
            {"LAMBDA", hex(rl)},
            {"RHO", hex(error)},
            {"GOAL",
             absolute ? value + " in ? /\\ |" + value + "| <= " + hex(SinCosEstimate::absoluteError)
                      : value + " / " + of + " in ? /\\ " + value + " / " + of + " in [" +
                            hex(-relativeError) + ", " + hex(relativeError) + "]"},
        });
        write(name, function + ".g", values);
    };
    for (const std::string function : {"sine", "cosine"}) {
        for (int k = 1; k <= stepsPerQuarter; ++k)
            estimateScript(function, k, function + "-" + std::to_string(k) + ".g", anyR, rlMax,
                           reductionError, false);
        for (int e = -10; e >= lowestBinade; --e)
            estimateScript(function, 0, function + "-0-binade" + std::to_string(e) + ".g",
                           binadeRange(e, "r"), binadeRl(e), binadeError(e), false);
    }
    estimateScript("sine", 0, "sine-0-below-binade-60.g",
                   "r in [0x1p-1074, " + hex(std::ldexp(1.0, lowestBinade)) + "]", 0.0, 0.0, true);
    write("polynomials.sollya", "polynomials.sollya", polynomials);

    // The rounding test, for estimates of any size, by pieces of 24 binades.
    std::string splits;
    for (int e = -1050; e < 0; e += 24)
        splits += (splits.empty() ? "" : ", ") + hex(std::ldexp(1.0, e));
    const std::map<std::string, std::string> rounding = {
        {"TESTED_RELATIVE", hex(testedRelativeError)},
        {"TESTED_ABSOLUTE", hex(testedAbsoluteError)},
        {"RELATIVE_ERROR", hex(relativeError)},
        {"ABSOLUTE_ERROR", hex(SinCosEstimate::absoluteError)},
        {"SPLITS", splits},
    };
    write("rounding.g", "rounding.g", rounding);

    // Every constant the scripts use, for the runner and the tests.
    std::ofstream constants(out / "constants.txt");
    for (const auto& [name, value] : step)
        constants << name << ' ' << value << '\n';
    for (const auto& [name, value] : polynomials)
        constants << name << ' ' << value << '\n';
    for (const auto& [name, value] : rounding)
        if (name != "SPLITS")
            constants << name << ' ' << value << '\n';
    for (int k = 0; k <= stepsPerQuarter; ++k)
        constants << "T" << k << ' ' << hex(sineTable[std::size_t(k)].hi) << ' '
                  << hex(sineTable[std::size_t(k)].lo) << '\n';
    std::printf("wrote %d scripts to %s\n", write.count(), out.c_str());
    return 0;
}
