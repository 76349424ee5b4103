#pragma once

#include <optional>
#include <string>
#include <string_view>

// The location of a file to preview, as the previewer hands it over: either a URL
// of the local file system (with its decoded path) or some other URL, which the
// file operations refuse. Immutable value.
class PreviewUrl {
 public:
  // A local file; a relative path is joined to the current directory. "." and
  // ".." are left for the kernel to resolve, after any symbolic link before them.
  static PreviewUrl fromPath(std::string_view path);
  // A command-line argument: a "file:" URI (scheme and host in any letter case)
  // when it starts with "file:", a path (as fromPath) otherwise, whatever colons
  // it holds. A "file:" URI gives a file URL when its authority is empty or
  // "localhost" and its path decodes (escapes to bytes, in any
  // encoding) to an absolute path without U+0000; any
  // other "file:" URI gives a URL that is not a file URL.
  static PreviewUrl parse(std::string_view text);

  bool isFileUrl() const noexcept { return path_.has_value(); }
  // The file-system path; empty for a URL that is not a file URL.
  const std::string& path() const noexcept;
  const std::string& text() const noexcept { return text_; }
  // The text after the final "." of the last path component, or "" if none.
  std::string pathExtension() const;

 private:
  PreviewUrl(std::string text, std::optional<std::string> path)
      : text_(std::move(text)), path_(std::move(path)) {}

  std::string text_;
  std::optional<std::string> path_;
};
