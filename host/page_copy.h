#pragma once

#include <string>

// What Copy puts on the clipboard from a page: the text it shows, with each
// formula as its TeX source ("$…$" inline, "$$…$$" on a line of its own) and
// each diagram as its source, never a formula twice (KaTeX's MathML beside its
// HTML) and no zero-width spaces. A selection that starts or ends inside a
// formula or a diagram takes all of it. The page runs no script of its own: this
// is a user script of the host's isolated world, which handles the page's copy
// event.
namespace PageCopy {

std::string script();

}  // namespace PageCopy
