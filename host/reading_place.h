#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Where the reader is in a page, kept as the block at the top of the view and
// how far into it the view starts, not as a pixel offset: text added or removed
// above leaves the reader on the same words. The place is read and restored by
// scripts run in the host's isolated world of the page; between the two it is
// JSON text that the host only carries.
namespace ReadingPlace {

// A script whose value is the place in the page shown now (a JSON object).
std::string readScript();

// A script that opens and closes the page's details as `place` had them (while
// the page has as many) and scrolls to `place`, the value of readScript() on
// this page or an earlier version of it. The block is found again by its text,
// first at the same position counted from the end of the page (an edit above
// moves it down, not away from the end); when no block has that text, or the
// view was at the top of the page, the pixel offset is kept.
std::string returnScript(const std::string& place);

}  // namespace ReadingPlace

// The places of the notes a window has left, so that going back to one (Left,
// then Right) returns the reader where they were. Kept while the application
// runs, for the `limit` notes left last. Main thread only.
class ReadingPlaces {
 public:
  static constexpr std::size_t limit = 1000;  // notes

  void remember(const std::filesystem::path& note, std::string place);
  // The place of `note`, if one was remembered.
  std::optional<std::string> of(const std::filesystem::path& note) const;

 private:
  std::map<std::filesystem::path, std::string> places_;
  std::deque<std::filesystem::path> order_;  // oldest first, each note once
};
