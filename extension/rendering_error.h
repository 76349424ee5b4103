#pragma once

#include <exception>

// The renderer's own error kind: the script engine cannot be created, a script
// raised an exception, or the render function's result is unusable. Carries no
// text: the script's message and location are dropped. Any two are equal.
class RenderingError : public std::exception {
 public:
  enum Case : int { unavailable = 0 };

  explicit RenderingError(Case c = unavailable) noexcept : case_(c) {}

  Case kind() const noexcept { return case_; }
  const char* what() const noexcept override { return "ZarnokQuickLook.RenderingError"; }

  friend bool operator==(const RenderingError&, const RenderingError&) noexcept { return true; }

 private:
  Case case_;
};
