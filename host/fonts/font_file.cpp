/*
 * Loads a font file in stages and refuses it at the first one that fails. loadFontFile() has the
 * path checked and opened, tests the extension, reads the bytes under a size limit, compares the
 * first four with the extension, and then has them parsed for families and weight. Refusals go
 * through refuse(), which throws FontChoiceError and does not return, so the code after a test may
 * rely on it having passed.
 */
#include "host/fonts/font_file.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/preview_file_error.h"
#include "core/preview_files.h"
#include "core/preview_fonts.h"
#include "host/fonts/font_choice.h"
#include "host/formatted_text.h"
#include "platform/ascii.h"
#include "platform/sha256.h"
#include "platform/unique_fd.h"

namespace {

constexpr std::array<std::uint8_t, 4> trueTypeVersion{0x00, 0x01, 0x00, 0x00};
constexpr std::string_view appleTrueTypeTag = "true";
constexpr std::string_view openTypeTag = "OTTO";
constexpr std::string_view collectionTag = "ttcf";

enum class Outlines { trueType, openType, collection, unknown };

// Fewer than four bytes leave no signature to compare and give unknown.
Outlines outlinesOf(const Bytes& bytes) {
  if (bytes.size() < 4) return Outlines::unknown;
  const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
  if (std::equal(trueTypeVersion.begin(), trueTypeVersion.end(), bytes.begin()) || tag == appleTrueTypeTag) {
    return Outlines::trueType;
  }
  if (tag == openTypeTag) return Outlines::openType;
  return tag == collectionTag ? Outlines::collection : Outlines::unknown;
}

// `sentence` names the file with its first %s and, when it has one, gives
// `reason` (the system's word for an error) in its second.
[[noreturn]] void refuse(const std::filesystem::path& path, const char* sentence, const char* reason = "") {
  throw FontChoiceError(formattedText(sentence, quotedForMessage(path.string()).c_str(), reason));
}

[[noreturn]] void refuseTooLarge(const std::filesystem::path& path) {
  refuse(path, _("The font file %s is larger than 64 MiB, the most one font file may have."));
}

// The file opened for reading after stat() has shown it to be a regular file
// of a size the publisher takes. stat() first, so that a device or a FIFO is
// refused without being opened.
UniqueFd openRegularFile(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // ENOTDIR means that a step of the path is not a folder, so nothing can exist below it either.
    if (errno == ENOENT || errno == ENOTDIR) refuse(path, _("The font file %s does not exist."));
    refuse(path, _("The font file %s cannot be opened (%s)."), std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) refuse(path, _("The font file %s is a folder, not a font file."));
  if (!S_ISREG(status.st_mode)) refuse(path, _("The font file %s is not a regular file."));
  // Saves reading a file already known to be too large; readWhole() applies the limit again, since
  // the file may grow after stat().
  if (status.st_size > PreviewFonts::fileLimit) refuseTooLarge(path);

  // Non-blocking in case a FIFO took the file's place since; the bounded read
  // then refuses it as not a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) refuse(path, _("The font file %s cannot be opened (%s)."), std::strerror(errno));
  return fd;
}

Bytes readWhole(const std::filesystem::path& path, int fd) {
  try {
    return PreviewFiles::read(fd, PreviewFonts::fileLimit, PreviewCancellation());
  } catch (const PreviewFileError& error) {
    // Passing the limit is told with the same sentence as in openRegularFile(); other read
    // failures share a general one.
    if (error.kind() == PreviewFileError::limit) refuseTooLarge(path);
    refuse(path, _("The font file %s cannot be read."));
  }
}

void checkSignature(const std::filesystem::path& path, const std::string& extension, const Bytes& bytes) {
  const Outlines outlines = outlinesOf(bytes);
  // Tested before the extension, so a collection is named as such whether it ends in .ttf or .otf.
  if (outlines == Outlines::collection) {
    refuse(path, _("The font file %s is a font collection: previews take one font a file."));
  }
  if (extension == ".ttf") {
    if (outlines == Outlines::trueType) return;
    if (outlines == Outlines::openType) refuse(path, _("The font file %s holds an OpenType font: name it .otf to use it."));
    refuse(path, _("The font file %s is not a font: a .ttf file begins with 00 01 00 00 or \"true\"."));
  }
  if (outlines == Outlines::openType) return;
  if (outlines == Outlines::trueType) refuse(path, _("The font file %s holds a TrueType font: name it .ttf to use it."));
  refuse(path, _("The font file %s is not a font: an .otf file begins with \"OTTO\"."));
}

}  // namespace

FontFile loadFontFile(const std::filesystem::path& path) {
  UniqueFd fd = openRegularFile(path);
  // Lowered once here: FONT.TTF gives ".ttf", the form checkSignature() compares and FontFile
  // keeps.
  std::string extension = Ascii::lowered(path.extension().string());
  // Comes after opening, so a missing file with another extension is reported as missing, and
  // before reading, so no bytes are loaded for a name that is refused anyway.
  if (extension != ".ttf" && extension != ".otf") refuse(path, _("The font file %s is not named .ttf or .otf."));

  auto bytes = std::make_shared<const Bytes>(readWhole(path, fd.get()));
  fd.reset();
  // Comes before parsing, so that a wrong signature gets its own message and does not reach
  // FreeType.
  checkSignature(path, extension, *bytes);

  auto info = readFontFileInfo(*bytes);
  if (!info) refuse(path, _("The font file %s cannot be read as a font."));
  if (info->families.empty()) refuse(path, _("The font file %s names no font family."));
  // Members in braces are evaluated from left to right, so the hash is taken while bytes still
  // points to the data; with the two swapped, it would read through an emptied pointer.
  return FontFile{path, std::move(extension), sha256Hex(*bytes), std::move(bytes), std::move(*info)};
}
