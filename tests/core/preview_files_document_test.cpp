/*
 * Writes files into a temporary directory and loads them through PreviewFiles::document, checking
 * which bytes decode to which UTF-8 text and which files are turned down. load() folds a returned
 * text and a thrown PreviewFileError into one Outcome, so a table row can state either result and
 * a single comparison covers both. The UTF-16 inputs are built from code units by utf16(), and
 * describe() shortens a mismatch for the failure message. Each load stands between two counts of
 * the open descriptors, which must agree after a failure as well as after a success.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/preview_files.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

using Outcome = std::variant<std::string, PreviewFileError::Case>;

// Other exceptions than PreviewFileError pass through and fail the test. The default token is a
// fresh one that nobody cancels.
Outcome load(const PreviewUrl& url, const PreviewCancellation& token = PreviewCancellation()) {
  try {
    return PreviewFiles::document(url, token);
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
}

// An error is shown as its enumerator's number, a text as its byte count and its first 40 bytes, a
// cut that may fall inside a multi-byte character. kSampleText would start "text of 14 bytes: ".
std::string describe(const Outcome& outcome) {
  if (const auto* kind = std::get_if<PreviewFileError::Case>(&outcome)) return "error " + std::to_string(*kind);
  const auto& text = std::get<std::string>(outcome);
  return "text of " + std::to_string(text.size()) + " bytes: " + text.substr(0, 40);
}

// UTF-16 code units of an ASCII / BMP / astral text, written out in either byte order.
std::string utf16(std::u16string_view units, bool bigEndian) {
  // The units come already split into surrogates, so each is written on its own: U+00FC becomes FC
  // 00 in little-endian order and 00 FC in big-endian order. No mark is added; the rows put one in
  // front where they want it.
  std::string out;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// All three are the character U+FEFF, in UTF-16 of either byte order and in UTF-8.
const std::string kLittleMark("\xFF\xFE", 2), kBigMark("\xFE\xFF", 2), kUtf8Mark("\xEF\xBB\xBF");
// "# Grüße 😀": Latin, a character outside the BMP (a surrogate pair in UTF-16).
const std::u16string kSampleUnits = u"# Gr\u00FC\u00DFe \U0001F600";
// The literal is split before the "e" because a hex escape takes in every hex digit after it:
// \x9Fe would be read as one number.
const std::string kSampleText = "# Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";

}  // namespace

TEST(PreviewFilesDocument, DecodesByTheByteOrderMark) {
  constexpr auto limit = static_cast<size_t>(PreviewFiles::documentLimit);
  // 87381 CJK characters are 262143 UTF-8 bytes but only 174762 UTF-16 bytes.
  const std::u16string cjk(limit / 3, u'\u6F22');
  // Three bytes a character give 262143, one short of the limit of 262144. So cjk + "a" lands
  // exactly on the limit and cjk + "ab" one past it, although that file has only 2 + 2 * 87383 =
  // 174768 bytes.
  const std::string cjkUtf8 = [&] {
    std::string text;
    for (size_t i = 0; i < cjk.size(); ++i) text += "\xE6\xBC\xA2";
    return text;
  }();
  // The bytes are a std::string because rows hold zero bytes. Such literals need their length
  // spelled out: "a\0b" without the 3 would be just "a".
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  // Only the first mark is dropped; a second one comes out as EF BB BF. Without a mark the bytes
  // are taken as UTF-8, so unmarked UTF-16 fails on its zero bytes. D8 3D is a high surrogate, and
  // the "b" after it is no partner for it.
  const Case cases[] = {
      {"empty", "", std::string()},
      {"utf-8 without a mark", kSampleText, kSampleText},
      {"utf-8 mark is dropped", kUtf8Mark + kSampleText, kSampleText},
      {"utf-8 mark alone", kUtf8Mark, std::string()},
      {"utf-16 little-endian", kLittleMark + utf16(kSampleUnits, false), kSampleText},
      {"utf-16 big-endian", kBigMark + utf16(kSampleUnits, true), kSampleText},
      {"utf-16 mark alone", kBigMark, std::string()},
      {"a second mark stays text", kLittleMark + utf16(u"\uFEFFx", false), std::string("\xEF\xBB\xBFx")},
      {"utf-16 without a mark", utf16(u"# Plain ASCII", false), PreviewFileError::encoding},
      {"FF FE 00 00 is utf-16 starting with U+0000", std::string("\xFF\xFE\0\0a\0", 6), PreviewFileError::encoding},
      {"utf-16 dangling byte", kLittleMark + utf16(u"ab", false) + "c", PreviewFileError::encoding},
      {"utf-16 unpaired surrogate", kBigMark + utf16(u"a", true) + std::string("\xD8\x3D", 2) + utf16(u"b", true),
       PreviewFileError::encoding},
      {"lone continuation byte", "a\x80" "b", PreviewFileError::encoding},
      {"overlong slash", "a\xC0\xAF", PreviewFileError::encoding},
      {"encoded surrogate", "\xED\xA0\x80", PreviewFileError::encoding},
      {"truncated sequence", "abc\xE6\xBC", PreviewFileError::encoding},
      {"utf-8 mark then invalid", kUtf8Mark + "\xFF", PreviewFileError::encoding},
      {"U+0000 in utf-8", std::string("a\0b", 3), PreviewFileError::encoding},
      {"U+0000 in utf-16", kLittleMark + utf16(std::u16string(u"a\0b", 3), false), PreviewFileError::encoding},
      {"utf-8 at the byte limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"utf-8 one byte over", std::string(limit + 1, 'a'), PreviewFileError::limit},
      {"utf-16 text exactly at the limit once re-encoded", kLittleMark + utf16(cjk + u"a", false), cjkUtf8 + "a"},
      {"utf-16 under the byte limit, over it as utf-8", kLittleMark + utf16(cjk + u"ab", false),
       PreviewFileError::limit},
  };
  TemporaryDirectory dir;
  for (const auto& c : cases) {
    writeFile(dir / "notes.md", c.bytes);
    // One byte too many is the smallest excess there is; a much larger file would not reveal a
    // limit check that is off by one.
    ASSERT_LE(c.bytes.size(), limit + 1) << c.name;
    // Counted after writeFile, so that only load() can change the number.
    const int before = testing_support::openDescriptorCount();
    const Outcome outcome = load(PreviewUrl::fromPath((dir / "notes.md").string()));
    // Compared as a whole but reported in short: the texts run to 256 KiB.
    EXPECT_TRUE(outcome == c.expected) << c.name << ": got " << describe(outcome) << ", expected "
                                       << describe(c.expected);
    EXPECT_EQ(testing_support::openDescriptorCount(), before) << c.name;
  }
}

// The accepted names end in .md or .markdown in whatever case, and the last extension decides:
// notes.md.txt is refused. Every refusal here has the same kind, unavailable.
TEST(PreviewFilesDocument, AcceptsOnlyRegularMarkdownFilesOfTheLocalFileSystem) {
  TemporaryDirectory dir;
  const std::string text = "# Title\n";
  writeFile(dir / "target.md", text);
  writeFile(dir / "README.MD", text);
  writeFile(dir / "x.Markdown", text);
  writeFile(dir / "my notes.md", text);
  // Larger than the limit: were it opened and read, it would fail with `limit`.
  writeFile(dir / "notes.txt", std::string(PreviewFiles::documentLimit + 1, 'a'));
  writeFile(dir / "notes", std::string(PreviewFiles::documentLimit + 1, 'a'));
  writeFile(dir / "notes.md.txt", std::string(PreviewFiles::documentLimit + 1, 'a'));
  // The link's target would load under its own name, and the folder and the pipe below carry a
  // fitting extension, so their kind and not their name must refuse them.
  std::filesystem::create_symlink(dir / "target.md", dir / "link.md");
  std::filesystem::create_directory(dir / "folder.md");
  // Nobody writes to this pipe. Opening it for reading without O_NONBLOCK would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  // Goes into the URL unescaped, so the temporary directory's path must hold no character that a
  // URL has to escape. The %20 in the row that uses it must come out as the space of "my
  // notes.md".
  const std::string base = "file://" + dir.path().string();

  struct Case {
    PreviewUrl url;
    Outcome expected;
  };
  const Case cases[] = {
      {PreviewUrl::fromPath((dir / "README.MD").string()), text},
      {PreviewUrl::fromPath((dir / "x.Markdown").string()), text},
      {PreviewUrl::parse(base + "/my%20notes.md"), text},
      {PreviewUrl::fromPath((dir / "notes.txt").string()), PreviewFileError::unavailable},
      {PreviewUrl::fromPath((dir / "notes").string()), PreviewFileError::unavailable},
      {PreviewUrl::fromPath((dir / "notes.md.txt").string()), PreviewFileError::unavailable},
      {PreviewUrl::fromPath((dir / "missing.md").string()), PreviewFileError::unavailable},
      {PreviewUrl::fromPath((dir / "link.md").string()), PreviewFileError::unavailable},
      {PreviewUrl::fromPath((dir / "folder.md").string()), PreviewFileError::unavailable},
      {PreviewUrl::fromPath((dir / "pipe.md").string()), PreviewFileError::unavailable},
      {PreviewUrl::parse("file://example.com/notes.md"), PreviewFileError::unavailable},  // not this disk
  };
  for (const auto& c : cases) {
    const int before = testing_support::openDescriptorCount();
    const Outcome outcome = load(c.url);
    EXPECT_TRUE(outcome == c.expected) << c.url.text() << ": got " << describe(outcome);
    EXPECT_EQ(testing_support::openDescriptorCount(), before) << c.url.text();
  }
}

// The file would load with a live token, so the error comes from the cancellation, which has no
// kind of its own and shares unavailable.
TEST(PreviewFilesDocument, CancelledRequestReadsNothing) {
  TemporaryDirectory dir;
  writeFile(dir / "notes.md", "# Title\n");
  PreviewCancellation token;
  token.cancel();
  const int before = testing_support::openDescriptorCount();
  EXPECT_EQ(load(PreviewUrl::fromPath((dir / "notes.md").string()), token), Outcome(PreviewFileError::unavailable));
  EXPECT_EQ(testing_support::openDescriptorCount(), before);
}
