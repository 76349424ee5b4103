/*
 * Installs the build tree under a scratch prefix with cmake, then uses the result as a desktop
 * would: the files are in place, the entry is valid and found by type, and the launcher starts the
 * host. Every later check rests on that install, so a failure there ends the test. All commands go
 * through one shell helper and share one log, which each run overwrites, so it is read before the
 * next command.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

using testing_support::readFile;
using testing_support::TemporaryDirectory;

namespace {

// Runs a shell command line; its exit status, with its output in `output`.
int run(const std::string& command, const std::filesystem::path& output) {
  // Standard error is joined after standard output has been redirected; in the other order it
  // would miss the file. std::system returns a wait status, which has to be unpacked: an exit with
  // 1 gives 1, an end by a signal gives -1.
  const int status = std::system((command + " >'" + output.string() + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(DesktopInstall, InstallsUnderAPrefixSoThatOpenWithOffersIt) {
  TemporaryDirectory scratch;
  // A home folder may hold a space; the entry and the launcher quote it.
  const auto prefix = scratch / "my prefix";
  const auto log = scratch / "log.txt";
  ASSERT_EQ(
      run("cmake --install '" + std::string(ZARNOK_BUILD_DIR) + "' --prefix '" + prefix.string() + "'", log),
      0)
      << readFile(log);

  const auto bundle = prefix / "lib/zarnok/Zarnok.app";
  for (const auto& file : {bundle / "Contents/Info.plist", bundle / "Contents/MacOS/Zarnok",
                           bundle / "Contents/MacOS/ZarnokQuickLookFonts",
                           bundle / "Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook",
                           prefix / "share/icons/hicolor/scalable/apps/app.zarnok.Preview.svg",
                           prefix / "share/icons/hicolor/symbolic/apps/app.zarnok.Preview-symbolic.svg",
                           prefix / "share/icons/hicolor/48x48/apps/app.zarnok.Preview.png",
                           prefix / "share/mime/packages/zarnok-markdown.xml",
                           prefix / "share/metainfo/app.zarnok.Preview.metainfo.xml",
                           prefix / "share/man/man1/zarnok.1", prefix / "share/man/man1/zarnok-fonts.1",
                           prefix / "share/man/man1/ZarnokQuickLook.1",
                           prefix / "share/bash-completion/completions/zarnok",
                           // Outside /usr, zsh's completions go where local ones go.
                           prefix / "share/zsh/site-functions/_zarnok"}) {
    // A directory or a dangling link of the same name fails here too.
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  }

  const auto entry = prefix / "share/applications/app.zarnok.Preview.desktop";
  const std::string text = readFile(entry);
  // The quotes keep the space in "my prefix" from splitting the command in two, and %F lets one
  // launch take several files.
  EXPECT_NE(text.find("Exec=\"" + (prefix / "bin/zarnok").string() + "\" %F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=text/markdown;text/x-markdown;\n"), std::string::npos) << text;
  EXPECT_EQ(run("desktop-file-validate '" + entry.string() + "'", log), 0) << readFile(log);

  // The desktop's own lookup finds it for both names of the type.
  for (const char* type : {"text/markdown", "text/x-markdown"}) {
    // The installed share folder stands in for the user's data directory, and the scratch folder
    // keeps the tester's own default applications out of the answer.
    ASSERT_EQ(run("env XDG_DATA_HOME='" + (prefix / "share").string() + "' XDG_CONFIG_HOME='" +
                      scratch.path().string() + "' gio mime " + type,
                  log),
              0);
    EXPECT_NE(readFile(log).find("app.zarnok.Preview.desktop"), std::string::npos) << readFile(log);
  }

  // The launcher reaches the installed host, which speaks for itself.
  EXPECT_EQ(run("'" + (prefix / "bin/zarnok").string() + "' '" + (scratch / "absent.md").string() + "'", log),
            1);
  // The status alone would not prove that the host was reached, since a launcher can fail with 1
  // as well; the sentence has to come from the host.
  EXPECT_NE(readFile(log).find("absent.md\" does not exist."), std::string::npos) << readFile(log);
}
