// The file at odd targets: links, mounts, owners, attributes, holders, the kernel's own
// rules, a name taken meanwhile, and a folder changed while the file is written.
#include "files.h"

namespace {

using namespace program;

TEST_F(Replace, ThroughLinksToTheirTarget)
{
    // Each link relative to its own folder: torusdata.txt -> sub/link -> target.txt.
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "target.txt", std::ios::binary) << earlier;
    fs::create_symlink("target.txt", dir / "sub" / "link");
    fs::create_symlink("sub/link", dir / "torusdata.txt");
    EXPECT_EQ(0, run().status);
    EXPECT_EQ("sub/link", fs::read_symlink(dir / "torusdata.txt"));
    EXPECT_EQ("target.txt", fs::read_symlink(dir / "sub" / "link"));
    EXPECT_EQ(workedExample, slurp(dir / "sub" / "target.txt"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir / "sub"), {}));
}

TEST_F(Replace, KeepsPermissionBits)
{
    // Set-id bits too, on the writer's own file (a read-only file is refused: see OddTargets).
    for (const fs::perms mode :
         {fs::perms(0600), fs::perms(0640), fs::perms(0751), fs::perms(04755), fs::perms(02750)}) {
        std::ofstream(dir / "torusdata.txt", std::ios::binary) << earlier;
        fs::permissions(dir / "torusdata.txt", mode);
        EXPECT_EQ(0, run().status);
        EXPECT_EQ(workedExample, dataFile());
        // Linux clears set-id bits on a write by a user without CAP_FSETID, as for any write.
        const fs::perms kept =
            ::geteuid() == 0 ? mode : mode & ~(fs::perms::set_uid | fs::perms::set_gid);
        EXPECT_EQ(kept, fs::status(dir / "torusdata.txt").permissions());
    }
    fs::remove(dir / "torusdata.txt");
    EXPECT_EQ(0, run().status);  // a new file: the umask, 022
    EXPECT_EQ(fs::perms(0644), fs::status(dir / "torusdata.txt").permissions());
}

TEST_F(Replace, InPlaceWhereTheFolderRefusesANewFile)
{
    std::ofstream(dir / "torusdata.txt", std::ios::binary) << earlier;
    fs::permissions(dir / "torusdata.txt", fs::perms(0666));
    const Launch launch{.errorTo = (dir / "stderr").string(), .unprivileged = true};
    std::ofstream(launch.errorTo) << "";
    fs::permissions(launch.errorTo, fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));
    const Outcome outcome = run(launch);
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(workedExample, dataFile());

    // With no file to write in place, the refusal is the answer.
    fs::permissions(dir, fs::perms(0755));
    fs::remove(dir / "torusdata.txt");
    fs::permissions(dir, fs::perms(0555));
    const Outcome refused = run(launch);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(255, refused.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: Permission denied\n", refused.error);
    EXPECT_FALSE(fs::exists(dir / "torusdata.txt"));
}

TEST_F(Replace, IntoANamedPipeDirectly)
{
    ASSERT_EQ(0, ::mkfifo((dir / "torusdata.txt").c_str(), 0644));
    std::string received;
    std::thread reader([&] { received = slurp(dir / "torusdata.txt"); });
    const Outcome outcome = run();
    reader.join();
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(workedExample, received);
    EXPECT_TRUE(fs::is_fifo(dir / "torusdata.txt"));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// What stands at torusdata.txt, and how the run must end: its status and message, the
// earlier file's bytes and attributes after, and no new names left in the folder.
struct OddTarget {
    const char* name;
    // Prepares the folder; returns why the case cannot run here, or "".
    std::string (*prepare)(const fs::path& dir);
    bool asNobody;  // run as nobody, where the test is root
    int status;
    std::string error;
    // What else must hold, beyond the status, the message, no junk and, after a success,
    // the new data under the name.
    void (*check)(const fs::path& dir);
    const char* answers = "4\n4\n2\n";
    const char* folder = ".";    // where the program runs
    bool userNamespace = false;  // as root of a namespace that maps nobody alone
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool withoutProc = false;  // with an empty /proc, where the new file needs a name
    int closed = -1;           // a standard descriptor closed
    rlim_t openFiles = RLIM_INFINITY;
    // torus2wrl writes the worked example's scene there, in place of torusdata's run.
    std::string torus2wrl = "";
    // An attacker's moves, made over and over until `stop` while runs are repeated for a few
    // seconds, each checked.
    void (*attack)(const fs::path& dir, const std::atomic<bool>& stop) = nullptr;
    FailedCall failing = {};
    bool withoutDev = false;   // with an empty /dev, as in a bare chroot
    bool olderKernel = false;  // without the calls that list mounts and namespaces
};

void PrintTo(const OddTarget& c, std::ostream* out) { *out << c.name; }

// An earlier file that root, who sees every attribute name, may replace; whether it was.
std::string rootsEarlierFileNoted(const fs::path& dir)
{
    if (::geteuid() != 0)
        return "only root sees every attribute name";
    writeFile(dir / "torusdata.txt", longerEarlier);
    noteFile(dir, dir / "torusdata.txt");
    return "";
}
void earlierFileKeptItself(const fs::path& dir)
{
    EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "replaced";
}
void earlierFileReplaced(const fs::path& dir)
{
    EXPECT_FALSE(sameFile(dir, dir / "torusdata.txt")) << "copied in";
}
// What a run meets of its kernel and system: no /proc, an older kernel, a call that fails.
struct Conditions {
    bool withoutProc = false;
    bool olderKernel = false;
    FailedCall failing = {};
};
// A run that must succeed, in a folder `prepare` made, under `on`; `check` tells the rest.
OddTarget succeeds(const char* name, std::string (*prepare)(const fs::path&),
                   void (*check)(const fs::path&), Conditions on = {})
{
    return {.name = name,
            .prepare = prepare,
            .asNobody = false,
            .status = 0,
            .error = "",
            .check = check,
            .withoutProc = on.withoutProc,
            .failing = on.failing,
            .olderKernel = on.olderKernel};
}
// Root's earlier file, written while `failing` fails; `check` tells what became of it.
OddTarget rootsFileWith(const char* name, FailedCall failing, void (*check)(const fs::path&))
{
    return succeeds(name, rootsEarlierFileNoted, check, {.failing = failing});
}

// Why /proc cannot be hidden here, or nothing.
std::string hidingProc() { return ::geteuid() == 0 ? "" : "hiding /proc needs root"; }
std::string nothingWithoutProc(const fs::path&) { return hidingProc(); }
std::string nothingThere(const fs::path&) { return ""; }
// A new file where nothing stood, with the mode a plain create gives it (umask 022).
void madeAsACreateMakesIt(const fs::path& dir)
{
    EXPECT_EQ(0644u, statusOf(dir / "torusdata.txt").st_mode & 07777);
}
// An earlier file of mode 0640 in a run without /proc; that a new file took its place and mode.
std::string earlierFileWithoutProc(const fs::path& dir)
{
    writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
    noteFile(dir, dir / "torusdata.txt");
    return hidingProc();
}
void replacedWithItsMode(const fs::path& dir)
{
    EXPECT_FALSE(sameFile(dir, dir / "torusdata.txt")) << "written in place";
    EXPECT_EQ(0640u, statusOf(dir / "torusdata.txt").st_mode & 07777);
}

// An earlier file bound over mounted.txt, and what that mount shows after the run.
std::string boundOverMounted(const fs::path& dir)
{
    return bindMount(dir, "torusdata.txt", "mounted.txt");
}
void mountShowsTheNewData(const fs::path& dir)
{
    EXPECT_EQ(workedExampleFile, slurp(dir / "mounted.txt"));
}

// The same for sub/scene.wrl, outside the working folder.
std::string boundInAnotherFolder(const fs::path& dir)
{
    fs::create_directory(dir / "sub");
    return bindMount(dir, "sub/scene.wrl", "mounted.txt");
}

// An earlier file that a process in a mount namespace of its own binds over mounted.txt,
// which this namespace does not see; why it cannot be, or nothing.
std::string mountedInAnotherNamespace(const fs::path& dir)
{
    if (::geteuid() != 0)
        return "a mount namespace needs root";
    writeFile(dir / "torusdata.txt", longerEarlier);
    writeFile(dir / "mounted.txt", "");
    helperFile = (dir / "torusdata.txt").string();
    helperMark = (dir / "mounted.txt").string();
    if (startHelper(bindInOwnNamespace) < 0)
        return "cannot bind-mount in a mount namespace of its own here";
    EXPECT_EQ("", slurp(dir / "mounted.txt"));
    EXPECT_EQ(longerEarlier, seenByHelper(dir / "mounted.txt"));
    return "";
}
void otherNamespaceSeesTheNewData(const fs::path& dir)
{
    EXPECT_EQ(workedExampleFile, seenByHelper(dir / "mounted.txt"));
}

class OddTargets : public Replace, public ::testing::WithParamInterface<OddTarget> {
protected:
    void TearDown() override
    {
        // The folder's own mounts go before the folder.
        std::ifstream mounts("/proc/self/mounts");
        std::vector<std::string> under;
        for (std::string device, point, rest;
             mounts >> device >> point && std::getline(mounts, rest);)
            if (point.starts_with(dir.string() + "/"))
                under.push_back(point);
        for (auto it = under.rbegin(); it != under.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        setFlags(dir, 0);  // an append-only folder cannot be emptied
        std::error_code ignored;
        fs::permissions(dir, fs::perms(0755), ignored);
        while (!helpers.empty())
            endHelper(SIGKILL);
        Replace::TearDown();
    }
};

// An attacker's thread, stopped and joined however the case ends.
struct Attacker {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Attacker()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

TEST_P(OddTargets, EndAsAPlainOpenWouldOrBetter)
{
    const OddTarget& c = GetParam();
    if (c.withoutProc && sanitized)
        GTEST_SKIP() << needsProc;
    // UndefinedBehaviorSanitizer checks an object's type through a pipe of its own.
    if (c.openFiles != RLIM_INFINITY && sanitized)
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    if (const std::string why = c.prepare(dir); !why.empty())
        GTEST_SKIP() << why;
    answer(c.answers);
    const auto before = leftovers(dir / c.folder);
    Launch launch{.fileSizeLimit = c.fileSizeLimit,
                  .unprivileged = c.asNobody,
                  .folder = c.folder,
                  .userNamespace = c.userNamespace,
                  .withoutProc = c.withoutProc,
                  .withoutDev = c.withoutDev,
                  .failing = c.failing,
                  .olderKernel = c.olderKernel,
                  .closed = c.closed,
                  .openFiles = c.openFiles};
    if (!c.torus2wrl.empty()) {
        launch.torus2wrl = true;
        launch.args = {E2E_DIR "/worked-example.txt", c.torus2wrl};
    }
    Attacker attacker;
    if (c.attack)
        attacker.thread = std::thread(c.attack, dir, std::cref(attacker.stop));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(c.attack ? 3 : 0);
    int runs = 0;
    do {
        const Outcome outcome = run(launch);
        ++runs;
        if (const char* why = setupFailure(outcome.status))
            GTEST_SKIP() << why;
        EXPECT_EQ(c.status, outcome.status);
        EXPECT_EQ(c.error, outcome.error);
        EXPECT_EQ(before, leftovers(dir / c.folder));
        if (c.status == 0 && c.torus2wrl.empty()) {
            EXPECT_EQ(workedExampleFile, slurp(dir / c.folder / "torusdata.txt"));
        }
        if (c.check)
            c.check(dir);
    } while (!HasFailure() && std::chrono::steady_clock::now() < until);
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(
    Program, OddTargets,
    ::testing::Values(
        // A folder that refuses new files: the file is written directly, truncated first.
        OddTarget{.name = "InPlaceLongerEarlierFile",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0666));
                          fs::permissions(dir, fs::perms(0555));
                          return std::string();
                      },
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check = nullptr},
        OddTarget{
            .name = "InPlaceDiskFullSaysTheDataIsLost",
            .prepare =
                [](const fs::path& dir) {
                    if (std::string why = mountSmallDisk(dir / "small", "0555"); !why.empty())
                        return why;
                    writeFile(dir / "small" / "torusdata.txt", longerEarlier, fs::perms(0666));
                    return std::string();
                },
            .asNobody = true,
            .status = 255,
            .error = "torusdata: cannot write torusdata.txt: No space left on device (written in "
                     "place: the earlier data is lost)\n",
            .check =
                [](const fs::path& dir) {
                    EXPECT_TRUE(slurp(dir / "small" / "torusdata.txt").starts_with("cross"));
                },
            .answers = "3000\n3000\n5\n",
            .folder = "small"},
        // The same without root or a mount: a file-size limit stops the write at 1000 bytes.
        OddTarget{
            .name = "InPlaceSizeLimitSaysTheDataIsLost",
            .prepare =
                [](const fs::path& dir) {
                    writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0666));
                    // Where nobody's run tells its error, made before the folder refuses files.
                    writeFile(dir / "stderr", "", fs::perms(0666));
                    fs::permissions(dir, fs::perms(0555));
                    return std::string();
                },
            .asNobody = true,
            .status = 255,
            .error = "torusdata: cannot write torusdata.txt: File too large (written in place: the "
                     "earlier data is lost)\n",
            .check =
                [](const fs::path& dir) {
                    EXPECT_EQ(slurp(E2E_DIR "/defaults.txt").substr(0, 1000),
                              slurp(dir / "torusdata.txt"));
                },
            .answers = "24\n24\n5\n",
            .fileSizeLimit = 1000},
        OddTarget{.name = "DiskFullKeepsTheEarlierFile",
                  .prepare = earlierFileOnASmallDisk,
                  .asNobody = false,
                  .status = 255,
                  .error = diskFullKept,
                  .check = earlierFileOnASmallDiskKept,
                  .answers = "3000\n3000\n5\n",
                  .folder = "small"},
        OddTarget{
            .name = "LinkLoop",
            .prepare =
                [](const fs::path& dir) {
                    fs::create_symlink("b", dir / "torusdata.txt");
                    fs::create_symlink("a", dir / "b");
                    fs::create_symlink("torusdata.txt", dir / "a");
                    return std::string();
                },
            .asNobody = false,
            .status = 255,
            .error = "torusdata: cannot write torusdata.txt: Too many levels of symbolic links\n",
            .check =
                [](const fs::path& dir) {
                    EXPECT_EQ("b", fs::read_symlink(dir / "torusdata.txt"));
                    EXPECT_EQ("a", fs::read_symlink(dir / "b"));
                    EXPECT_EQ("torusdata.txt", fs::read_symlink(dir / "a"));
                }},
        // The system follows 40 links and no more.
        OddTarget{
            .name = "ChainOf41Links",
            .prepare = [](const fs::path& dir) { return linkChain(dir, 41); },
            .asNobody = false,
            .status = 255,
            .error = "torusdata: cannot write torusdata.txt: Too many levels of symbolic links\n",
            .check =
                [](const fs::path& dir) {
                    EXPECT_EQ(earlier, slurp(dir / "target.txt"));
                    EXPECT_TRUE(fs::is_symlink(dir / "torusdata.txt"));
                }},
        OddTarget{.name = "ChainOf40Links",
                  .prepare = [](const fs::path& dir) { return linkChain(dir, 40); },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(workedExampleFile, slurp(dir / "target.txt"));
                          EXPECT_TRUE(fs::is_symlink(dir / "link39"));
                      }},
        OddTarget{.name = "DanglingLinkMakesItsTarget",
                  .prepare =
                      [](const fs::path& dir) {
                          fs::create_symlink("made.txt", dir / "torusdata.txt");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ("made.txt", fs::read_symlink(dir / "torusdata.txt"));
                          EXPECT_EQ(workedExampleFile, slurp(dir / "made.txt"));
                      }},
        // A read-only file is how people protect one; root may write it, as it may open it.
        OddTarget{.name = "ReadOnlyRefusedToItsOwner",
                  .prepare =
                      [](const fs::path& dir) {
                          fs::permissions(dir, fs::perms(0777));
                          writeFile(dir / "torusdata.txt", earlier, fs::perms(0444));
                          if (::geteuid() == 0) {
                              EXPECT_EQ(0,
                                        ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                          }
                          return std::string();
                      },
                  .asNobody = true,
                  .status = 255,
                  .error = "torusdata: cannot write torusdata.txt: Permission denied\n",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(earlier, slurp(dir / "torusdata.txt"));
                          EXPECT_EQ(0444u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                      }},
        OddTarget{.name = "ReadOnlyWrittenByRoot",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", earlier, fs::perms(0444));
                          return needsRoot();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(0444u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                      }},
        // What a new file would not carry, the earlier one keeps: it is written in place.
        OddTarget{.name = "AclKept",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
                          const std::string acl = accessAcl();
                          if (::setxattr((dir / "torusdata.txt").c_str(), "system.posix_acl_access",
                                         acl.data(), acl.size(), 0) != 0)
                              return std::string("no ACLs here: ") + std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(accessAcl(),
                                    attribute(dir / "torusdata.txt", "system.posix_acl_access"));
                          EXPECT_EQ(0660u, statusOf(dir / "torusdata.txt").st_mode & 07777)
                              << "the group's bits are the ACL's mask";
                      }},
        OddTarget{.name = "UserAttributeKept",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          if (::setxattr((dir / "torusdata.txt").c_str(), "user.torusdata.note",
                                         "kept", 4, 0) != 0)
                              return std::string("no user attributes here: ") +
                                     std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ("kept",
                                    attribute(dir / "torusdata.txt", "user.torusdata.note"));
                      }},
        OddTarget{.name = "HardLinksSeeTheNewData",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          fs::create_hard_link(dir / "torusdata.txt", dir / "other.txt");
                          noteFile(dir, dir / "other.txt");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(workedExampleFile, slurp(dir / "other.txt"));
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                          EXPECT_EQ(2u, statusOf(dir / "torusdata.txt").st_nlink);
                      }},
        // The new data is complete before it is copied over the earlier data: a failure
        // before then leaves both names as they were.
        OddTarget{.name = "HardLinksKeepTheEarlierDataWhenTheWriteFails",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          fs::create_hard_link(dir / "torusdata.txt", dir / "other.txt");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 255,
                  .error = sizeLimitKept,
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(longerEarlier, slurp(dir / "torusdata.txt"));
                          EXPECT_EQ(longerEarlier, slurp(dir / "other.txt"));
                          EXPECT_EQ(2u, statusOf(dir / "torusdata.txt").st_nlink);
                      },
                  .answers = "24\n24\n5\n",
                  .fileSizeLimit = 1000},
        OddTarget{.name = "OwnerAndGroupKeptByRoot",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", earlier, fs::perms(0640));
                          if (::geteuid() == 0) {
                              EXPECT_EQ(0,
                                        ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                          }
                          return needsRoot();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          const struct stat status = statusOf(dir / "torusdata.txt");
                          EXPECT_EQ(nobody, status.st_uid);
                          EXPECT_EQ(nobody, status.st_gid);
                          EXPECT_EQ(0640u, status.st_mode & 07777);
                      }},
        // Root writes another's set-id program as any write does, its bits kept: a new file
        // would hand them to a file of root's making.
        OddTarget{.name = "AnotherOwnersSetIdFileWrittenInPlaceByRoot",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", earlier);
                          if (::geteuid() == 0) {
                              EXPECT_EQ(0,
                                        ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                              EXPECT_EQ(0, ::chmod((dir / "torusdata.txt").c_str(), 06755));
                          }
                          noteFile(dir, dir / "torusdata.txt");
                          return needsRoot();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          const struct stat status = statusOf(dir / "torusdata.txt");
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                          EXPECT_EQ(nobody, status.st_uid);
                          EXPECT_EQ(06755u, status.st_mode & 07777);
                      }},
        // A file the user may write but not own: a new file could not be made its owner's.
        OddTarget{.name = "AnotherOwnersFileWrittenInPlace",
                  .prepare =
                      [](const fs::path& dir) {
                          fs::permissions(dir, fs::perms(0777));
                          writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0666));
                          return needsRoot();
                      },
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          const struct stat status = statusOf(dir / "torusdata.txt");
                          EXPECT_EQ(0u, status.st_uid);
                          EXPECT_EQ(0666u, status.st_mode & 07777);
                      }},
        // A file bound over the name (a container's -v file:file) cannot be renamed over.
        OddTarget{
            .name = "BindMountedFileWrittenThrough",
            .prepare =
                [](const fs::path& dir) { return bindMount(dir, "source.txt", "torusdata.txt"); },
            .asNobody = false,
            .status = 0,
            .error = "",
            .check =
                [](const fs::path& dir) {
                    EXPECT_EQ(workedExampleFile, slurp(dir / "source.txt"));
                }},
        // ... also where its folder is on a read-only file system (a container's --read-only
        // root): no new file can be made beside it, and it is written directly.
        OddTarget{.name = "BindMountedFileInAReadOnlyFolder",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = mountSmallDisk(dir / "ro", "0755"); !why.empty())
                              return why;
                          if (std::string why = bindMount(dir, "source.txt", "ro/torusdata.txt");
                              !why.empty())
                              return why;
                          if (::mount(nullptr, (dir / "ro").c_str(), nullptr,
                                      MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                              return std::string("cannot make a mount read-only here: ") +
                                     std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(workedExampleFile, slurp(dir / "source.txt"));
                      },
                  .answers = "4\n4\n2\n",
                  .folder = "ro"},
        // Rootless containers map one user: a file of a group they do not map cannot be
        // given to a new file.
        OddTarget{.name = "UnmappedGroupInAUserNamespace",
                  .prepare =
                      [](const fs::path& dir) {
                          fs::permissions(dir, fs::perms(0777));
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          if (::geteuid() == 0) {
                              EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, 0));
                          }
                          noteFile(dir, dir / "torusdata.txt");
                          return needsRoot();
                      },
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                          EXPECT_EQ(0u, statusOf(dir / "torusdata.txt").st_gid);
                      },
                  .userNamespace = true},
        // An append-only folder lets a file be made but not renamed over the earlier one.
        OddTarget{.name = "AppendOnlyFolder",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          if (::geteuid() != 0 || !setFlags(dir, FS_APPEND_FL))
                              return std::string("no append-only folders here (needs root)");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = nullptr},
        // A default ACL given to the folder after the file was made would widen a new one.
        OddTarget{.name = "FolderDefaultAclNotGivenToTheFile",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
                          noteFile(dir, dir / "torusdata.txt");
                          std::string acl = accessAcl();
                          if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(),
                                         acl.size(), 0) != 0)
                              return std::string("no ACLs here: ") + std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ("(none)",
                                    attribute(dir / "torusdata.txt", "system.posix_acl_access"));
                          EXPECT_EQ(0640u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                      }},
        // Inode flags (chattr +d here) are the file's own; a new file would not carry them.
        OddTarget{.name = "InodeFlagsKept",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          noteFile(dir, dir / "torusdata.txt");
                          if (!setFlags(dir / "torusdata.txt",
                                        flagsOf(dir / "torusdata.txt") | FS_NODUMP_FL))
                              return std::string("no inode flags here");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                          EXPECT_NE(0u, flagsOf(dir / "torusdata.txt") & FS_NODUMP_FL);
                      }},
        // Names a killed run of this or an earlier version may have left: left alone, and
        // none in the way.
        OddTarget{.name = "StaleTemporaryNames",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", earlier);
                          for (int i = 0; i < 100; ++i) {
                              char name[64];
                              std::snprintf(name, sizeof name, ".torusdata-%016x.tmp", i);
                              writeFile(dir / name, "stale");
                              writeFile(dir / ("torusdata.txt.1-" + std::to_string(i) + ".tmp"),
                                        "stale");
                          }
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = nullptr},
        // Without /proc, on a kernel that links no descriptor, an unnamed file cannot be given
        // a name: a named one stands in.
        succeeds("NamedNewFileWithoutProc", earlierFileWithoutProc, replacedWithItsMode,
                 {.withoutProc = true, .failing = noLinkByDescriptor}),
        // Without /proc, a kernel that links a descriptor (6.10 on) names the unnamed file
        // by it: in place of an earlier file, and where nothing stood.
        succeeds("UnnamedNewFileWithoutProc", earlierFileWithoutProc, replacedWithItsMode,
                 {.withoutProc = true}),
        succeeds("NewFileWithoutProc", nothingWithoutProc, madeAsACreateMakesIt,
                 {.withoutProc = true}),
        // With /proc, a kernel that links no descriptor has the unnamed file linked through it.
        succeeds("NewFileLinkedThroughProc", nothingThere, madeAsACreateMakesIt,
                 {.failing = noLinkByDescriptor}),
        rootsFileWith("RootsFileLinkedThroughProc", noLinkByDescriptor, earlierFileReplaced),
        // ... and where a sandbox refuses linking a descriptor for a reason of its own.
        rootsFileWith("RootsFileLinkedThroughProcInASandbox",
                      {SYS_linkat, AT_EMPTY_PATH, EPERM, 0, 4}, earlierFileReplaced),
        // The same, where the disk fills: the named new file goes, the earlier file stays.
        OddTarget{.name = "NamedNewFileWithoutProcDiskFull",
                  .prepare = earlierFileOnASmallDisk,
                  .asNobody = false,
                  .status = 255,
                  .error = diskFullKept,
                  .check = earlierFileOnASmallDiskKept,
                  .answers = "3000\n3000\n5\n",
                  .folder = "small",
                  .withoutProc = true,
                  .failing = noLinkByDescriptor},
        // ... and where the folder's path and the new file's name are too long for one path
        // (a disk filled but for the earlier file): it is removed from the folder all the same.
        OddTarget{.name = "NamedNewFileWithoutProcInADeepFolder",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = mountSmallDisk(dir / "small", "0755"); !why.empty())
                              return why;
                          const int folder = openDeep(dir / "small", deepFolder);
                          const int file = ::openat(folder, "x", O_WRONLY | O_CREAT, 0644);
                          const bool written =
                              file >= 0 && ::write(file, earlier.data(), earlier.size()) ==
                                               ssize_t(earlier.size());
                          ::close(file);
                          ::close(folder);
                          if (!written)
                              return std::string("cannot make a deep folder here");
                          std::ofstream filler(dir / "small" / "filler", std::ios::binary);
                          const std::string block(4096, 'f');
                          while (filler.write(block.data(), block.size()).flush())
                              ;
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write small/" + deepFolder +
                           "/x: No space left on device (the earlier file is kept)\n",
                  .check =
                      [](const fs::path& dir) {
                          const int folder = openDeep(dir / "small", deepFolder);
                          EXPECT_EQ(std::vector<std::string>{"x"}, namesIn(folder));
                          char kept[64] = {};
                          const int file = ::openat(folder, "x", O_RDONLY);
                          EXPECT_EQ(ssize_t(earlier.size()), ::read(file, kept, sizeof kept));
                          EXPECT_EQ(earlier, kept);
                          ::close(file);
                          ::close(folder);
                      },
                  .answers = "",
                  .withoutProc = true,
                  .torus2wrl = "small/" + deepFolder + "/x",
                  .failing = noLinkByDescriptor},
        // A user who controls a folder on the way to root's file swaps it, again and again,
        // with a link to a folder of root's: root's file must stay root's, never take the
        // user's owner or mode, and hold the earlier data or the new.
        OddTarget{
            .name = "FolderSwappedWithALinkMeanwhile",
            .prepare =
                [](const fs::path& dir) {
                    if (::geteuid() != 0)
                        return std::string("the case needs root to own a folder of its own");
                    fs::create_directories(dir / "user" / "d");
                    fs::create_directory(dir / "root");
                    writeFile(dir / "user" / "d" / "profile", earlier, fs::perms(0666));
                    writeFile(dir / "root" / "profile", earlier, fs::perms(0644));
                    fs::create_symlink("../root", dir / "user" / "swap");
                    for (const fs::path& path :
                         {dir / "user", dir / "user" / "d", dir / "user" / "d" / "profile",
                          dir / "user" / "swap"})
                        EXPECT_EQ(0, ::lchown(path.c_str(), nobody, nobody));
                    const std::string a = (dir / "user" / "d").string();
                    const std::string b = (dir / "user" / "swap").string();
                    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) !=
                            0 ||
                        ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
                        return std::string("no RENAME_EXCHANGE here: ") + std::strerror(errno);
                    return std::string();
                },
            .asNobody = false,
            .status = 0,
            .error = "",
            .check =
                [](const fs::path& dir) {
                    const struct stat status = statusOf(dir / "root" / "profile");
                    EXPECT_EQ(0u, status.st_uid);
                    EXPECT_EQ(0u, status.st_gid);
                    EXPECT_EQ(0644u, status.st_mode & 07777);
                    const std::string data = slurp(dir / "root" / "profile");
                    EXPECT_TRUE(data == earlier || data == workedExampleScene) << data;
                    EXPECT_EQ(std::vector<std::string>{}, leftoversIn(dir / "root"));
                },
            .answers = "",
            .torus2wrl = "user/d/profile",
            .attack =
                [](const fs::path& dir, const std::atomic<bool>& stop) {
                    const std::string a = (dir / "user" / "d").string();
                    const std::string b = (dir / "user" / "swap").string();
                    while (!stop)
                        ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
                }},
        // A program running from the file: refused as fopen refuses it, even to root.
        OddTarget{.name = "RunningProgramRefused",
                  .prepare =
                      [](const fs::path& dir) {
                          if (!runProgramAt(dir / "torusdata.txt"))
                              return std::string("cannot run a copy of /bin/sleep here");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 255,
                  .error = "torusdata: cannot write torusdata.txt: Text file busy\n",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(slurp("/bin/sleep"), slurp(dir / "torusdata.txt"));
                          EXPECT_EQ(-1, endHelper(SIGKILL));
                      }},
        // A file server's read lease is broken (the server told) as an open for writing
        // breaks it.
        OddTarget{.name = "ReadLeaseBroken",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          helperFile = (dir / "torusdata.txt").string();
                          helperMark = (dir / "lease-broken").string();
                          if (startHelper(holdReadLease) < 0)
                              return std::string("no read lease can be taken here");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_TRUE(fs::exists(dir / "lease-broken"))
                              << "the holder was not told";
                      }},
        // A process that holds the file open to append goes on appending to it.
        OddTarget{.name = "AppendingHolderKeepsItsLines",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          helperFile = (dir / "torusdata.txt").string();
                          if (startHelper(holdForAppending) < 0)
                              return std::string("cannot hold the file open");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(0, endHelper(SIGUSR1));
                          EXPECT_EQ(workedExampleFile + laterLine, slurp(dir / "torusdata.txt"));
                      }},
        // A process that holds the file open to read sees the new data through its
        // descriptor, and where the write fails, the earlier data, whole.
        OddTarget{.name = "ReadingHolderSeesTheNewData",
                  .prepare = earlierFileHeldForReading,
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(0, endHelper(SIGUSR1));
                          EXPECT_EQ(workedExampleFile, slurp(dir / "seen"));
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      }},
        OddTarget{.name = "ReadingHolderSeesTheEarlierDataWhenTheWriteFails",
                  .prepare = earlierFileHeldForReading,
                  .asNobody = false,
                  .status = 255,
                  .error = sizeLimitKept,
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(0, endHelper(SIGUSR1));
                          EXPECT_EQ(longerEarlier, slurp(dir / "seen"));
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      },
                  .answers = "24\n24\n5\n",
                  .fileSizeLimit = 1000},
        // The source of a bind mount shows the new data at the mount too, found by the
        // kernel's calls or, before them, in the mount table's text; so does a mount of it in
        // another mount namespace (a container's), found by walking the namespaces or, before
        // the calls that walk them, through /proc.
        succeeds("BindMountSourceSeesTheNewData", boundOverMounted, mountShowsTheNewData),
        succeeds("BindMountSourceSeesTheNewDataOnAnOlderKernel", boundOverMounted,
                 mountShowsTheNewData, {.olderKernel = true}),
        // Without /proc, the kernel's calls find the mount of a file in the working folder.
        succeeds("BindMountSourceSeesTheNewDataWithoutProc", boundOverMounted, mountShowsTheNewData,
                 {.withoutProc = true}),
        // The same for a file in another folder than the working one, which /proc names.
        OddTarget{.name = "BindMountSourceInAnotherFolderSeesTheNewScene",
                  .prepare = boundInAnotherFolder,
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(workedExampleScene, slurp(dir / "mounted.txt"));
                      },
                  .answers = "",
                  .torus2wrl = "sub/scene.wrl"},
        // What cannot be seen without /proc: the mount of a file outside the working folder,
        // and any mount on a kernel before the calls; the file is replaced, the mount shows the
        // earlier data.
        OddTarget{
            .name = "BindMountSourceInAnotherFolderUnseenWithoutProc",
            .prepare = boundInAnotherFolder,
            .asNobody = false,
            .status = 0,
            .error = "",
            .check =
                [](const fs::path& dir) { EXPECT_EQ(longerEarlier, slurp(dir / "mounted.txt")); },
            .answers = "",
            .withoutProc = true,
            .torus2wrl = "sub/scene.wrl"},
        succeeds(
            "MountedInAnotherNamespaceUnseenWithoutProcOnAnOlderKernel", mountedInAnotherNamespace,
            [](const fs::path& dir) {
                EXPECT_EQ(longerEarlier, seenByHelper(dir / "mounted.txt"));
            },
            {.withoutProc = true, .olderKernel = true}),
        succeeds("MountedInAnotherNamespaceSeesTheNewData", mountedInAnotherNamespace,
                 otherNamespaceSeesTheNewData),
        succeeds("MountedInAnotherNamespaceSeesTheNewDataOnAnOlderKernel",
                 mountedInAnotherNamespace, otherNamespaceSeesTheNewData, {.olderKernel = true}),
        // Without /proc, the process's own namespace, to walk from, is asked of the process.
        succeeds("MountedInAnotherNamespaceSeesTheNewDataWithoutProc", mountedInAnotherNamespace,
                 otherNamespaceSeesTheNewData, {.withoutProc = true}),
        // ... and through /proc where the process cannot be asked (a sandbox without pidfds).
        succeeds("MountedInAnotherNamespaceSeesTheNewDataWithoutPidfds", mountedInAnotherNamespace,
                 otherNamespaceSeesTheNewData,
                 {.failing = {.call = SYS_pidfd_open, .error = ENOSYS}}),
        // Attributes in the trusted namespace, which only root may list, are the file's own:
        // their owner, who cannot see them, writes the file in place.
        OddTarget{.name = "TrustedAttributeKeptForItsOwner",
                  .prepare =
                      [](const fs::path& dir) {
                          fs::permissions(dir, fs::perms(0777));
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          noteFile(dir, dir / "torusdata.txt");
                          if (::geteuid() != 0)
                              return std::string("setting a trusted attribute needs root");
                          EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                          if (::setxattr((dir / "torusdata.txt").c_str(), "trusted.torusdata",
                                         "kept", 4, 0) != 0)
                              return std::string("no trusted attributes here: ") +
                                     std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ("kept", attribute(dir / "torusdata.txt", "trusted.torusdata"));
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      }},
        // Any user but root writes their own file so (ext4, tmpfs): the new data is complete
        // beside it before it is copied over the earlier data, and the file stays itself.
        OddTarget{.name = "OwnFileKeepsItselfForItsOwner",
                  .prepare = ownFileWithAnAttribute,
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check = ownFileWithAnAttributeKept},
        OddTarget{.name = "OwnFileSizeLimitKeepsItForItsOwner",
                  .prepare = ownFileWithAnAttribute,
                  .asNobody = true,
                  .status = 255,
                  .error = sizeLimitKept,
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(longerEarlier, slurp(dir / "torusdata.txt"));
                          ownFileWithAnAttributeKept(dir);
                      },
                  .answers = "24\n24\n5\n",
                  .fileSizeLimit = 1000},
        OddTarget{
            .name = "OwnFileOnAFullDiskKeptForItsOwner",
            .prepare = [](const fs::path& dir) { return ownFileOnASmallDisk(dir, longerEarlier); },
            .asNobody = true,
            .status = 255,
            .error = diskFullKept,
            .check =
                [](const fs::path& dir) {
                    earlierFileOnASmallDiskKept(dir);
                    EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                },
            .answers = "3000\n3000\n5\n",
            .folder = "small"},
        // 45 kB of new data fit on the 64 kB disk, but not twice: the room is reserved in the
        // earlier file before its data is touched, so the run fails with it kept.
        OddTarget{.name = "NoRoomForBothFilesKeepsTheEarlierOne",
                  .prepare =
                      [](const fs::path& dir) {
                          std::string why = ownFileOnASmallDisk(dir, earlier);
                          const struct timespec times[2] = {{earlierTime, 0}, {earlierTime, 0}};
                          EXPECT_EQ(0,
                                    ::utimensat(AT_FDCWD, (dir / "small" / "torusdata.txt").c_str(),
                                                times, 0));
                          return why;
                      },
                  .asNobody = true,
                  .status = 255,
                  .error = diskFullKept,
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(earlier, slurp(dir / "small" / "torusdata.txt"));
                          EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                          // Nor marked changed: the room the reservation took is given back.
                          const struct stat status = statusOf(dir / "small" / "torusdata.txt");
                          EXPECT_EQ(earlierTime, status.st_mtim.tv_sec);
                          EXPECT_GE(4096, status.st_blocks * 512) << "the room reserved is kept";
                      },
                  .answers = "520\n520\n5\n",
                  .folder = "small"},
        // Where the file system has no unnamed files, the new file's name is removed as soon
        // as it is made.
        OddTarget{
            .name = "OwnFileOnAFullDiskKeptWithoutUnnamedFiles",
            .prepare = [](const fs::path& dir) { return ownFileOnASmallDisk(dir, longerEarlier); },
            .asNobody = true,
            .status = 255,
            .error = diskFullKept,
            .check =
                [](const fs::path& dir) {
                    earlierFileOnASmallDiskKept(dir);
                    EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                },
            .answers = "3000\n3000\n5\n",
            .folder = "small",
            .failing = noUnnamedFiles},
        // ... but not in an append-only folder, which would keep it: written directly there.
        OddTarget{
            .name = "AppendOnlyFolderWithoutUnnamedFiles",
            .prepare =
                [](const fs::path& dir) {
                    writeFile(dir / "torusdata.txt", longerEarlier);
                    noteFile(dir, dir / "torusdata.txt");
                    if (::geteuid() != 0 || !setFlags(dir, FS_APPEND_FL))
                        return std::string("no append-only folders here (needs root)");
                    return std::string();
                },
            .asNobody = false,
            .status = 0,
            .error = "",
            .check = [](const fs::path& dir) { EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")); },
            .failing = noUnnamedFiles},
        // A copy that fails before it has written anything (a disk error on its first call)
        // leaves the earlier data as it was, and says so.
        OddTarget{.name = "CopyFailingAtOnceKeepsTheEarlierData",
                  .prepare =
                      [](const fs::path& dir) {
                          std::string why = ownFileWithAnAttribute(dir);
                          const struct timespec times[2] = {{earlierTime, 0}, {earlierTime, 0}};
                          EXPECT_EQ(
                              0, ::utimensat(AT_FDCWD, (dir / "torusdata.txt").c_str(), times, 0));
                          return why;
                      },
                  .asNobody = true,
                  .status = 255,
                  .error = "torusdata: cannot write torusdata.txt: Input/output error (the "
                           "earlier file is kept)\n",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(longerEarlier, slurp(dir / "torusdata.txt"));
                          ownFileWithAnAttributeKept(dir);
                          // Nor marked changed, nor holding the room reserved for the copy.
                          const struct stat status = statusOf(dir / "torusdata.txt");
                          EXPECT_EQ(earlierTime, status.st_mtim.tv_sec);
                          EXPECT_GE(std::int64_t(longerEarlier.size()) + 4096,
                                    std::int64_t(status.st_blocks) * 512);
                      },
                  .answers = "1000\n1000\n5\n",
                  .failing = {SYS_copy_file_range, 0, EIO}},
        // What a file carries besides its data that cannot be read keeps the file itself,
        // copied in; what a file system does not have (ENOTTY, EOPNOTSUPP) it cannot carry.
        rootsFileWith("FlagsUnreadableCopiedIn",
                      {.call = SYS_ioctl, .error = EIO, .second = FS_IOC_GETFLAGS},
                      earlierFileKeptItself),
        rootsFileWith("FlagsUnsupportedReplaced",
                      {.call = SYS_ioctl, .error = ENOTTY, .second = FS_IOC_GETFLAGS},
                      earlierFileReplaced),
        rootsFileWith("XfsFlagsUnreadableCopiedIn",
                      {.call = SYS_ioctl, .error = EIO, .second = FS_IOC_FSGETXATTR},
                      earlierFileKeptItself),
        rootsFileWith("AttributesUnlistableCopiedIn", {.call = SYS_flistxattr, .error = EIO},
                      earlierFileKeptItself),
        rootsFileWith("AttributesUnsupportedReplaced",
                      {.call = SYS_flistxattr, .error = EOPNOTSUPP}, earlierFileReplaced),
        OddTarget{.name = "AttributeValueUnreadableCopiedIn",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = rootsEarlierFileNoted(dir); !why.empty())
                              return why;
                          if (::setxattr((dir / "torusdata.txt").c_str(), "user.torusdata.note",
                                         "kept", 4, 0) != 0)
                              return std::string("no user attributes here: ") +
                                     std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = earlierFileKeptItself,
                  .failing = {.call = SYS_fgetxattr, .error = EIO}},
        // A new file that cannot be given the earlier one's owner or mode: the data is copied
        // into the earlier file, which keeps both.
        OddTarget{.name = "OwnerNotGivenCopiedIn",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = rootsEarlierFileNoted(dir); !why.empty())
                              return why;
                          EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          earlierFileKeptItself(dir);
                          EXPECT_EQ(nobody, statusOf(dir / "torusdata.txt").st_uid);
                      },
                  .failing = {.call = SYS_fchown, .error = EPERM}},
        OddTarget{.name = "ModeNotGivenCopiedIn",
                  .prepare = rootsEarlierFileNoted,
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          earlierFileKeptItself(dir);
                          EXPECT_EQ(0644u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                      },
                  .failing = {.call = SYS_fchmod, .error = EPERM}},
        // Without the kernel's random bits the new file's name comes from the clock.
        rootsFileWith("NoRandomBitsStillReplaced", {.call = SYS_getrandom, .error = ENOSYS},
                      earlierFileReplaced),
        // A file system whose copy call copies nothing (a count of 0, as some FUSE and CIFS
        // ones give): the data goes through the program instead.
        OddTarget{.name = "CopyOfNothingGoesThroughTheProgram",
                  .prepare = ownFileWithAnAttribute,
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check = ownFileWithAnAttributeKept,
                  .failing = {SYS_copy_file_range, 0, 0}},
        // Too few descriptors for a new file beside it: written directly, as fopen would.
        OddTarget{.name = "OwnFileWithTooFewDescriptorsWrittenDirectly",
                  .prepare = ownFileWithAnAttribute,
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check = ownFileWithAnAttributeKept,
                  .openFiles = 5},
        // ... and the same for an earlier file that a new one would replace.
        OddTarget{
            .name = "EarlierFileWithTooFewDescriptorsWrittenDirectly",
            .prepare = earlierFileNoted,
            .asNobody = false,
            .status = 0,
            .error = "",
            .check = [](const fs::path& dir) { EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")); },
            .openFiles = 5},
        // Standard output or error closed (>&-, 2>&-): no file the program opens is taken for
        // it, and the earlier file is replaced as with both open.
        OddTarget{.name = "StandardOutputClosed",
                  .prepare = earlierFileNoted,
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = replacedNotWrittenIn,
                  .closed = 1},
        OddTarget{.name = "StandardErrorClosed",
                  .prepare = earlierFileNoted,
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = replacedNotWrittenIn,
                  .closed = 2},
        // One descriptor to spare, and nothing to keep: the file is made as fopen makes it.
        OddTarget{.name = "OneDescriptorToSpare",
                  .prepare = [](const fs::path&) { return std::string(); },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = nullptr,
                  .openFiles = 4},
        // Where there is no /dev (a bare chroot), standard output closed still takes no file.
        OddTarget{.name = "StandardOutputClosedWithoutDev",
                  .prepare =
                      [](const fs::path& dir) {
                          std::string why = earlierFileNoted(dir);
                          return ::geteuid() == 0 ? why : "hiding /dev needs root";
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = replacedNotWrittenIn,
                  .closed = 1,
                  .withoutDev = true},
        // The name of a closed stream fails to open as fopen finds it: closed.
        OddTarget{.name = "DevStdoutWithStandardOutputClosed",
                  .prepare = [](const fs::path&) { return std::string(); },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write /dev/stdout: No such file or directory\n",
                  .check = nullptr,
                  .closed = 1,
                  .torus2wrl = "/dev/stdout"},
        OddTarget{.name = "DevFd1WithStandardOutputClosed",
                  .prepare = [](const fs::path&) { return std::string(); },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write /dev/fd/1: No such file or directory\n",
                  .check = nullptr,
                  .closed = 1,
                  .torus2wrl = "/dev/fd/1"},
        OddTarget{.name = "ProcSelfFd1WithStandardOutputClosedWithoutDev",
                  .prepare =
                      [](const fs::path&) {
                          return std::string(::geteuid() == 0 ? "" : "hiding /dev needs root");
                      },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write /proc/self/fd/1: No such file or directory\n",
                  .check = nullptr,
                  .closed = 1,
                  .torus2wrl = "/proc/self/fd/1",
                  .withoutDev = true},
        // A writer who may not put a reservation's time back (another owner's file) says only
        // that the data is kept.
        OddTarget{.name = "NoRoomForBothAnotherOwnersFileKeepsItsData",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = mountSmallDisk(dir / "small", "0777"); !why.empty())
                              return why;
                          writeFile(dir / "small" / "torusdata.txt", earlier, fs::perms(0666));
                          const struct timespec times[2] = {{earlierTime, 0}, {earlierTime, 0}};
                          EXPECT_EQ(0,
                                    ::utimensat(AT_FDCWD, (dir / "small" / "torusdata.txt").c_str(),
                                                times, 0));
                          noteFile(dir, dir / "small" / "torusdata.txt");
                          return std::string();
                      },
                  .asNobody = true,
                  .status = 255,
                  .error = "torusdata: cannot write torusdata.txt: No space left on device (the "
                           "earlier data is kept)\n",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(earlier, slurp(dir / "small" / "torusdata.txt"));
                          EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                          EXPECT_GE(4096, statusOf(dir / "small" / "torusdata.txt").st_blocks * 512)
                              << "the room reserved is kept";
                      },
                  .answers = "520\n520\n5\n",
                  .folder = "small"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file mounted from another file system, between which and the folder the system copies
// nothing itself: the complete data goes through the program, block by block, and arrives
// whole, as a new file elsewhere has it (that file made without any copy).
class MountedFromElsewhere : public Replace {
protected:
    // The earlier file, on a tmpfs at other/, bound over the name; why it cannot be, or "".
    std::string mountEarlierFile()
    {
        if (::geteuid() != 0)
            return "mounting needs root";
        fs::create_directory(dir / "other");
        if (::mount("tmpfs", (dir / "other").c_str(), "tmpfs", 0, "size=8m") != 0)
            return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        writeFile(dir / "other" / "torusdata.txt", longerEarlier);
        writeFile(dir / "torusdata.txt", "");
        EXPECT_EQ(0, ::mount((dir / "other" / "torusdata.txt").c_str(),
                             (dir / "torusdata.txt").c_str(), nullptr, MS_BIND, nullptr));
        answer("20000\n20000\n5\n");  // 1.8 MB, more than one block of the copy
        return "";
    }

    void TearDown() override
    {
        ::umount2((dir / "torusdata.txt").c_str(), MNT_DETACH);
        ::umount2((dir / "other").c_str(), MNT_DETACH);
        Replace::TearDown();
    }
};

TEST_F(MountedFromElsewhere, CopiedWholeThroughTheProgram)
{
    if (const std::string why = mountEarlierFile(); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directory(dir / "new");
    const Outcome made = run({.folder = "new"});
    const Outcome outcome = run();
    EXPECT_EQ(0, made.status) << made.error;
    EXPECT_EQ(0, outcome.status) << outcome.error;
    const std::string expected = slurp(dir / "new" / "torusdata.txt");
    EXPECT_GT(expected.size(), std::size_t{1} << 20);
    EXPECT_TRUE(slurp(dir / "other" / "torusdata.txt") == expected) << "not the new data";
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// The same, its copy failing part-way (a disk error on the write after the first block): the
// earlier data is written over in part, and the message says so.
TEST_F(MountedFromElsewhere, FailingPartWaySaysTheEarlierDataIsLost)
{
    if (const std::string why = mountEarlierFile(); !why.empty())
        GTEST_SKIP() << why;
    // The first write is of one whole block (2^20 bytes, none of the low 20 bits); the next,
    // of the rest, is failed.
    const Outcome outcome = run({.failing = {SYS_pwrite64, (1u << 20) - 1, EIO}});
    if (const char* why = setupFailure(outcome.status))
        GTEST_SKIP() << why;
    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: Input/output error (written in place: the "
              "earlier data is lost)\n",
              outcome.error);
    EXPECT_NE(longerEarlier,
              slurp(dir / "other" / "torusdata.txt").substr(0, longerEarlier.size()));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// Linux's fs.protected_symlinks refuses to follow a link in a sticky world-writable folder
// owned by neither the folder's owner nor the one following. The program resolves its path
// through the system, so it must end as the system's own O_PATH open reports, whatever the
// setting. (Checked both ways by hand, with the setting 0 and 1.)
TEST_F(Replace, ProtectedSymlinksAsTheSystemHasThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the links and folders of other owners need root";
    fs::permissions(dir, fs::perms(01777));
    writeFile(dir / "target.txt", earlier, fs::perms(0666));
    fs::create_symlink("target.txt", dir / "torusdata.txt");
    const uid_t linkOwner = 1;  // daemon: neither root, who owns the folder, nor nobody
    ASSERT_EQ(0, ::lchown((dir / "torusdata.txt").c_str(), linkOwner, linkOwner));

    const pid_t probe = ::fork();
    if (probe == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(255);
        const int fd = ::open((dir / "torusdata.txt").c_str(), O_PATH);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(probe, &status, 0);
    const int refused = WEXITSTATUS(status);
    RecordProperty("systemRefuses", refused != 0 ? std::strerror(refused) : "no");

    const Outcome outcome = run({.unprivileged = true});
    if (refused != 0) {
        EXPECT_EQ(255, outcome.status);
        EXPECT_EQ(std::string("torusdata: cannot write torusdata.txt: ") + std::strerror(refused) +
                      "\n",
                  outcome.error);
        EXPECT_EQ(earlier, slurp(dir / "target.txt"));
    } else {
        EXPECT_EQ(0, outcome.status) << outcome.error;
        EXPECT_EQ(workedExample, slurp(dir / "target.txt"));
    }
    EXPECT_TRUE(fs::is_symlink(dir / "torusdata.txt"));
}

// What becomes of the folder that holds the file (behind a link) while a large run writes:
// the run ends as the file's fate has it, and says what it is.
struct FolderChange {
    const char* name;
    void (*change)(const fs::path& dir);
    int status;
    const char* error;
    void (*check)(const fs::path& dir);
    bool asNobody = false;  // nobody's own file, run as nobody: its data copied in
};

void PrintTo(const FolderChange& c, std::ostream* out) { *out << c.name; }

class FolderChangedWhileWritten : public Replace,
                                  public ::testing::WithParamInterface<FolderChange> {};

TEST_P(FolderChangedWhileWritten, EndsAsTheFileFares)
{
    const FolderChange& c = GetParam();
    answer("3000000\n3000000\n5\n");
    fs::create_directory(dir / "work");
    writeFile(dir / "work" / "torusdata.txt", earlier);
    if (c.asNobody && ::geteuid() == 0) {
        ASSERT_EQ(0, ::chown((dir / "work").c_str(), nobody, nobody));
        ASSERT_EQ(0, ::chown((dir / "work" / "torusdata.txt").c_str(), nobody, nobody));
    }
    noteFile(dir, dir / "work" / "torusdata.txt");
    fs::create_directory(dir / "run");
    fs::create_symlink("../work/torusdata.txt", dir / "run" / "torusdata.txt");
    const pid_t pid = start({.unprivileged = c.asNobody, .folder = "run"});
    stopAThirdIn(pid, dir / "work");
    bool unnamed = false;
    ASSERT_GT(fileBeingWritten(pid, dir / "work", unnamed), 0u) << "stopped after it wrote";
    c.change(dir);
    ::kill(pid, SIGCONT);
    const Outcome outcome = finish(pid);

    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.error, outcome.error);
    c.check(dir);
}

// The folder renamed, and another made at its name.
void moveFolder(const fs::path& dir)
{
    fs::rename(dir / "work", dir / "moved");
    fs::create_directory(dir / "work");
}
void newDataInTheMovedFolder(const fs::path& dir)
{
    EXPECT_EQ(258'000'164u, fs::file_size(dir / "moved" / "torusdata.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "work"));
}

// The name given to another file, the earlier one kept under a name of its own.
void nameTaken(const fs::path& dir)
{
    writeFile(dir / "other.txt", "another file\r\n");
    fs::create_hard_link(dir / "work" / "torusdata.txt", dir / "earlier.txt");
    fs::rename(dir / "other.txt", dir / "work" / "torusdata.txt");
}
void neitherFileTouched(const fs::path& dir)
{
    EXPECT_EQ("another file\r\n", slurp(dir / "work" / "torusdata.txt"));
    EXPECT_TRUE(slurp(dir / "earlier.txt") == earlier) << "written over";
    EXPECT_EQ(std::vector<std::string>{}, leftoversIn(dir / "work"));
}

void removeFolder(const fs::path& dir) { fs::remove_all(dir / "work"); }
void folderGone(const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "work")); }

const char* const nameTakenError = "torusdata: cannot write torusdata.txt: File exists\n";
const char* const removedError =
    "torusdata: cannot write torusdata.txt: No such file or directory\n";

INSTANTIATE_TEST_SUITE_P(
    Program, FolderChangedWhileWritten,
    ::testing::Values(
        // The new file goes where it was made, as a plain open's data goes with its file: not
        // into another folder that took the name of the link's target's folder meanwhile.
        FolderChange{"Renamed", moveFolder, 0, "",
                     [](const fs::path& dir) {
                         newDataInTheMovedFolder(dir);
                         EXPECT_FALSE(sameFile(dir, dir / "moved" / "torusdata.txt"));
                     }},
        // The name given to another file: that file is not renamed over, and the message
        // claims nothing.
        FolderChange{"NameTakenByAnotherFile", nameTaken, 255, nameTakenError, neitherFileTouched},
        // Removed with the earlier file: nothing is kept, and the message claims nothing.
        FolderChange{"Removed", removeFolder, 255, removedError, folderGone},
        // The same where the data is to be copied over the earlier file's: it goes with the
        // file into the moved folder, and is not copied over a file that is gone or another.
        FolderChange{"RenamedAsItsOwner", moveFolder, 0, "",
                     [](const fs::path& dir) {
                         newDataInTheMovedFolder(dir);
                         EXPECT_TRUE(sameFile(dir, dir / "moved" / "torusdata.txt"));
                     },
                     true},
        FolderChange{"NameTakenByAnotherFileAsItsOwner", nameTaken, 255, nameTakenError,
                     neitherFileTouched, true},
        FolderChange{"RemovedAsItsOwner", removeFolder, 255, removedError, folderGone, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain writer, as a program that knows nothing of replacing writes: the reference every
// odd case is held to. Its status and its message, "cannot write NAME: REASON".
Outcome plainWrite(const fs::path& folder, const char* name)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::FILE* file = std::fopen(name, "w");
        if (!file || std::fputs("plain\r\n", file) < 0 || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s: %s\n", name, std::strerror(errno));
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0, "", 0};
}

// A kernel setting set for one test and put back after.
class Sysctl {
public:
    Sysctl(const char* name, const char* value) : path_(std::string("/proc/sys/fs/") + name)
    {
        std::ifstream(path_) >> before_;
        std::ofstream(path_) << value;
        std::string now;
        std::ifstream(path_) >> now;
        set_ = now == value;
    }
    ~Sysctl()
    {
        if (!before_.empty())
            std::ofstream(path_) << before_;
    }
    bool set() const { return set_; }

private:
    std::string path_;
    std::string before_;
    bool set_ = false;
};

// Another user's file or FIFO in a sticky folder, written by root: the system's own rules
// (fs.protected_regular, fs.protected_fifos) decide, at every level, as they decide for fopen.
struct KernelRule {
    const char* name;
    const char* setting;
    const char* level;
    bool fifo;
    fs::perms folderMode;  // world-writable (01777) or writable by its group alone (01770)
    bool refused;          // what the kernel's rule says, and fopen finds
};

// One test for them all: the settings are the whole system's, set for one case at a time.
const KernelRule kernelRules[] = {
    KernelRule{"RegularOff", "protected_regular", "0", false, fs::perms(01777), false},
    KernelRule{"RegularOneWorldWritable", "protected_regular", "1", false, fs::perms(01777), true},
    KernelRule{"RegularOneGroupWritable", "protected_regular", "1", false, fs::perms(01770), false},
    KernelRule{"RegularTwoGroupWritable", "protected_regular", "2", false, fs::perms(01770), true},
    KernelRule{"FifoOff", "protected_fifos", "0", true, fs::perms(01777), false},
    KernelRule{"FifoOneWorldWritable", "protected_fifos", "1", true, fs::perms(01777), true},
    KernelRule{"FifoOneGroupWritable", "protected_fifos", "1", true, fs::perms(01770), false},
    KernelRule{"FifoTwoGroupWritable", "protected_fifos", "2", true, fs::perms(01770), true},
};

class KernelRules : public Replace {
protected:
    void check(const KernelRule& c);
};

void KernelRules::check(const KernelRule& c)
{
    const Sysctl setting(c.setting, c.level);
    if (!setting.set()) {
        RecordProperty(c.name, "skipped: the setting cannot be set here");
        return;
    }
    const fs::path shared = dir / "shared";
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(0, ::chown(shared.c_str(), 0, nobody));
    fs::permissions(shared, c.folderMode);
    const fs::path file = shared / "torusdata.txt";
    if (c.fifo)
        ASSERT_EQ(0, ::mkfifo(file.c_str(), 0666));
    else
        writeFile(file, earlier, fs::perms(0666));
    ASSERT_EQ(0, ::chown(file.c_str(), nobody, nobody));
    fs::permissions(file, fs::perms(0666));
    // A FIFO has its reader, as a user's `cat` of it, which takes what comes until told.
    std::string read;
    std::atomic<bool> done{false};
    std::thread reader;
    auto startReader = [&] {
        read.clear();
        done = false;
        const int fd = c.fifo ? ::open(file.c_str(), O_RDWR | O_NONBLOCK) : -1;
        if (fd >= 0)
            reader = std::thread([fd, &read, &done] {
                char buffer[4096];
                for (bool last = false; !last;) {
                    last = done;
                    pollfd ready{fd, POLLIN, 0};
                    ::poll(&ready, 1, 20);
                    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                        read.append(buffer, std::size_t(n));
                }
                ::close(fd);
            });
    };
    auto stopReader = [&] {
        done = true;
        if (reader.joinable())
            reader.join();
    };
    startReader();
    const Outcome plain = plainWrite(shared, "torusdata.txt");
    stopReader();
    EXPECT_EQ(c.refused, plain.status != 0) << "fopen was not decided as the rule says";
    if (!c.fifo)
        writeFile(file, earlier, fs::perms(0666));
    const ino_t inode = statusOf(file).st_ino;
    startReader();
    const Outcome outcome = run({.folder = "shared"});
    stopReader();
    // Another's file in a sticky folder is never replaced behind the rule's back, but written
    // in place, where the rule lets it be opened.
    EXPECT_EQ(inode, statusOf(file).st_ino);

    EXPECT_EQ(plain.status != 0, outcome.status != 0);
    if (c.refused) {
        EXPECT_EQ(255, outcome.status);
        EXPECT_EQ("torusdata: cannot write torusdata.txt: Permission denied\n", outcome.error);
        EXPECT_EQ(c.fifo ? "" : earlier, c.fifo ? read : slurp(file));
    } else {
        EXPECT_EQ(0, outcome.status) << outcome.error;
        EXPECT_EQ(workedExample, c.fifo ? read : slurp(file));
    }
    EXPECT_EQ(nobody, statusOf(file).st_uid);
    EXPECT_EQ(std::vector<std::string>{}, leftovers(shared));
}

TEST_F(KernelRules, DecideAsForAPlainOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rules bind root in another's sticky folder: the case needs root";
    for (const KernelRule& c : kernelRules) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

const std::string important = "the only copy of an important file\r\n";

// Another file moved to the name while the new one is written, or just as it is put in
// place: it stays, and the run says that the name was taken.
struct NameTaken {
    const char* name;
    bool earlierFile;
    bool atTheSwap;  // moved in as the run enters the call that puts the new file in place
    bool withoutProc = false;
};

void PrintTo(const NameTaken& c, std::ostream* out) { *out << c.name; }

class NameTakenMeanwhile : public Replace, public ::testing::WithParamInterface<NameTaken> {};

TEST_P(NameTakenMeanwhile, KeepsTheFileMovedThere)
{
    const NameTaken& c = GetParam();
    if (c.withoutProc && sanitized)
        GTEST_SKIP() << needsProc;
    answer("3000000\n3000000\n5\n");
    if (c.earlierFile)
        writeFile(dir / "torusdata.txt", earlier);
    writeFile(dir / "important.txt", important);
    auto moveIn = [&] { fs::rename(dir / "important.txt", dir / "torusdata.txt"); };
    const pid_t pid = start({.withoutProc = c.withoutProc});
    Traced traced = Traced::Signalled;
    if (c.atTheSwap) {
        // Past the calls that make the new file (a linkat asks whether it can be named).
        awaitAThirdIn(pid, dir);
        traced = actAtCall(pid, c.earlierFile ? SYS_renameat2 : SYS_linkat, moveIn);
    } else {
        stopAThirdIn(pid, dir);
        moveIn();
        ::kill(pid, SIGCONT);
    }
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    if (const char* why = setupFailure(outcome.status))
        GTEST_SKIP() << why;
    ASSERT_NE(Traced::NoSuchCall, traced);

    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: File exists\n", outcome.error);
    EXPECT_EQ(important, dataFile());
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

INSTANTIATE_TEST_SUITE_P(Program, NameTakenMeanwhile,
                         ::testing::Values(NameTaken{"WhereNothingStood", false, false},
                                           NameTaken{"OverTheEarlierFile", true, false},
                                           NameTaken{"AtTheLinkWhereNothingStood", false, true},
                                           NameTaken{"AtTheSwapOverTheEarlierFile", true, true},
                                           // Linked by its descriptor, with no /proc to try.
                                           NameTaken{"AtTheLinkWhereNothingStoodWithoutProc", false,
                                                     true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A holder that opens the earlier file while the new one is written (a logger starting to
// append) goes on appending to the file whose name it opened: the data is copied in.
TEST_F(Replace, HolderThatComesLateKeepsItsLines)
{
    answer("3000000\n3000000\n5\n");
    writeFile(dir / "torusdata.txt", earlier);
    noteFile(dir, dir / "torusdata.txt");
    const pid_t pid = start({});
    stopAThirdIn(pid, dir);
    helperFile = (dir / "torusdata.txt").string();
    const bool held = startHelper(holdForAppending) > 0;
    ::kill(pid, SIGCONT);
    const Outcome outcome = finish(pid);
    ASSERT_TRUE(held) << "cannot hold the file open";

    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(0, endHelper(SIGUSR1));
    EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "replaced under its holder";
    EXPECT_EQ(largeRunBytes + laterLine.size(), fs::file_size(dir / "torusdata.txt"));
    std::ifstream file(dir / "torusdata.txt", std::ios::binary);
    file.seekg(std::streamoff(largeRunBytes));
    std::string tail(laterLine.size(), '\0');
    file.read(tail.data(), std::streamsize(tail.size()));
    EXPECT_EQ(laterLine, tail);
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// ... and one that opens it just as the names are swapped: the swap is seen to have been
// made under a holder, goes back, and the data is copied in.
TEST_F(Replace, HolderAtTheSwapSeesTheNewData)
{
    writeFile(dir / "torusdata.txt", longerEarlier);
    noteFile(dir, dir / "torusdata.txt");
    helperFile = (dir / "torusdata.txt").string();
    helperMark = (dir / "seen").string();
    const pid_t pid = start({});
    bool held = false;
    const Traced traced =
        actAtCall(pid, SYS_renameat2, [&] { held = startHelper(holdForReading) > 0; });
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced);
    ASSERT_TRUE(held) << "cannot hold the file open";

    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(0, endHelper(SIGUSR1));
    EXPECT_EQ(workedExample, slurp(dir / "seen"));
    EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "replaced under its holder";
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// A SIGIO sent from outside while the run asks for a lease (whose break the system tells by
// a SIGIO of its own) ends the run as it would any other moment.
TEST_F(Replace, OutsideSigioDuringTheLeaseEndsTheRun)
{
    writeFile(dir / "torusdata.txt", earlier);
    const pid_t pid = start({});
    const Traced traced = actAtCall(
        pid, SYS_fcntl, [&] { ::kill(pid, SIGIO); }, F_SETLEASE);
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced) << "no lease was asked for";
    EXPECT_EQ(SIGIO, outcome.signal) << "exit status " << outcome.status;
    EXPECT_EQ(earlier, dataFile());
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// SIGKILL, which no program can catch, between the new file's naming and the swap leaves the
// complete new file under its own name beside the earlier one, as the README says.
TEST_F(Replace, KillBetweenNamingAndSwapLeavesTheNamedNewFile)
{
    writeFile(dir / "torusdata.txt", earlier);
    const pid_t pid = start({});
    const Traced traced = signalAtCall(pid, SYS_renameat2, SIGKILL);
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced);
    EXPECT_EQ(SIGKILL, outcome.signal);
    EXPECT_EQ(earlier, dataFile());
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(workedExample, slurp(dir / left[0]));
}

// XFS keeps a project (lsattr -p) and flags that no new file would carry: the data is copied
// in, and the copy's reservation leaves no flag behind.
TEST_F(Replace, XfsProjectAndFlagsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an XFS image needs root";
    if (std::system("command -v mkfs.xfs >/dev/null") != 0)
        GTEST_SKIP() << "no mkfs.xfs (Debian's xfsprogs) to make an XFS image with";
    const fs::path image = dir / "xfs.img", mounted = dir / "xfs";
    {
        std::ofstream(image, std::ios::binary);
    }
    fs::resize_file(image, 320u << 20);  // XFS's least
    fs::create_directory(mounted);
    const std::string make = "mkfs.xfs -q " + image.string() + " && mount -o loop " +
                             image.string() + " " + mounted.string();
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "cannot make and loop-mount an XFS image here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mounted};
    const fs::path file = mounted / "torusdata.txt";
    writeFile(file, earlier);
    noteFile(dir, file);
    const int fd = ::open(file.c_str(), O_RDONLY);
    fsxattr x{};
    ASSERT_EQ(0, ::ioctl(fd, FS_IOC_FSGETXATTR, &x));
    x.fsx_projid = 42;
    x.fsx_xflags |= FS_XFLAG_NODEFRAG;
    ASSERT_EQ(0, ::ioctl(fd, FS_IOC_FSSETXATTR, &x));
    ::close(fd);

    const Outcome outcome = run({.folder = "xfs"});
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(workedExample, slurp(file));
    EXPECT_TRUE(sameFile(dir, file));
    const int after = ::open(file.c_str(), O_RDONLY);
    fsxattr now{};
    ASSERT_EQ(0, ::ioctl(after, FS_IOC_FSGETXATTR, &now));
    ::close(after);
    EXPECT_EQ(42u, now.fsx_projid);
    EXPECT_EQ(x.fsx_xflags, now.fsx_xflags) << "the flags changed: FS_XFLAG_PREALLOC is 0x2";
}

}  // namespace
