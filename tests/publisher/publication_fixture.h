#pragma once

// Small publication inputs built in the tests, and a look at what a publication
// left on disk.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/base64.h"
#include "platform/sha256.h"
#include "publisher/font_snapshot_layout.h"

namespace publication_fixture {

// Bytes that pass as a font of the given extension: the sfnt tag, then `size - 4`
// bytes that depend on `seed`.
inline Bytes fontBytes(const std::string& extension, int seed, std::size_t size = 64) {
  Bytes bytes = extension == ".otf" ? Bytes{'O', 'T', 'T', 'O'} : Bytes{0x00, 0x01, 0x00, 0x00};
  std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
  while (bytes.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes.push_back(static_cast<std::uint8_t>(state));
  }
  return bytes;
}

struct Font {
  Bytes bytes;
  std::string extension = ".ttf";
  std::int64_t weight = 400;

  std::string sha256() const { return sha256Hex(bytes); }
  std::string file() const { return sha256() + extension; }
  std::string family() const { return "ZarnokCustomFont-" + sha256(); }
};

inline Font font(int seed, const std::string& extension = ".ttf", std::int64_t weight = 400) {
  return Font{fontBytes(extension, seed), extension, weight};
}

// The manifest that names `fonts` (each referenced from the global group at its
// weight) as a JSON object, without `files`.
inline nlohmann::json manifest(const std::vector<Font>& fonts) {
  nlohmann::json global = nlohmann::json::array({{{"family", "Helvetica"}, {"weight", 400}}});
  nlohmann::json custom = nlohmann::json::array();
  for (const Font& f : fonts) {
    global.push_back({{"family", f.family()}, {"weight", f.weight}});
    custom.push_back({{"family", f.family()},
                      {"weight", f.weight},
                      {"file", f.file()},
                      {"sha256", f.sha256()},
                      {"size", f.bytes.size()}});
  }
  return {{"version", 1},
          {"fonts", {{"global", global}, {"editor", nlohmann::json::array()}, {"code", nlohmann::json::array()}}},
          {"customFonts", custom}};
}

inline nlohmann::json fileEntry(const Font& f) { return {{"file", f.file()}, {"data", Base64::encode(f.bytes)}}; }

// A whole publication input for `fonts`.
inline nlohmann::json input(const std::vector<Font>& fonts) {
  nlohmann::json document = manifest(fonts);
  document["files"] = nlohmann::json::array();
  for (const Font& f : fonts) document["files"].push_back(fileEntry(f));
  return document;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes bytesOf(const nlohmann::json& document) { return bytesOf(document.dump()); }

inline std::filesystem::path snapshotDirectory(const std::filesystem::path& root) {
  return root / FontSnapshotLayout::snapshotDirectory;
}
inline std::filesystem::path fontsDirectory(const std::filesystem::path& root) {
  return snapshotDirectory(root) / FontSnapshotLayout::fontsDirectory;
}
inline std::filesystem::path manifestPath(const std::filesystem::path& root) {
  return snapshotDirectory(root) / FontSnapshotLayout::manifestFile;
}

// The entry names of a directory; empty when it does not exist.
inline std::set<std::string> entries(const std::filesystem::path& directory) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline std::set<std::string> fileNames(const std::vector<Font>& fonts) {
  std::set<std::string> names;
  for (const Font& f : fonts) names.insert(f.file());
  return names;
}

inline std::set<std::string> unite(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace publication_fixture
