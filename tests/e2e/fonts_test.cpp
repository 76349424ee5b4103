// Published fonts reach the page, end to end: a snapshot in the user's container
// (placed by hand, or published by the built ZarnokQuickLookFonts) becomes
// "workspace-font-" attachments of the `ZarnokQuickLook preview` reply, and the
// page's CSS sets the families.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/preview_font_css.h"
#include "core/preview_fonts.h"
#include "platform/base64.h"
#include "platform/sha256.h"
#include "platform/unique_fd.h"
#include "tests/e2e/mhtml_parts.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

using mhtml_parts::Part;
using mhtml_parts::partsOf;

// Picks out the attached fonts by their content id prefix, in reply order; an empty result means
// the page got no font of its own.
std::vector<Part> fontsOf(const std::vector<Part>& parts) {
  std::vector<Part> fonts;
  for (const Part& part : parts) {
    if (part.contentId.starts_with(PreviewFontCSS::resourcePrefix)) fonts.push_back(part);
  }
  return fonts;
}

// A user with a home of their own, whose container the built bundles share.
class User {
 public:
  // `home_` is already constructed when this body runs, so `notes()` can be used here.
  User() { writeFile(notes() / "Note.md", "# Fonts\n\nSome text and `code`.\n"); }

  // The "data" folder must be the one `environment()` passes as XDG_DATA_HOME; otherwise the tests
  // would place snapshots where the built programs do not look.
  fs::path container() const { return home_ / "data/group-containers" / ZARNOK_APP_GROUP; }
  fs::path snapshot() const { return container() / "QuickLookFonts"; }
  fs::path notes() const { return home_ / "notes"; }

  // Ends in a space so that a quoted program path can be appended directly.
  std::string environment() const {
    return "env -i HOME='" + home_.path().string() + "' XDG_DATA_HOME='" + (home_ / "data").string() +
           "' LANG=en_US.UTF-8 ";
  }

  // Can be called repeatedly on one user: the home, and so the snapshot, stays as the test last
  // left it, and each call names the same reply file.
  std::vector<Part> preview() const {
    const auto output = home_ / "reply.mhtml";
    const std::string command = environment() + "'" + testing_support::extensionExecutable().string() +
                                "' preview '" + (notes() / "Note.md").string() + "' --output '" +
                                output.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return partsOf(testing_support::readFile(output));
  }

  // The JSON goes through a file and a redirection, so its quotes never meet the shell. Returns
  // the raw status of std::system, where 0 means success.
  int publish(const std::string& input) const {
    writeFile(home_ / "input.json", input);
    const std::string command = environment() + "'" + testing_support::publisherExecutable().string() +
                                "' --publish < '" + (home_ / "input.json").string() + "'";
    return std::system(command.c_str());
  }

 private:
  TemporaryDirectory home_;
};

// The family and the file name are both derived from the digest of `bytes`, so changed contents
// mean a different font.
struct Font {
  std::string bytes;
  std::string sha;
  std::string file;
  std::string family() const { return "ZarnokCustomFont-" + sha; }
};

// Takes views rather than C strings so that a tag may contain NUL bytes. The digest covers tag and
// body together.
Font font(std::string_view tag, std::string_view body, std::string_view extension) {
  std::string bytes = std::string(tag) + std::string(body);
  std::string sha = sha256Hex(Bytes(bytes.begin(), bytes.end()));
  return Font{bytes, sha, sha + std::string(extension)};
}

// One custom font for the document at 400, a fallback family after it, and code
// in a named family.
PreviewFontManifest manifestFor(const Font& custom) {
  return PreviewFontManifest{
      1,
      PreviewFontGroups{{{custom.family(), 400}, {"Fallback <Serif>", 400}}, {}, {{"Mono Family", 500}}},
      {CachedPreviewFont{custom.family(), 400, custom.file, custom.sha,
                         static_cast<std::int64_t>(custom.bytes.size())}}};
}

// A failed ASSERT returns from this helper only, not from the calling test.
void expectFontsInPage(const std::vector<Part>& parts, const Font& custom) {
  ASSERT_FALSE(parts.empty());
  const std::string& page = parts[0].body;
  const auto fonts = fontsOf(parts);
  // The manifest names three families but caches a file for one; the other two appear in the CSS
  // by name alone.
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].contentId, "workspace-font-" + custom.file);
  EXPECT_EQ(fonts[0].contentType, "font/ttf");
  EXPECT_EQ(fonts[0].body, custom.bytes);

  // Angle brackets in a family name are written as CSS escapes, each closed by a space: "Fallback
  // <Serif>" becomes "Fallback \3c Serif\3e ".
  EXPECT_NE(page.find("--markdown-global-font-family:var(--qv-font-family-emoji-reset), \"" + custom.family() +
                      "\", \"Fallback \\3c Serif\\3e \", var(--qv-font-family);"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("--markdown-code-font-family:var(--qv-font-family-emoji-reset), \"Mono Family\", "
                      "var(--qv-font-family-code);--markdown-code-font-weight:500;"),
            std::string::npos);
  // The cid here must equal the attachment's content id checked above, or the browser could not
  // find the font.
  EXPECT_NE(page.find("@font-face{font-family:\"" + custom.family() +
                      "\";font-weight:400;src:url(\"cid:workspace-font-" + custom.file + "\");}"),
            std::string::npos);
  // The page's own style takes the document's family from the property.
  EXPECT_NE(page.find("font-family: var(--markdown-global-font-family)"), std::string::npos);
}

}  // namespace

TEST(FontsEndToEnd, SnapshotInTheContainerReachesThePage) {
  User user;
  // The length is given because the tag begins with a NUL; without it the view would be empty.
  const Font custom = font(std::string_view("\0\1\0\0", 4), "glyph outlines", ".ttf");
  writeFile(user.snapshot() / "current.json", manifestFor(custom).encode());
  writeFile(user.snapshot() / "fonts" / custom.file, custom.bytes);

  expectFontsInPage(user.preview(), custom);
}

TEST(FontsEndToEnd, PublishedFontsReachThePage) {
  User user;
  const Font custom = font("true", "glyph outlines, published", ".ttf");
  const std::string manifest = manifestFor(custom).encode();
  // Drops the closing brace of the encoded manifest, then appends a "files" member and a new
  // brace. This relies on `encode()` ending in exactly "}", with no newline after it.
  const std::string input = manifest.substr(0, manifest.size() - 1) + ",\"files\":[{\"file\":\"" + custom.file +
                            "\",\"data\":\"" + Base64::encode(Bytes(custom.bytes.begin(), custom.bytes.end())) +
                            "\"}]}";
  ASSERT_EQ(user.publish(input), 0);
  EXPECT_TRUE(fs::is_regular_file(user.snapshot() / "current.json"));

  expectFontsInPage(user.preview(), custom);
}

TEST(FontsEndToEnd, NoSnapshotOrABrokenOneLeavesTheDefaultFonts) {
  User user;
  const Font custom = font("OTTO", "cff outlines", ".otf");
  auto defaultsOnly = [&](const char* situation) {
    const auto parts = user.preview();
    ASSERT_FALSE(parts.empty()) << situation;
    EXPECT_TRUE(fontsOf(parts).empty()) << situation;
    // Searches for the property being set, with ":var(" after its name, because the page's own
    // style mentions the property even with default fonts.
    EXPECT_EQ(parts[0].body.find("--markdown-global-font-family:var("), std::string::npos) << situation;
    EXPECT_EQ(parts[0].body.find("@font-face{font-family:\"ZarnokCustomFont-"), std::string::npos) << situation;
  };
  defaultsOnly("no snapshot");

  auto manifest = manifestFor(custom);
  writeFile(user.snapshot() / "current.json", manifest.encode());
  // Swaps the last byte, so "cff outlines" becomes "cff outline!". The length still matches the
  // manifest, leaving the digest as the only difference.
  writeFile(user.snapshot() / "fonts" / custom.file, custom.bytes.substr(0, custom.bytes.size() - 1) + "!");
  defaultsOnly("a font file that does not match its digest");

  // The right bytes are put back first, so that only the lock can explain the default fonts below.
  writeFile(user.snapshot() / "fonts" / custom.file, custom.bytes);
  // Locks the snapshot folder itself. O_CLOEXEC keeps the descriptor out of the preview process,
  // and LOCK_NB makes the test fail rather than hang if the lock is already taken.
  UniqueFd holder(::open(user.snapshot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  defaultsOnly("a publication holding the lock");
  ::flock(holder.get(), LOCK_UN);

  // Nothing but the lock has changed since the last run, so the font arriving now shows that the
  // snapshot itself was good.
  const auto parts = user.preview();
  EXPECT_EQ(fontsOf(parts).size(), 1u) << "once the lock is released";
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(fontsOf(parts).at(0).contentType, "font/otf");
}
