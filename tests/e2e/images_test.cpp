// Images of a note become "image-N" attachments of the reply, end to end through
// the built `ZarnokQuickLook preview`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/preview_files.h"
#include "tests/support/test_images.h"
#include "tests/e2e/mhtml_parts.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

using mhtml_parts::Part;
using mhtml_parts::partsOf;

// Previews `note` with the built extension in a home of its own (so that no
// published fonts take part) and returns the reply's parts.
std::vector<Part> preview(const std::filesystem::path& note) {
  // The command is handed to a shell with each path between single quotes, so a path may hold
  // spaces but no single quote. env -i empties the environment first, which leaves HOME,
  // XDG_DATA_HOME and LANG as the settings that can sway the result.
  TemporaryDirectory scratch;
  const auto output = scratch / "reply.mhtml";
  const std::string command = "env -i HOME='" + scratch.path().string() + "' XDG_DATA_HOME='" +
                              (scratch / "data").string() + "' LANG=en_US.UTF-8 '" +
                              testing_support::extensionExecutable().string() + "' preview '" + note.string() +
                              "' --output '" + output.string() + "'";
  // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
  // void. A failed run is therefore recorded and the reading below still goes ahead.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return partsOf(testing_support::readFile(output));
}

struct Attachment {
  std::string id;
  std::string contentType;
  std::string body;
};

std::vector<Attachment> imagesOf(const std::vector<Part>& parts) {
  std::vector<Attachment> images;
  for (const Part& part : parts) {
    // Selected by Content-ID and kept in reply order, so index 0 is the first image attached. The
    // numbers are not checked here; the tests compare each id with its position.
    if (part.contentId.starts_with("image-")) images.push_back({part.contentId, part.contentType, part.body});
  }
  return images;
}

}  // namespace

TEST(ImagesEndToEnd, ImagesBesideTheNoteAndInASubfolderBecomeNumberedAttachments) {
  TemporaryDirectory notes;
  const std::string png = testing_support::pngImage(4, 3);
  const std::string gif = testing_support::gifImage(5, 2);
  writeFile(notes / "a.png", png);
  // A different format and size from a.png, so that two swapped attachments would fail both the
  // type and the body checks.
  writeFile(notes / "pictures/b.gif", gif);
  writeFile(notes / "outside.png", png);
  writeFile(notes / "note/Note.md",
            "# Pictures\n\n![first](../a.png)\n\nNothing here.\n");  // refused: above the note
  // Neither note refers to outside.png and missing.png does not exist, so exactly two attachments
  // are expected: a.png as image-1 and b.gif as image-2.
  writeFile(notes / "Note.md", "# Pictures\n\n![first](a.png)\n\n![second](pictures/b.gif)\n\n![gone](missing.png)\n");

  const auto parts = preview(notes / "Note.md");
  // Fatal, because parts[0] is read next and an unreadable reply gives an empty list.
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts[0].contentType, "text/html; charset=utf-8");
  const std::string& page = parts[0].body;
  const auto images = imagesOf(parts);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].id, "image-1");
  EXPECT_EQ(images[0].contentType, "image/png");
  EXPECT_EQ(images[0].body, png);
  EXPECT_EQ(images[1].id, "image-2");
  EXPECT_EQ(images[1].contentType, "image/gif");
  EXPECT_EQ(images[1].body, gif);
  // A cid: address names a part by its Content-ID; without it in the page the attachment would
  // travel along but never be displayed.
  EXPECT_NE(page.find("cid:image-1"), std::string::npos);
  EXPECT_NE(page.find("cid:image-2"), std::string::npos);

  // The picture exists one folder up, so an empty result here comes from where it lies and not
  // from a missing file.
  EXPECT_TRUE(imagesOf(preview(notes / "note/Note.md")).empty()) << "an image above the note's folder";
}

TEST(ImagesEndToEnd, AnImageReferencedTwiceIsAttachedTwice) {
  TemporaryDirectory notes;
  const std::string jpeg = testing_support::jpegImage(6, 6);
  writeFile(notes / "photo.jpeg", jpeg);
  // Both references name the same file and still get a number and a full copy each: image-1 and
  // image-2 with equal bodies.
  writeFile(notes / "Note.md", "![one](photo.jpeg) and again ![two](photo.jpeg)\n");

  const auto images = imagesOf(preview(notes / "Note.md"));
  ASSERT_EQ(images.size(), 2u);
  for (const auto& image : images) {
    EXPECT_EQ(image.contentType, "image/jpeg");
    EXPECT_EQ(image.body, jpeg);
  }
  EXPECT_EQ(images[0].id, "image-1");
  EXPECT_EQ(images[1].id, "image-2");
}

TEST(ImagesEndToEnd, ImagesBeyondThePageBudgetAreLeftOutAndLaterOnesThatFitKept) {
  // Five images of 7 MiB: four fit into 32 MiB, the fifth does not; a small one
  // after it still fits.
  TemporaryDirectory notes;
  constexpr std::size_t large = 7 * 1024 * 1024;
  std::string note = "# Album\n\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    // The width changes with i, from 3 to 7, so the padded files differ in content and a mix-up
    // between them would be noticed.
    std::string bytes = testing_support::pngImage(3 + i, 2);
    bytes.resize(large, '\0');  // trailing bytes after the image
    writeFile(notes / ("large-" + std::to_string(i) + ".png"), bytes);
    note += "![large](large-" + std::to_string(i) + ".png)\n\n";
    // Files 0 to 3 take 28 MiB; file 4 would bring the sum to 35 MiB and is left out. The small
    // image follows in the expected list, so it must become image-5: a refused image uses up no
    // number.
    if (i < 4) expected.push_back(bytes);
  }
  const std::string small = testing_support::gifImage(2, 2);
  writeFile(notes / "small.gif", small);
  note += "![small](small.gif)\n";
  expected.push_back(small);
  writeFile(notes / "Album.md", note);
  // Stops the build if the limit changes so that four images no longer fit or five do, as the
  // expectations below would then be wrong.
  static_assert(4 * large <= PreviewFiles::imageTotalLimit && 5 * large > PreviewFiles::imageTotalLimit);

  const auto parts = preview(notes / "Album.md");
  const auto images = imagesOf(parts);
  ASSERT_EQ(images.size(), expected.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].id, "image-" + std::to_string(i + 1));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 7 MiB strings on a mismatch.
    EXPECT_TRUE(images[i].body == expected[i]) << "attachment " << i + 1 << " holds the wrong image";
  }
  ASSERT_FALSE(parts.empty());
  EXPECT_NE(parts[0].body.find("Some images could not be shown."), std::string::npos);
}
