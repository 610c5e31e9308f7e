// The dialogue at a pseudo-terminal: a table of locales and keys and what the screen shows.
#include "harness.h"

namespace {

using namespace program;

// The program at a pseudo-terminal as keyboard and screen (and standard error, unless told
// otherwise), under LANG=`language`; the test types and reads what the screen shows.
class AtATerminal : public Program {
protected:
    void startAt(const char* language, bool errorToScreen = true, std::string locales = "")
    {
        terminal = openTerminal();
        ASSERT_GE(terminal, 0);
        const std::string name = ::ptsname(terminal);
        pid = start({.from = Stdin::Terminal,
                     .errorTo = errorToScreen ? name : "stderr",
                     .terminal = name,
                     .language = language,
                     .locales = std::move(locales)});
    }

    // Reads the screen until `text` shows, for ten seconds at most.
    bool shows(const std::string& text)
    {
        for (int waited = 0; screen.find(text) == std::string::npos && waited < 100; ++waited)
            read(100);
        return screen.find(text) != std::string::npos;
    }
    // Reads the screen until it ends with `text`, for ten seconds at most.
    bool endsWith(const std::string& text)
    {
        for (int waited = 0; !screen.ends_with(text) && waited < 100; ++waited)
            read(100);
        return screen.ends_with(text);
    }
    void type(const std::string& keys)
    {
        EXPECT_EQ(ssize_t(keys.size()), ::write(terminal, keys.data(), keys.size()));
    }
    // Waits for the program to end; its exit status, with the rest of the screen read.
    int end()
    {
        const Outcome outcome = finish(pid);
        read(100);
        ::close(terminal);
        return outcome.status;
    }

    std::string screen;

private:
    void read(int wait) { readTerminal(terminal, screen, wait); }

    int terminal = -1;
    pid_t pid = -1;
};

// The three prompts as the screen shows them.
std::vector<std::string> prompts(const char* file)
{
    const std::string all = slurp(std::string(E2E_DIR "/") + file);
    const std::size_t third = all.size() / 3;
    return {all.substr(0, third), all.substr(third, third), all.substr(2 * third)};
}

// Each prompt shows before its read waits, and Ctrl+D at the start of a line skips only that
// question; the prompts are UTF-8 in the C locale.
TEST_F(AtATerminal, EndOfInputKeySkipsOneQuestion)
{
    const auto prompt = prompts("prompts.utf8");
    startAt("C", false);
    EXPECT_TRUE(shows(prompt[0]));
    type("\x04");  // Ctrl+D
    EXPECT_TRUE(shows(prompt[1]));
    type("7\n");
    EXPECT_TRUE(shows(prompt[2]));
    type("3\n");
    EXPECT_EQ(0, end());
    EXPECT_EQ(slurp(E2E_DIR "/tube-skipped.txt"), dataFile())
        << "the tube count should have kept its default, 24";
    // The skipped question's line is ended, where the terminal echoed no line end.
    EXPECT_EQ(prompt[0] + "\r\n" + prompt[1] + "7\r\n" + prompt[2] + "3\r\n", screen);
}

// A folder holding a locale named `name`, made for the test from the character map
// `charmap` (Shift_JIS and EUC-JP ones, which a system rarely has); empty when this system
// cannot make it.
std::string madeLocale(const fs::path& folder, const std::string& name, const char* charmap)
{
    const fs::path locales = folder / "locales";
    fs::create_directory(locales);
    const std::string command = std::string("localedef -i ja_JP -f ") + charmap + " -c '" +
                                (locales / name).string() + "' >/dev/null 2>&1";
    // 1 for a mere warning: Shift_JIS is not ASCII.
    [[maybe_unused]] const int status = std::system(command.c_str());
    return fs::exists(locales / name / "LC_CTYPE") ? locales.string() : "";
}

// One step of a session: keys typed, then the screen waited for until it ends with `until`.
struct Step {
    const char* keys;
    const char* until = "";
};

struct Session {
    const char* name;
    const char* language;  // LANG
    const char* prompts;   // the fixture of what the screen shows of them
    std::vector<Step> steps;
    // All the screen shows: {1}, {2} and {3} for the prompts, \n for the terminal's \r\n.
    std::string screen;
    const char* data = nullptr;     // the fixture the data file must be, where given
    const char* charmap = nullptr;  // `language` is a locale made for the test of this map
};

class TerminalDialogue : public AtATerminal, public ::testing::WithParamInterface<Session> {
protected:
    // `text` as the screen shows it.
    static std::string shown(std::string_view text, const std::vector<std::string>& prompt)
    {
        std::string screen;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.substr(i, 1) == "{" && i + 2 < text.size() && text[i + 2] == '}') {
                screen += prompt[std::size_t(text[i + 1] - '1')];
                i += 2;
            } else {
                screen += text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
            }
        }
        return screen;
    }
};

TEST_P(TerminalDialogue, ShowsWhatWasAskedTakenAndTold)
{
    const Session& c = GetParam();
    const auto prompt = prompts(c.prompts);
    std::string locales;
    if (c.charmap) {
        locales = madeLocale(dir, c.language, c.charmap);
        if (locales.empty())
            GTEST_SKIP() << "no " << c.charmap
                         << " locale: localedef or the ja_JP locale "
                            "source (Debian's locales) is missing";
    }
    startAt(c.language, true, locales);
    EXPECT_TRUE(shows(prompt[0]));
    for (const Step& step : c.steps) {
        type(step.keys);
        EXPECT_TRUE(endsWith(shown(step.until, prompt))) << "waiting for " << step.until;
    }
    EXPECT_EQ(0, end());
    EXPECT_EQ(shown(c.screen, prompt), screen);
    if (c.data) {
        EXPECT_EQ(slurp(std::string(E2E_DIR "/") + c.data), dataFile());
    }
}

const std::string wroteWorkedExample =
    "torusdata: wrote torusdata.txt: 4 x 4 points, ring radius 2 (508 bytes)\n";
const std::string wroteDefaults =
    "torusdata: wrote torusdata.txt: 24 x 24 points, ring radius 5 (2,228 bytes)\n";

// prompts.utf8 and prompts.eucjp are prompts.out as Python's codecs convert it (a test checks
// them); the counts of bytes are the layout's (header, lines and closing line of each list).
INSTANTIATE_TEST_SUITE_P(
    Program, TerminalDialogue,
    ::testing::Values(
        Session{"Utf8OneLine",
                "C.UTF-8",
                "prompts.utf8",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample,
                "worked-example.txt"},
        Session{"CLocaleIsUtf8",
                "C",
                "prompts.utf8",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample},
        Session{"NoLocaleIsUtf8",
                "",
                "prompts.utf8",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample},
        // Locales named without their character set: nl_langinfo tells it.
        Session{"ShiftJisLocale",
                "made-shift-jis",
                "prompts.out",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample,
                "worked-example.txt",
                "SHIFT_JIS"},
        Session{"EucJpLocale",
                "made-euc-jp",
                "prompts.eucjp",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample,
                "worked-example.txt",
                "EUC-JP"},
        // A terminal named Shift_JIS in a locale this system does not have.
        Session{"ShiftJisByNameAlone",
                "xx_XX.SJIS",
                "prompts.out",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample},
        // Told once a question; the program still waits, and Ctrl+D keeps the default.
        Session{"EnterAloneTellsHowToKeepTheDefault",
                "C.UTF-8",
                "prompts.utf8",
                {{"\n", "keep 24\n"},
                 {"\n", "keep 24\n\n"},
                 {"\x04", "{2}"},
                 {"7\n", "{3}"},
                 {"\n", "keep 5\n"},
                 {"3\n"}},
                "{1}\ntorusdata: type a number, or Ctrl+D to keep 24\n\n{2}7\n{3}\n"
                "torusdata: type a number, or Ctrl+D to keep 5\n3\n"
                "torusdata: no answer; tube points: 24 (the default)\n"
                "torusdata: wrote torusdata.txt: 24 x 7 points, ring radius 3 (1,429 bytes)\n",
                "tube-skipped.txt"},
        // A line end that comes in a read of its own (after Ctrl+D mid-line) ends a line that
        // answered: nothing to tell.
        Session{"LineEndAfterCtrlDMidLine",
                "C.UTF-8",
                "prompts.utf8",
                {{"4\x04", "4"}, {"\n", "{2}"}, {"4 2\n"}},
                "{1}4\n{2}4 2\n{3}2\n" + wroteWorkedExample},
        Session{"EnterAloneInTheCLocale",
                "C",
                "prompts.utf8",
                {{" \t\n", "keep 24\n"}, {"4 4 2\n"}},
                "{1} \t\ntorusdata: type a number, or Ctrl+D to keep 24\n4 4 2\n{2}4\n{3}2\n" +
                    wroteWorkedExample},
        Session{"FullWidthDigit",
                "C.UTF-8",
                "prompts.utf8",
                {{"\xEF\xBC\x98\n"}},
                "{1}\xEF\xBC\x98\n{2}\n{3}\n"
                "torusdata: \"\xEF\xBC\x98\" is not a number; tube points: 24 (the default)\n"
                "torusdata: \"\xEF\xBC\x98\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \"\xEF\xBC\x98\" is not a number; ring radius: 5 (the default)\n" +
                    wroteDefaults,
                "defaults.txt"},
        Session{"CommasAndASign",
                "C.UTF-8",
                "prompts.utf8",
                {{"4,4,2\n"}},
                "{1}4,4,2\n{2}\n{3}\n"
                "torusdata: \",4,2\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \",4,2\" is not a number; ring radius: 5 (the default)\n"
                "torusdata: wrote torusdata.txt: 4 x 24 points, ring radius 5 (1,448 bytes)\n"},
        // The terminal echoes ESC as ^[; the program's notices show it as '?'.
        Session{"ControlBytesShownSafely",
                "C.UTF-8",
                "prompts.utf8",
                {{"-\x1B[2J\n"}},
                "{1}-^[[2J\n{2}\n{3}\n"
                "torusdata: \"-?[2J\" is not a number; tube points: 24 (the default)\n"
                "torusdata: \"?[2J\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \"?[2J\" is not a number; ring radius: 5 (the default)\n" +
                    wroteDefaults},
        // CSI as UTF-8 (U+009B) and as a raw byte, which the terminal echoes as they are.
        Session{"C1ControlsShownSafely",
                "C.UTF-8",
                "prompts.utf8",
                {{"\xC2\x9B"
                  "0;\x9B"
                  "2J\n"}},
                "{1}\xC2\x9B"
                "0;\x9B"
                "2J\n{2}\n{3}\n"
                "torusdata: \"?0;?2J\" is not a number; tube points: 24 (the default)\n"
                "torusdata: \"?0;?2J\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \"?0;?2J\" is not a number; ring radius: 5 (the default)\n" +
                    wroteDefaults},
        Session{"LongWordCutAtFortyBytes",
                "C.UTF-8",
                "prompts.utf8",
                {{"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"}},
                "{1}xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n{2}\n{3}\n"
                "torusdata: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number; tube "
                "points: 24 (the default)\n"
                "torusdata: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number; ring "
                "points: 24 (the default)\n"
                "torusdata: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number; ring "
                "radius: 5 (the default)\n" +
                    wroteDefaults},
        // Written all the same; 3 points and a radius of 2 make a torus.
        Session{"NoTorusTold",
                "C.UTF-8",
                "prompts.utf8",
                {{"2 -1 1.5\n"}},
                "{1}2 -1 1.5\n{2}-1\n{3}1.5\n"
                "torusdata: 2 tube points make no tube (a torus needs 3 or more)\n"
                "torusdata: -1 ring points make no ring (a torus needs 3 or more)\n"
                "torusdata: ring radius 1.5 makes no torus (below 2 the tube overlaps itself)\n"
                "torusdata: wrote torusdata.txt: 2 x -1 points, ring radius 1.5 (242 bytes)\n"},
        Session{"SmallestTorusNotTold",
                "C.UTF-8",
                "prompts.utf8",
                {{"3 3 2\n"}},
                "{1}3 3 2\n{2}3\n{3}2\n"
                "torusdata: wrote torusdata.txt: 3 x 3 points, ring radius 2 (422 bytes)\n"},
        // Read as other values than typed: a count past 32 bits, a radius past a double's.
        Session{"OutOfRangeTold",
                "C.UTF-8",
                "prompts.utf8",
                {{"4294967300 -4294967291 1e999\n"}},
                "{1}4294967300 -4294967291 1e999\n{2}-4294967291\n{3}1e999\n"
                "torusdata: \"4294967300\" is past 32 bits and wraps around; tube points: 4\n"
                "torusdata: \"-4294967291\" is past 32 bits and wraps around; ring points: 5\n"
                "torusdata: \"1e999\" is too large and reads as infinity; ring radius: inf\n"
                "torusdata: wrote torusdata.txt: 4 x 5 points, ring radius inf (555 bytes)\n"},
        Session{"CountsGrouped",
                "C.UTF-8",
                "prompts.utf8",
                {{"1000 1000 2\n"}},
                "{1}1000 1000 2\n{2}1000\n{3}2\n"
                "torusdata: wrote torusdata.txt: 1,000 x 1,000 points, ring radius 2 (86,164 "
                "bytes)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
