/*
 * Keeps pictures in a list ordered by use, with a map from digest to list position; the two and
 * the byte count must change together.
 */
#include "extension/picture_cache.h"

#include <span>
#include <utility>

#include "platform/sha256.h"

PictureCache::Digest PictureCache::digestOf(std::string_view key) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
}

const std::string* PictureCache::find(std::string_view key) {
  auto found = index_.find(digestOf(key));
  if (found == index_.end()) return nullptr;
  // Splicing moves the node itself, so the iterator stored in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return &found->second->picture;
}

void PictureCache::erase(std::list<Entry>::iterator entry) {
  bytes_ -= entry->picture.size();
  index_.erase(entry->digest);
  // Goes last, since the lines above still read the entry.
  entries_.erase(entry);
}

void PictureCache::keep(std::string_view key, std::string picture) {
  const Digest digest = digestOf(key);
  // Runs before the size check, so a picture too large to keep still removes the old one for its
  // key.
  if (auto kept = index_.find(digest); kept != index_.end()) erase(kept->second);
  if (picture.size() > capacity) return;
  while (!entries_.empty() && bytes_ + picture.size() > capacity) erase(std::prev(entries_.end()));
  bytes_ += picture.size();
  entries_.push_front(Entry{digest, std::move(picture)});
  index_.emplace(digest, entries_.begin());
}
