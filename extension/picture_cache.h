#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>

// Pictures the render scripts drew (diagrams as SVG text), kept between the
// renders of one process so that a note rendered again with the same diagrams
// draws nothing. Keyed by the SHA-256 of the text the scripts name a picture by
// (its source and drawing options), bounded by the bytes it keeps: the least
// recently used pictures go first. Not thread-safe: one owner, on one thread at a
// time (the renderer queue).
class PictureCache {
 public:
  // What the cache keeps at most, in bytes of picture text.
  static constexpr std::size_t capacity = 4 * 1024 * 1024;

  // The picture kept for `key`, now the most recently used; nullptr when none is.
  // The pointer is valid until the next keep().
  const std::string* find(std::string_view key);

  // Keeps `picture` for `key` (replacing one kept for it), dropping the least
  // recently used pictures past the capacity. A picture larger than the capacity
  // is not kept.
  void keep(std::string_view key, std::string picture);

  std::size_t size() const noexcept { return entries_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  using Digest = std::array<std::uint8_t, 32>;
  struct Entry {
    Digest digest;
    std::string picture;
  };
  static Digest digestOf(std::string_view key);
  void erase(std::list<Entry>::iterator entry);

  std::list<Entry> entries_;  // most recently used first
  std::map<Digest, std::list<Entry>::iterator> index_;
  std::size_t bytes_ = 0;
};
