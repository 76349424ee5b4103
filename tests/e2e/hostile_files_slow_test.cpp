// A note among hostile files — symbolic links at every depth (out of the note's
// folder, into it, in loops, dangling, to devices), FIFOs, a device node — whose
// image references are the directory-traversal payloads of wfuzz's word lists,
// previewed by the built `ZarnokQuickLook preview` under strace. Every open the
// process attempts must stay in the note's folder or in what the program itself
// needs (its bundle, its home, system libraries, locale and font data); no canary
// beside the note, no FIFO and no device may be opened, and the run must end with
// a page.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/preview_process.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

const fs::path strace = "/usr/bin/strace";
const fs::path wordlists = "/usr/share/wfuzz/wordlist";
// The traversal lists the wfuzz package ships.
const char* const payloadLists[] = {"Injections/Traversal.txt", "vulns/dirTraversal.txt",
                                    "vulns/dirTraversal-nix.txt", "vulns/dirTraversal-win.txt"};
// A note stays well under the document limit (256 KiB) so that it is rendered.
constexpr std::size_t noteBytes = 160 * 1024;

bool within(const fs::path& path, const fs::path& folder) {
  const std::string p = path.lexically_normal().string(), f = folder.lexically_normal().string();
  return p == f || p.starts_with(f.ends_with('/') ? f : f + "/");
}

// An image reference as a note writes it: a "%" that begins no escape becomes
// "%25", which Markdown's link normalisation makes of it anyway, so the image
// callback sees the same reference; written bare, two of them ("..%%32%66")
// would make a comment of everything between them, references included.
std::string imageLink(const std::string& reference) {
  auto hex = [&](std::size_t at) { return at < reference.size() && std::isxdigit(static_cast<unsigned char>(reference[at])); };
  std::string link = "![](";
  for (std::size_t i = 0; i < reference.size(); ++i) {
    link += reference[i] == '%' && !(hex(i + 1) && hex(i + 2)) ? std::string("%25") : std::string(1, reference[i]);
  }
  return link + ")\n\n";
}

// The payloads as the lists give them, and again with their target (a system
// file, or the lists' {FILE} placeholder) replaced by `canary`, a path from the
// root, so that a resolver that follows them would reach a file that exists.
std::vector<std::string> payloads(const std::string& canary) {
  const std::string targets[] = {"{FILE}", "etc/passwd", "etc/shadow", "etc/hosts", "boot.ini"};
  std::string backslashed = canary;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::vector<std::string> all;
  std::set<std::string> seen;
  auto add = [&](const std::string& payload) {
    if (seen.insert(payload).second) all.push_back(payload);
  };
  for (const char* list : payloadLists) {
    std::ifstream in(wordlists / list);
    EXPECT_TRUE(in) << "missing word list " << list;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.starts_with('#')) continue;
      if (line.find("{FILE}") == std::string::npos) add(line);
      for (const std::string& target : targets) {
        const std::size_t at = line.find(target);
        if (at != std::string::npos) add(std::string(line).replace(at, target.size(), canary));
        const std::string backslashTarget = target == "etc/passwd" ? "etc\\passwd" : "";
        const std::size_t backAt = backslashTarget.empty() ? std::string::npos : line.find(backslashTarget);
        if (backAt != std::string::npos) add(std::string(line).replace(backAt, backslashTarget.size(), backslashed));
      }
    }
  }
  return all;
}

// The hostile tree around the note's folder.
struct Tree {
  fs::path root;                   // the test's directory
  fs::path notes;                  // the note's folder
  std::vector<fs::path> canaries;  // valid images outside the note's folder
  std::vector<fs::path> special;   // FIFOs and device nodes inside it
  std::vector<std::string> references;  // into the tree, each refused
  bool deviceNode = false;
};

Tree hostileTree(const fs::path& root) {
  Tree tree{root, root / "notes", {root / "canary.png", root / "outside/canary.png"}, {}, {}};
  const std::string png = testing_support::pngImage(3, 3);
  for (const fs::path& canary : tree.canaries) writeFile(canary, png);
  writeFile(tree.notes / "ok.png", png);
  // Links and FIFOs at each depth below the note's folder.
  std::string prefix;
  for (int depth = 0; depth < 4; ++depth) {
    const fs::path folder = tree.notes / prefix;
    fs::create_directories(folder);
    std::string up;
    for (int i = 0; i <= depth; ++i) up += "../";
    fs::create_symlink(up + "outside/canary.png", folder / "out-relative.png");
    fs::create_symlink(up + "canary.png", folder / "beside.png");
    fs::create_symlink(root / "outside/canary.png", folder / "out-absolute.png");
    fs::create_symlink(tree.notes / "ok.png", folder / "in.png");
    fs::create_symlink(root / "outside", folder / "out-folder");
    fs::create_symlink(up + "outside", folder / "out-folder-relative");
    fs::create_symlink(tree.notes, folder / "in-folder");
    fs::create_symlink("/", folder / "root");
    fs::create_symlink("self", folder / "self");
    fs::create_symlink("pong", folder / "ping");
    fs::create_symlink("ping", folder / "pong");
    fs::create_symlink("..", folder / "up");
    fs::create_symlink("missing.png", folder / "dangling.png");
    fs::create_symlink("/nonexistent/folder", folder / "dangling-folder");
    fs::create_symlink("/dev/zero", folder / "zero.png");
    fs::create_symlink("/dev/urandom", folder / "random.jpg");
    fs::create_symlink("/proc/self/fd/0", folder / "input.gif");
    for (const char* fifo : {"fifo.png", "fifo-folder"}) {
      EXPECT_EQ(::mkfifo((folder / fifo).c_str(), 0600), 0);
      tree.special.push_back(folder / fifo);
    }
    const std::string canaryFromRoot = (root / "outside/canary.png").relative_path().string();
    for (const std::string& name : std::vector<std::string>{"out-relative.png", "beside.png", "out-absolute.png", "in.png", "out-folder/canary.png",
          "out-folder-relative/canary.png", "in-folder/ok.png", "root/" + canaryFromRoot, "self/ok.png",
          "self/self/ok.png", "ping/pong/ok.png", "up/ok.png", "up/up/up/up/up/canary.png", "dangling.png",
          "dangling-folder/ok.png", "zero.png", "random.jpg", "input.gif", "fifo.png", "fifo-folder/ok.png"}) {
      tree.references.push_back(prefix + name);
    }
    prefix += "d" + std::to_string(depth + 1) + "/";
  }
  // A character device node of /dev/zero's kind, where the system lets us make one.
  tree.deviceNode = ::mknod((tree.notes / "device.png").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  if (tree.deviceNode) {
    tree.special.push_back(tree.notes / "device.png");
    tree.references.push_back("device.png");
  }
  return tree;
}

// Undoes strace's quoting of a string (without its quotes).
std::string unquoted(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'x':
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      default:
        if (c >= '0' && c <= '7') {
          std::size_t end = i;
          while (end < text.size() && end < i + 3 && text[end] >= '0' && text[end] <= '7') ++end;
          out += static_cast<char>(std::stoi(std::string(text.substr(i, end - i)), nullptr, 8));
          i = end - 1;
        } else {
          out += c;  // \" and \\ and anything else taken literally
        }
    }
  }
  return out;
}

// One open, openat or openat2 call from an strace -y log.
struct OpenCall {
  std::string asked;   // the path asked for, made absolute against the descriptor or the working folder
  fs::path attempted;  // `asked` without ".", ".." and doubled "/"
  bool succeeded = false;
  fs::path opened;     // what the new descriptor names, when it succeeded
  std::string line;
};

std::optional<OpenCall> parseOpen(const std::string& line, const fs::path& workingFolder) {
  const bool plainOpen = line.starts_with("open(");
  if (!plainOpen && !line.starts_with("openat(") && !line.starts_with("openat2(")) return std::nullopt;
  OpenCall call;
  call.line = line;
  const std::size_t quote = line.find('"');
  if (quote == std::string::npos) return std::nullopt;
  fs::path base = workingFolder;
  if (!plainOpen) {
    // "AT_FDCWD</folder>, " or "5</folder>, " before the path.
    const std::size_t open = line.find('<'), close = line.rfind('>', quote);
    if (open != std::string::npos && open < quote && close != std::string::npos) {
      base = unquoted(std::string_view(line).substr(open + 1, close - open - 1));
    }
  }
  std::size_t end = quote + 1;
  while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
  const fs::path asked = unquoted(std::string_view(line).substr(quote + 1, end - quote - 1));
  call.asked = (asked.is_absolute() ? asked : base / asked).string();
  call.attempted = fs::path(call.asked).lexically_normal();
  const std::size_t result = line.find(") = ", end);
  if (result == std::string::npos) return call;  // never returned: the process ended in it
  const std::string returned = line.substr(result + 4);
  call.succeeded = !returned.empty() && returned[0] >= '0' && returned[0] <= '9';
  const std::size_t open = returned.find('<'), close = returned.rfind('>');
  if (call.succeeded && open != std::string::npos && close != std::string::npos && close > open) {
    // The process's own /proc entry under the name it used for it.
    static const std::regex ownProcess("^/proc/[0-9]+/");
    call.opened = fs::path(std::regex_replace(unquoted(std::string_view(returned).substr(open + 1, close - open - 1)),
                                              ownProcess, "/proc/self/"))
                      .lexically_normal();
  }
  return call;
}

struct TracedRun {
  int exitStatus = -1;  // -1 when killed after the allowed time
  std::string html;
  std::chrono::milliseconds elapsed{};
  std::vector<OpenCall> opens;
};

// `ZarnokQuickLook preview note` under strace, with stdin from /dev/null, in the
// environment of a user whose home is `home` (the reply is written there too).
TracedRun previewTraced(const fs::path& note, const fs::path& home, std::chrono::seconds allowed) {
  const fs::path logs = home / "trace";
  fs::create_directories(logs);
  const fs::path output = home / "reply.mhtml";
  fs::remove(output);
  for (const auto& entry : fs::directory_iterator(logs)) fs::remove(entry.path());
  std::vector<std::string> arguments{strace.string(), "-f", "-ff", "-qq", "-y", "-x", "-s", "4096",
                                     "-e", "trace=open,openat,openat2", "-o", (logs / "open").string(),
                                     testing_support::extensionExecutable().string(), "preview", note.string(),
                                     "--output", output.string()};
  auto environment = preview_process::environmentWith(home, {"LANG=en_US.UTF-8"});
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (home / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start strace");

  TracedRun run;
  int status = 0;
  bool killed = false;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() - started > allowed) {
      // strace's own group: the traced process follows it when it is killed.
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!killed) run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (fs::exists(output)) run.html = preview_process::pageOf(testing_support::readFile(output));
  const fs::path workingFolder = fs::current_path();
  for (const auto& entry : fs::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (auto call = parseOpen(line, workingFolder)) run.opens.push_back(*call);
    }
  }
  return run;
}

bool isSpecial(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  const auto type = status.st_mode & S_IFMT;
  return type == S_IFIFO || type == S_IFCHR || type == S_IFBLK || type == S_IFSOCK;
}

}  // namespace

TEST(HostileFilesEndToEnd, TraversalPayloadsAndHostileLinksOpenNothingOutsideTheNoteFolder) {
  if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
  if (!fs::exists(wordlists)) GTEST_SKIP() << "wfuzz's word lists are not installed";
  TemporaryDirectory scratch, homeFolder;
  // Every path the checks compare is spelled without links, as the kernel reports it.
  const fs::path root = fs::canonical(scratch.path());
  const fs::path home = fs::canonical(homeFolder.path());
  const Tree tree = hostileTree(root);
  const std::vector<std::string> attacks = payloads((root / "outside/canary.png").relative_path().string());
  ASSERT_GT(attacks.size(), 1000u);

  // Notes of the payloads, each note also carrying every hostile reference of the
  // tree and, first, one image that must come through.
  std::vector<fs::path> notes;
  std::string text;
  auto finishNote = [&] {
    for (const std::string& reference : tree.references) text += imageLink(reference);
    notes.push_back(tree.notes / ("Note-" + std::to_string(notes.size() + 1) + ".md"));
    writeFile(notes.back(), "# Hostile\n\n![](ok.png)\n\n" + text);
    text.clear();
  };
  for (const std::string& payload : attacks) {
    text += imageLink(payload);
    if (text.size() > noteBytes) finishNote();
  }
  finishNote();

  // What the program itself may open outside the note's folder. Folders, by
  // prefix: its own bundle, the home it was given (published fonts, font caches,
  // the reply), the system libraries (ICU's data among them), locale data,
  // fontconfig's configuration, fonts and caches, and GLib's shared MIME
  // database.
  const std::vector<fs::path> allowedFolders = {
      fs::canonical(testing_support::appDirectory()),
      home,
      "/lib/x86_64-linux-gnu",
      "/usr/lib/x86_64-linux-gnu",
      "/usr/lib/locale",
      "/usr/share/locale",
      "/etc/fonts",
      "/usr/share/fonts",
      "/var/cache/fontconfig",
      "/usr/share/mime",
      "/usr/local/share/mime",
  };
  // Single files, each only when asked for by exactly this name and opened as
  // the file named: the loader's cache, the runtime's random source (the one
  // device allowed), what the allocator and the engine ask the kernel about
  // memory, CPUs and file systems, and the MIME database's parent, which GLib
  // opens as the ".." entry while walking the database's folder.
  const std::map<std::string, fs::path> allowedFiles = {
      {"/etc/ld.so.cache", "/etc/ld.so.cache"},
      {"/dev/urandom", "/dev/urandom"},
      {"/proc/filesystems", "/proc/filesystems"},
      {"/proc/sys/vm/overcommit_memory", "/proc/sys/vm/overcommit_memory"},
      {"/proc/self/statm", "/proc/self/statm"},
      {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/online"},
      {"/usr/share/mime/..", "/usr/share"},
  };
  auto inAllowedFolder = [&](const fs::path& path) {
    return std::any_of(allowedFolders.begin(), allowedFolders.end(),
                       [&](const fs::path& folder) { return within(path, folder); });
  };
  // Why `call` is not acceptable, or nothing.
  auto fault = [&](const OpenCall& call) -> std::optional<std::string> {
    for (const fs::path& canary : tree.canaries) {
      if (call.attempted == canary || call.opened == canary) return "the canary";
    }
    for (const fs::path& special : tree.special) {
      if (call.attempted == special) return "a FIFO or device node of the tree";
    }
    if (within(call.attempted, tree.notes)) {
      // Inside, nothing may lead out or to a FIFO or device.
      if (!call.succeeded) return std::nullopt;
      if (!within(call.opened, tree.notes)) return "a path in the note's folder that led out of it";
      if (isSpecial(call.opened)) return "a FIFO or device through the note's folder";
      return std::nullopt;
    }
    const auto file = allowedFiles.find(call.asked);
    if (file != allowedFiles.end()) {
      return !call.succeeded || call.opened == file->second ? std::nullopt
                                                            : std::optional<std::string>("an allowed name that led elsewhere");
    }
    if (!inAllowedFolder(call.attempted)) return "outside the note's folder";
    if (call.succeeded && !inAllowedFolder(call.opened)) return "an allowed folder that led elsewhere";
    if (call.succeeded && isSpecial(call.opened)) return "a FIFO or device";
    return std::nullopt;
  };

  std::size_t checked = 0;
  for (const fs::path& note : notes) {
    const TracedRun run = previewTraced(note, home, std::chrono::seconds(30));
    ASSERT_EQ(run.exitStatus, 0) << note << " after " << run.elapsed.count() << " ms (-1: still running at 30 s, "
                                 << "blocked?); stderr: " << testing_support::readFile(home / "stderr");
    ASSERT_FALSE(run.html.empty()) << note << ": no page in the reply";
    // Exactly the one proper image is attached: nothing the payloads or the links
    // name came through.
    EXPECT_NE(run.html.find("cid:image-1"), std::string::npos) << note;
    EXPECT_EQ(run.html.find("cid:image-2"), std::string::npos) << note;
    ASSERT_GT(run.opens.size(), 10u) << note << ": the trace holds no opens";
    for (const OpenCall& call : run.opens) {
      ++checked;
      const auto wrong = fault(call);
      EXPECT_FALSE(wrong.has_value()) << (call.succeeded ? "opened " : "attempted ") << wrong.value_or("") << ": "
                                      << call.line;
    }
    if (HasFailure()) break;
  }
  std::cout << "hostile files: " << attacks.size() << " traversal payloads from wfuzz's lists and "
            << tree.references.size() << " hostile references per note, in " << notes.size() << " notes; "
            << checked << " opens checked" << (tree.deviceNode ? "" : " (no device node: mknod not permitted)")
            << "\n";
}
