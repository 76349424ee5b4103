/*
 * Checks the way from a path to a document URI and back from a link to what it means. The URIs are
 * built with documentUri, then given to classify, which says what following the link does, or to
 * linkText, which says how to show it. Both also take the path of the note that holds the link.
 * Their answers depend on which files exist, so the files are written before the tables run.
 */
#include "host/note_links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;
using Kind = NoteLinks::Action::Kind;

TEST(NoteLinks, DocumentUrisMirrorThePathByteForByte) {
  EXPECT_EQ(NoteLinks::documentUri("/notes/a.md"), "zarnok-note:///notes/a.md");
  // A raw "#" or "?" would start a fragment or a query and cut the path short, so both are
  // escaped, as is "%" itself; slashes stay.
  EXPECT_EQ(NoteLinks::documentUri("/my notes/#1 100%?.md"), "zarnok-note:///my%20notes/%231%20100%25%3F.md");
  // The first name holds an accented letter as two UTF-8 bytes, the second a single byte that is
  // not valid UTF-8. Each byte is escaped by itself, so neither name is altered.
  EXPECT_EQ(NoteLinks::documentUri("/caf\xc3\xa9/\xe9.md"), "zarnok-note:///caf%C3%A9/%E9.md");
}

TEST(NoteLinks, LinksAreClassifiedByWhereTheyLead) {
  TemporaryDirectory root;
  const auto folder = root / "notes";
  const auto note = folder / "Welcome.md";
  writeFile(note, "# welcome\n");
  writeFile(folder / "Another Note.md", "x");
  writeFile(folder / "other.md", "x");
  writeFile(folder / "sub/deep.md", "x");
  writeFile(folder / "picture.png", "png");
  // The link "v1.2" seems to have an extension already, yet it must still find this file by adding
  // ".md".
  writeFile(folder / "v1.2.md", "x");
  writeFile(root / "outside.md", "x");
  std::filesystem::create_directory(folder / "dir.md");
  std::filesystem::create_symlink(root / "outside.md", folder / "escape.md");
  // The folder's URI has no slash at its end, so one is added here. What the rows append is not
  // escaped again, which lets them hold broken escapes such as "%zz".
  const std::string base = NoteLinks::documentUri(folder) + "/";

  // The target is compared only for external, missing and openNote rows, and the fragment only for
  // openNote, so the other rows leave them empty.
  struct Case {
    std::string uri;
    Kind kind;
    std::string target;  // the note to open, relative to the folder, or the external URI
    std::string fragment = "";
  };
  // Mail fields are kept by a list of known names, not just dropped when they attach: "x=1" goes
  // too. The kept ones stay in order and as spelled, and the "?" goes when no field is left. A
  // missing note is reported as missing only inside the folder; "../gone.md" is refused.
  const Case cases[] = {
      {"https://example.com/a?b#c", Kind::external, "https://example.com/a?b#c"},
      {"HTTP://example.com", Kind::external, "HTTP://example.com"},
      {"mailto:someone@example.com", Kind::external, "mailto:someone@example.com"},
      // A mail client is told to address and write a message, never to attach a file.
      {"mailto:a@b?attach=/home/u/.ssh/id_rsa", Kind::external, "mailto:a@b"},
      {"MAILTO:a@b?subject=Hi%20there&Attachment=x&body=Text&CC=c@d&%61ttach=y#f", Kind::external,
       "MAILTO:a@b?subject=Hi%20there&body=Text&CC=c@d"},
      {"mailto:?to=a@b&bcc=c@d&x=1&=2&%zz=3", Kind::external, "mailto:?to=a@b&bcc=c@d"},
      {base + "Welcome.md#fn1", Kind::stay, ""},
      {base + "Welcome.md", Kind::stay, ""},
      {base + "./sub/../Welcome.md#top", Kind::stay, ""},
      {base + "Another%20Note", Kind::openNote, "Another Note.md"},
      {base + "Another%20Note#A%20Heading", Kind::openNote, "Another Note.md", "A Heading"},
      {base + "other.md", Kind::openNote, "other.md"},
      {base + "sub/deep.md", Kind::openNote, "sub/deep.md"},
      {base + "sub/../other.md", Kind::openNote, "other.md"},
      {base + "v1.2", Kind::openNote, "v1.2.md"},
      // A fragment is bytes, as a name is: this one is not UTF-8.
      {base + "other.md#%FF", Kind::openNote, "other.md", "\xFF"},
      {base + "missing", Kind::missing, "missing.md"},
      {base + "sub/gone.md#x", Kind::missing, "sub/gone.md"},
      {base + "../gone.md", Kind::refuse, ""},
      {base + "picture.png", Kind::refuse, ""},
      {base + "dir.md", Kind::refuse, ""},
      {base + "../outside.md", Kind::refuse, ""},
      {base + "escape.md", Kind::refuse, ""},
      {base + "other.md?x=1", Kind::refuse, ""},
      {base + "bad%zz.md", Kind::refuse, ""},
      {"zarnok-note:relative.md", Kind::refuse, ""},
      {"file://" + (folder / "other.md").string(), Kind::refuse, ""},
      {"data:text/html,<p>x</p>", Kind::refuse, ""},
      {"javascript:alert(1)", Kind::refuse, ""},
      {"ftp://example.com/", Kind::refuse, ""},
      {"about:blank", Kind::refuse, ""},
      {"cid:image-1", Kind::refuse, ""},
      {"", Kind::refuse, ""},
  };
  for (const auto& c : cases) {
    const auto action = NoteLinks::classify(c.uri, note);
    EXPECT_EQ(action.kind, c.kind) << c.uri;
    if (c.kind == Kind::external) {
      EXPECT_EQ(action.uri, c.target) << c.uri;
    }
    if (c.kind == Kind::missing) {
      // lexically_normal works on the text of the path alone, so it also serves for a note that
      // does not exist.
      EXPECT_EQ(action.note, (folder / c.target).lexically_normal()) << c.uri;
    }
    if (c.kind == Kind::openNote) {
      EXPECT_EQ(action.note, (folder / c.target).lexically_normal()) << c.uri;
      // The fragment arrives decoded: "#A%20Heading" gives "A Heading".
      EXPECT_EQ(action.fragment, c.fragment) << c.uri;
    }
  }
}

TEST(NoteLinks, LinksAreShownAsThePathsTheyLeadTo) {
  TemporaryDirectory root;
  const auto folder = root / "notes";
  const auto note = folder / "Welcome.md";
  writeFile(note, "# welcome\n");
  // Because this file exists, the link "picture" is shown as it is, while "Another%20Note", which
  // names no file here, is shown with ".md" added.
  writeFile(folder / "picture", "a file without an extension");
  const std::string base = NoteLinks::documentUri(folder) + "/";
  struct Case {
    std::string uri;
    std::string shown;
  };
  // Paths are shown decoded but fragments stay escaped. A link that cannot be read as a path, such
  // as one with a broken escape, comes back unchanged, and so does a mail link, with the field
  // that classify would drop.
  const Case cases[] = {
      {base + "Another%20Note", (folder / "Another Note.md").string()},
      {base + "Another%20Note#A%20Heading", (folder / "Another Note.md").string() + "#A%20Heading"},
      {base + "sub/../other.md", (folder / "other.md").string()},
      {base + "picture", (folder / "picture").string()},
      {base + "Welcome.md#fn1", note.string() + "#fn1"},
      {base + "caf%E9.md", (folder / "caf\xe9.md").string()},
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"mailto:a@b?attach=x", "mailto:a@b?attach=x"},
      {"zarnok-note:relative.md", "zarnok-note:relative.md"},
      {base + "bad%zz.md", base + "bad%zz.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(NoteLinks::linkText(c.uri, note), c.shown) << c.uri;
}
