/*
 * Runs the built executable as a child process and compares its exit status and its two captured
 * streams with tables of cases: bad input, help and translated messages. Two more tests call
 * NoteArgument and PrivateDirectory directly in the test process. Every test works in its own
 * temporary directory, which a child also gets as its HOME and where its streams are captured.
 * Each run overwrites the captures of the one before, so runZarnok reads both into its result
 * before it returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/note_argument.h"
#include "host/private_directory.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// A status of -1 means the child could not be started or did not exit by itself; it equals none of
// the statuses 0, 1 and 2 the tests expect.
struct ZarnokRun {
  int status = -1;
  std::string errors;
  std::string output;
};

// Runs the built Zarnok with `arguments` and no display and no session bus: bad
// input must be told before either is needed.
ZarnokRun runZarnok(const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
                    const std::vector<std::string>& moreEnvironment = {}) {
  const auto errorFile = scratch / "stderr.txt";
  const auto outputFile = scratch / "stdout.txt";
  std::vector<std::string> args{testing_support::hostExecutable().string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // argv points into the strings of args, so args must be complete before the pointers are taken
  // and must outlive the spawn. The same holds for envp and environment. Both arrays end in a null
  // pointer, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment is built from nothing, not inherited, so the variables that name a display or
  // a session bus in the tester's own session never reach the child.
  std::vector<std::string> environment{"HOME=" + scratch.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A read of standard input meets end of file at once instead of waiting on the tester's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // O_TRUNC matters because one test runs many cases in the same scratch directory: a short
  // message would otherwise keep the tail of a longer one before it.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  // posix_spawn returns its error number and searches no PATH, so argv[0] has to be a path to the
  // executable.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ZarnokRun run;
  if (spawned != 0) return run;
  int status = 0;
  // The captures are complete only once the child has ended, so the wait comes before they are
  // read.
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = testing_support::readFile(errorFile);
  run.output = testing_support::readFile(outputFile);
  return run;
}

}  // namespace

// The folder and the FIFO are named .md on purpose, so that their kind and not their ending must
// decide the answer. A link to a note counts as a note.
TEST(NoteArgument, SaysWhyAPathCannotBePreviewed) {
  TemporaryDirectory folder;
  writeFile(folder / "note.md", "# x\n");
  writeFile(folder / "photo.png", "png");
  writeFile(folder / "notes.txt", "x");
  std::filesystem::create_directory(folder / "folder.md");
  ASSERT_EQ(::mkfifo((folder / "pipe.md").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder / "note.md", folder / "link.md");
  struct Case {
    const char* name;
    const char* problem;  // nullptr: fine
  };
  const Case cases[] = {
      {"note.md", nullptr},
      {"link.md", nullptr},
      {"missing.md", "does not exist."},
      {"folder.md", "is a folder; give a Markdown note in it."},
      {"pipe.md", "is not a file."},
      {"photo.png", "is not a Markdown note (.md)."},
      {"notes.txt", "is not a Markdown note (.md)."},
  };
  for (const auto& c : cases) {
    const auto problem = NoteArgument::problem(folder / c.name);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << c.name;
    } else {
      // An assertion, since the next line dereferences the optional.
      ASSERT_TRUE(problem) << c.name;
      EXPECT_EQ(*problem, "\"" + (folder / c.name).string() + "\" " + c.problem);
    }
  }
}

TEST(HostCommandLine, BadInputIsToldOnStandardErrorWithoutAWindow) {
  TemporaryDirectory scratch;
  writeFile(scratch / "photo.png", "png");
  std::filesystem::create_directory(scratch / "notes");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;
  };
  // A path that cannot be previewed gives status 1, wrong usage gives 2. With two bad paths both
  // problems are expected from a single run, so the first must not end the checking.
  const Case cases[] = {
      {{(scratch / "missing.md").string()}, 1, {"missing.md\" does not exist."}},
      {{(scratch / "notes").string()}, 1, {"notes\" is a folder"}},
      {{(scratch / "photo.png").string()}, 1, {"photo.png\" is not a Markdown note"}},
      {{(scratch / "missing.md").string(), (scratch / "photo.png").string()},
       1,
       {"missing.md\" does not exist.", "photo.png\" is not a Markdown note"}},
      {{}, 2, {"usage: Zarnok NOTE.md"}},
      {{"--unknown"}, 2, {"usage: Zarnok NOTE.md"}},
  };
  for (const auto& c : cases) {
    const ZarnokRun run = runZarnok(c.arguments, scratch.path());
    EXPECT_EQ(run.status, c.status) << run.errors;
    for (const auto& text : c.said) EXPECT_NE(run.errors.find(text), std::string::npos) << run.errors;
    // One line a problem, nothing from GTK: no display was needed to say it.
    EXPECT_EQ(run.errors.find("Gtk"), std::string::npos) << run.errors;
  }
}

TEST(HostCommandLine, HelpIsTheUsageOnStandardOutput) {
  TemporaryDirectory scratch;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"fonts", "--help"}}) {
    const ZarnokRun run = runZarnok(arguments, scratch.path());
    EXPECT_EQ(run.status, 0) << arguments[0] << run.errors;
    // The usage of fonts would also pass the shorter prefix, so it is held to the longer one.
    EXPECT_TRUE(run.output.starts_with(arguments[0] == "fonts" ? "usage: Zarnok fonts " : "usage: Zarnok "))
        << run.output;
    EXPECT_EQ(run.errors, "");
  }
}

TEST(PrivateDirectory, IsPrivateAndGoesWithEverythingInIt) {
  TemporaryDirectory runtime;
  ::chmod(runtime.path().c_str(), 0700);
  // Declared outside the block, so that the path can still be looked up after the directory object
  // is destroyed.
  std::filesystem::path made;
  {
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The variable is set only around the constructor: the directory has to keep its place after
    // the variable is gone, and later tests in this process must not see it.
    PrivateDirectory directory("zarnok");
    ::unsetenv("XDG_RUNTIME_DIR");
    made = directory.path();
    EXPECT_EQ(made.parent_path(), runtime.path());
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: 0700
    // is the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A file in a subfolder makes the removal prove itself on a tree, not just on an empty
    // directory.
    writeFile(made / "replies/r1.mhtml", "reply");
  }
  EXPECT_FALSE(std::filesystem::exists(made));

  // Without a usable runtime directory it goes to the temporary directory.
  ::setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  {
    PrivateDirectory directory("zarnok");
    EXPECT_EQ(directory.path().parent_path(), std::filesystem::temp_directory_path());
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}

// The command lines speak the user's language (LANGUAGE, then the locale), as
// the window does: its help, the problems of its arguments and the fonts
// command's sentences; a language without a catalogue gets the English ones.
TEST(HostCommandLine, HelpAndProblemsAreInTheUsersLanguage) {
  TemporaryDirectory scratch;
  const std::string missing = (scratch.path() / "missing.md").string();
  struct Case {
    std::string language;
    std::vector<std::string> arguments;
    bool onOutput;
    std::string expected;
  };
  // LANGUAGE may be a list in order of preference: "fr:de" must give French, as its first entry
  // has a catalogue, while "tlh" has none and falls back to English.
  const Case cases[] = {
      {"de", {"--help"}, true, "Aufruf: Zarnok NOTIZ.md [WEITERE.md ...]\n"},
      {"de", {missing}, false, "Zarnok: \"" + missing + "\" existiert nicht.\n"},
      {"de", {"fonts", "--code", "Sans:heavy"}, false,
       "Die Stärke in \"Sans:heavy\" ist keine Zahl: Geben Sie nach dem letzten Doppelpunkt eine ganze Zahl von 1 "
       "bis 1000 an.\n"},
      {"ru", {"fonts", "--help"}, true, "Публикует шрифты предпросмотра Markdown."},
      {"ja", {missing}, false, "Zarnok: \"" + missing + "\" は存在しません。\n"},
      {"fr:de", {missing}, false, "Zarnok: \"" + missing + "\" n’existe pas.\n"},
      {"tlh", {missing}, false, "Zarnok: \"" + missing + "\" does not exist.\n"},
  };
  for (const Case& c : cases) {
    const ZarnokRun run = runZarnok(c.arguments, scratch.path(), {"LANGUAGE=" + c.language});
    const std::string& said = c.onOutput ? run.output : run.errors;
    // A search, not an equality, because the expected sentence may be only one part of what is
    // said, as in the help.
    EXPECT_NE(said.find(c.expected), std::string::npos)
        << c.language << " " << c.arguments.back() << ": " << run.output << run.errors;
  }
}
