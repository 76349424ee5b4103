#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// A bundle: a directory holding Contents/Info.plist that parses as a property-list
// dictionary. Immutable value; only the top-level string values of the Info
// dictionary are kept, which is all its callers ask for.
class Bundle {
 public:
  // Nothing when `directory` holds no Info.plist or it is not a dictionary.
  static std::optional<Bundle> open(const std::filesystem::path& directory);

  // The bundle three levels above the running executable's resolved path
  // (<bundle>/Contents/MacOS/<executable>).
  static std::optional<Bundle> containingExecutable();

  const std::filesystem::path& path() const noexcept { return path_; }

  // Contents/Resources, when that is a directory.
  std::optional<std::filesystem::path> resourceDirectory() const;

  // The Info dictionary's value for `key`, when present and a string.
  std::optional<std::string> stringValue(const std::string& key) const;

 private:
  Bundle(std::filesystem::path path, std::map<std::string, std::string> strings)
      : path_(std::move(path)), strings_(std::move(strings)) {}

  std::filesystem::path path_;
  std::map<std::string, std::string> strings_;
};

// The running executable's resolved path (/proc/self/exe).
std::optional<std::filesystem::path> executablePath();
