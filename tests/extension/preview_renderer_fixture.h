#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// A render resource directory built in the test: resources.json listing the given
// scripts (written under their names) and fonts, a preview.css, and a Markdown
// document "note.md" beside it.
class RenderFixture {
 public:
  struct Script {
    std::string name;
    std::string source;
  };

  explicit RenderFixture(std::vector<Script> scripts, std::string fontsJson = "{}",
                         std::string styleSheet = "/* preview */") {
    std::string list;
    for (const Script& script : scripts) {
      list += (list.empty() ? "\"" : ", \"") + script.name + "\"";
      testing_support::writeFile(root() / script.name, script.source);
    }
    testing_support::writeFile(root() / "resources.json",
                               "{\"scripts\": [" + list + "], \"fonts\": " + fontsJson + "}");
    testing_support::writeFile(root() / "preview.css", styleSheet);
    testing_support::writeFile(document(), "# Note\n");
  }

  // A fixture with the single script `source`.
  static RenderFixture withScript(const std::string& source) { return RenderFixture({{"render.js", source}}); }

  // A fixture with one script whose render function returns `resultExpression`.
  static RenderFixture returning(const std::string& resultExpression) {
    return withScript("function quickLookRender(text, messages, image, proceed) { return " + resultExpression + "; }");
  }

  std::filesystem::path root() const { return directory_ / "Preview"; }
  std::filesystem::path document() const { return directory_ / "notes" / "note.md"; }

 private:
  testing_support::TemporaryDirectory directory_;
};
