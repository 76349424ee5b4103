/*
 * Installs the build under a scratch prefix and checks the D-Bus service files it puts there.
 * Installed runs the installation and keeps its output; the tests then read the service files, run
 * an Exec line directly through runExec, or run the desktop script on the prefix. No session bus
 * takes part: runExec stands in for it, with an environment that holds only what the test names.
 * As the tests delete installed files, each works on an installation of its own.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/file_manager/service_folders.h"
#include "tests/support/test_support.h"

using testing_support::readFile;
using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// Bus names; each service file is called after its name with ".service" added.
constexpr const char* names[] = {"org.gnome.NautilusPreviewer", "org.nemo.Preview"};

int run(const std::string& command, const std::filesystem::path& output) {
  // The output path stands in single quotes, so it must not hold one itself. The file is
  // overwritten on each run, and a command ended by a signal gives -1.
  const int status = std::system((command + " >'" + output.string() + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The service file's Exec line, run as the session bus runs it (split the way
// a shell splits it) with `environment`; its exit status.
int runExec(const std::filesystem::path& service, const std::vector<std::string>& environment) {
  const std::string text = readFile(service);
  // The newline in the search keeps keys that merely end in "Exec=", such as TryExec, from
  // matching.
  const auto start = text.find("\nExec=");
  if (start == std::string::npos) return -1;
  const auto end = text.find('\n', start + 1);
  // Six is the length of "\nExec=". With "\nExec=/bin/true\n", start is 0 and end is 15, which
  // leaves the nine characters of "/bin/true". Without a final newline, substr stops at the end of
  // the text.
  const std::string exec = text.substr(start + 6, end - start - 6);
  char** argv = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) return -1;
  std::vector<char*> envp;
  std::vector<std::string> variables = environment;
  variables.push_back("PATH=/usr/bin:/bin");
  // The pointers lead into the strings of `variables`, so the vector must be complete before the
  // first one is taken.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // Stays -1 when nothing could be started, which does not read as a normal exit.
  int status = -1;
  g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  g_strfreev(argv);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Installed {
  Installed() {
    // googletest's ASSERT macros cannot be used in a constructor, so a failed installation is
    // reported and the test goes on.
    EXPECT_EQ(run("cmake --install '" + std::string(ZARNOK_BUILD_DIR) + "' --prefix '" + prefix.string() + "'", log),
              0)
        << readFile(log);
  }
  std::filesystem::path services() const { return prefix / "share/dbus-1/services"; }
  // Declared first because the two paths below are built from it.
  TemporaryDirectory scratch;
  // A home folder may hold a space, a quote or a dollar; the service file quotes them.
  std::filesystem::path prefix = scratch / "Ana \"Lima\" $prefix";
  std::filesystem::path log = scratch / "log.txt";
};

TEST(PreviewerServiceFile, InstallPutsOneForEachFileManagerStartingZarnoksPreviewerMode) {
  Installed installed;
  EXPECT_NE(readFile(installed.log).find("Space in the file manager"), std::string::npos) << readFile(installed.log);
  for (const char* name : names) {
    const auto service = installed.services() / (std::string(name) + ".service");
    ASSERT_TRUE(std::filesystem::is_regular_file(service)) << service;
    const std::string text = readFile(service);
    EXPECT_NE(text.find(std::string("\nName=") + name + "\n"), std::string::npos) << text;
    EXPECT_TRUE(ServiceFolders::isOurs(text)) << text;
    // The bus splits Exec as a shell does: the bundle's own path comes out whole.
    const auto line = text.substr(text.find("Exec=") + 5);
    // `line` runs to the end of the file, so the count of five below also shows that no words
    // follow the Exec line.
    char** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) << line;
    const std::vector<std::string> arguments(argv, argv + g_strv_length(argv));
    g_strfreev(argv);
    // Must hold before the fixed indexes below are read.
    ASSERT_EQ(arguments.size(), 5u);
    EXPECT_EQ(arguments[3], (installed.prefix / "lib/zarnok/Zarnok.app/Contents/MacOS/Zarnok").string());
    EXPECT_EQ(arguments[4], service.string());
  }
}

TEST(PreviewerServiceFile, NeverOutlivesZarnokAndHandsThatPressToTheDesktopsPreviewer) {
  Installed installed;
  // The desktop's own previewer, further down the bus's folders.
  TemporaryDirectory system;
  const auto marker = system / "started.txt";
  // Its Exec line writes its own $0, which is the word after the script, so the marker holds
  // "desktop-previewer" only if this command was split and run properly.
  writeFile(system / "dbus-1/services/org.gnome.NautilusPreviewer.service",
            "[D-BUS Service]\nName=org.gnome.NautilusPreviewer\nExec=/bin/sh -c 'echo \"$0\" > \"" +
                marker.string() + "\"' desktop-previewer\n");
  // Zarnok is gone, its service file left behind.
  std::filesystem::remove_all(installed.prefix / "lib/zarnok");
  const auto service = installed.services() / "org.gnome.NautilusPreviewer.service";
  // The installed share folder is the user's data folder and `system` comes after it, so the other
  // previewer is found in the second place.
  EXPECT_EQ(runExec(service, {"HOME=" + installed.scratch.path().string(),
                              "XDG_DATA_HOME=" + (installed.prefix / "share").string(),
                              "XDG_DATA_DIRS=" + system.path().string()}),
            0);
  EXPECT_FALSE(std::filesystem::exists(service));
  EXPECT_EQ(readFile(marker), "desktop-previewer\n");
  // With no previewer of the desktop's either, the start fails and the file still goes.
  const auto nemo = installed.services() / "org.nemo.Preview.service";
  // `system` offers only the GNOME name, so there is nothing to hand this start to.
  EXPECT_NE(runExec(nemo, {"HOME=" + installed.scratch.path().string(),
                           "XDG_DATA_HOME=" + (installed.prefix / "share").string(),
                           "XDG_DATA_DIRS=" + system.path().string()}),
            0);
  EXPECT_FALSE(std::filesystem::exists(nemo));
}

TEST(PreviewerServiceFile, SpaceOffAndUninstallRemoveOnlyZarnoksFiles) {
  for (const char* action : {"--space-off", "--uninstall"}) {
    SCOPED_TRACE(action);
    // Installed anew for each action, since the one before has removed files.
    Installed installed;
    // Another program's service in the same folder, which must survive both actions.
    const auto foreign = installed.services() / "org.example.Other.service";
    writeFile(foreign, "[D-BUS Service]\nName=org.example.Other\nExec=/bin/true\n");
    const std::string script = std::string(ZARNOK_SOURCE_DIR) + "/scripts/install-desktop.sh";
    // The bus address is taken out of the environment so that the script does not reach the
    // session bus of whoever runs the test.
    ASSERT_EQ(run("env -u DBUS_SESSION_BUS_ADDRESS ZARNOK_PREFIX='" + installed.prefix.string() + "' '" + script +
                      "' " + action,
                  installed.log),
              0)
        << readFile(installed.log);
    for (const char* name : names)
      EXPECT_FALSE(std::filesystem::exists(installed.services() / (std::string(name) + ".service"))) << name;
    EXPECT_TRUE(std::filesystem::exists(foreign));
    // run() has overwritten the installation's output, so these words come from the script.
    EXPECT_NE(readFile(installed.log).find("desktop's own previewer"), std::string::npos) << readFile(installed.log);
    const bool bundleStays = std::string(action) == "--space-off";
    // Compared with a flag, so it is checked both that --space-off keeps the program and its
    // desktop entry and that --uninstall removes them.
    EXPECT_EQ(std::filesystem::exists(installed.prefix / "lib/zarnok/Zarnok.app/Contents/MacOS/Zarnok"), bundleStays);
    EXPECT_EQ(std::filesystem::exists(installed.prefix / "share/applications/app.zarnok.Preview.desktop"),
              bundleStays);
  }
}

}  // namespace
