#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

// Copies what `select` selects (a script for the host's world) with Ctrl+C and
// returns what the clipboard then holds, once it holds other text than
// `before`.
std::string copied(Previewer& previewer, const std::string& select, const std::string& before) {
  EXPECT_EQ(previewer.eval(select + "; 0"), 0);
  EXPECT_TRUE(previewer.key("<Control>c"));
  // The copy travels through the web process; read until it has arrived.
  std::string text;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    previewer.send({{"do", "clipboard"}});
    text = previewer.waitForEvent("clipboard").value("text", "");
    if (text != before) break;
  }
  return text;
}

}  // namespace

// Formulas come back as the TeX they were written in, once each; a diagram as
// its source; the rest as the text the page shows, without zero-width spaces.
TEST(PageCopyWindow, CopyGivesFormulasAndDiagramsAsTheirSource) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "maths.md",
                             "# Maths\n\nEnergy $E = mc^2$ and more.\n\n$$\\int_0^1 x\\,dx$$\n\n"
                             "```mermaid\ngraph TD\n  A-->B\n```\n\nThe end.\n");
  Previewer previewer(desktop, {notes / "maths.md"});
  previewer.waitShown(notes / "maths.md");

  struct Case {
    const char* select;    // a script for the host's world
    const char* expected;  // the clipboard's text
  };
  const Case cases[] = {
      {"getSelection().selectAllChildren(document.body)",
       "Maths\n\nEnergy $E = mc^2$ and more.\n\n$$\\int_0^1 x\\,dx$$\n\ngraph TD\n  A-->B\n\nThe end."},
      // A selection that ends inside a formula takes all of it.
      {"{ const p = [...document.querySelectorAll('p')].find(p => p.textContent.startsWith('Energy'));"
       " const r = document.createRange(); r.setStart(p.firstChild, 0);"
       " r.setEnd(p.querySelector('.katex-html').firstChild, 0);"
       " getSelection().removeAllRanges(); getSelection().addRange(r); }",
       "Energy $E = mc^2$"},
      {"getSelection().selectAllChildren(document.querySelector('h1'))", "Maths"},
  };
  std::string before;
  for (const auto& c : cases) {
    std::string text = copied(previewer, c.select, before);
    before = text;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    EXPECT_EQ(text, c.expected) << c.select;
    EXPECT_EQ(text.find("\u200b"), std::string::npos) << c.select;
  }
}
