#include "host/reading_place.h"

#include <algorithm>

namespace {

// The blocks a reader's place is told by: those whose text runs in lines, and
// the pictures and rules between them. Tables count by rows, lists by items.
constexpr const char* blockSelector =
    "'h1,h2,h3,h4,h5,h6,p,li,pre,tr,figure,hr,dt,dd,summary,.katex-display,img'";

// Enough of a block's text to tell it from its neighbours.
constexpr const char* textLength = "200";

}  // namespace

std::string ReadingPlace::readScript() {
  return std::string(
             "(() => {"
             "  const blocks = [...document.querySelectorAll(") +
         blockSelector +
         ")];"
         "  const open = [...document.querySelectorAll('details')].map(d => d.open);"
         "  const place = { x: scrollX, y: scrollY, open };"
         // The first block still (partly) in view, in document order.
         "  for (let i = 0; i < blocks.length; i++) {"
         "    const box = blocks[i].getBoundingClientRect();"
         "    if (box.height <= 0 || box.bottom <= 0) continue;"
         "    place.fromEnd = blocks.length - i;"
         "    place.tag = blocks[i].tagName;"
         "    place.text = blocks[i].textContent.slice(0, " +
         textLength +
         ");"
         "    place.offset = -box.top;"
         "    break;"
         "  }"
         "  return place;"
         "})()";
}

std::string ReadingPlace::returnScript(const std::string& place) {
  return std::string(
             "(place => {"
             "  const all = document.querySelectorAll('details');"
             "  if (Array.isArray(place.open) && all.length === place.open.length)"
             "    all.forEach((d, i) => { d.open = place.open[i]; });"
             "  let target = null;"
             // A reader at the very top stays there, and sees what was added.
             "  if (typeof place.tag === 'string' && place.y > 0) {"
             "    const blocks = [...document.querySelectorAll(") +
         blockSelector +
         ")];"
         "    const same = b => b.tagName === place.tag && b.textContent.slice(0, " +
         textLength +
         ") === place.text;"
         "    const guess = blocks.length - place.fromEnd;"
         "    if (guess >= 0 && guess < blocks.length && same(blocks[guess])) {"
         "      target = blocks[guess];"
         "    } else {"
         "      let best = -1;"
         "      blocks.forEach((b, i) => {"
         "        if (same(b) && (best < 0 || Math.abs(i - guess) < Math.abs(best - guess))) best = i;"
         "      });"
         "      if (best >= 0) target = blocks[best];"
         "    }"
         "  }"
         "  if (target && target.getBoundingClientRect().height > 0)"
         "    window.scrollTo(place.x, target.getBoundingClientRect().top + scrollY + place.offset);"
         "  else"
         "    window.scrollTo(place.x, place.y);"
         "  return true;"
         "})(" +
         place + ")";
}

void ReadingPlaces::remember(const std::filesystem::path& note, std::string place) {
  if (places_.contains(note)) order_.erase(std::find(order_.begin(), order_.end(), note));
  places_[note] = std::move(place);
  order_.push_back(note);
  if (order_.size() > limit) {
    places_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<std::string> ReadingPlaces::of(const std::filesystem::path& note) const {
  const auto found = places_.find(note);
  if (found == places_.end()) return std::nullopt;
  return found->second;
}
