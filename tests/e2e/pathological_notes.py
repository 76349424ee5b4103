#!/usr/bin/env python3
"""Writes pathological Markdown notes, one per generator, each exactly SIZE bytes
(or as close below it as the generator's unit allows), into DIRECTORY as
NAME.md, and prints the names, one a line.

Usage: pathological_notes.py SIZE DIRECTORY [NAME...]

With names, only those generators run.

The generators are the shapes that make Markdown parsers quadratic or worse
(the ones CommonMark parsers keep in their pathological suites: deep nesting,
bracket and emphasis runs, backtick runs, unclosed constructs, reference
definitions, wide and long tables, footnote chains) and the TeX shapes that
make a math typesetter expand, recurse or allocate without end. Both the
end-to-end test and bench/pathological_bench.sh use this one list.
"""
import os
import sys


def repeat(unit, size, head="", tail=""):
    body = unit * max(0, (size - len(head) - len(tail)) // len(unit))
    return head + body + tail


def nested(opening, middle, closing, size):
    count = max(1, (size - len(middle)) // (len(opening) + len(closing)))
    return opening * count + middle + closing * count


def growing(make, size, first=1):
    """Units made from their index, joined while they fit."""
    out, total, i = [], 0, first
    while True:
        unit = make(i)
        if total + len(unit) > size:
            return "".join(out)
        out.append(unit)
        total += len(unit)
        i += 1


def lines(make, size):
    return growing(lambda i: make(i) + "\n", size, first=0)


def padded(head, pad, tail, size):
    """head, then pad repeated, then tail, in at most size UTF-8 bytes."""
    room = size - len(head.encode("utf-8")) - len(tail.encode("utf-8"))
    return head + pad * max(0, room // len(pad.encode("utf-8"))) + tail


def table(columns, size):
    header = "|" + "|".join("h%d" % c for c in range(columns)) + "|\n"
    rule = "|" + "|".join("-" for _ in range(columns)) + "|\n"
    row = "|" + "|".join("x" for _ in range(columns)) + "|\n"
    return repeat(row, size, head=header + rule)


def diagram(source):
    return "```mermaid\n" + source + "```\n\n"


def formulas(tex, size, count=2000):
    """At most `count` formulas (the most a note may hold) sharing `size` bytes,
    each the TeX shape padded with spaces and an empty group (a "$" after a
    space would not close the formula)."""
    width = size // count - 3
    padding = " " * max(0, width - len(tex) - 2) + "{}" if width > len(tex) + 2 else ""
    unit = "$" + tex + padding + "$ "
    return unit * min(count, size // len(unit))


def mathchoice(depth):
    if depth == 0:
        return "x"
    inner = mathchoice(depth - 1)
    return "\\mathchoice{%s}{%s}{%s}{%s}" % (inner, inner, inner, inner)


GENERATORS = {
    # Block structure.
    "block-quotes-nested": lambda n: nested("> ", "a", "", n),
    "block-quotes-nested-lines": lambda n: lines(lambda i: ">" * min(i + 1, 5000) + " a", n),
    "lists-nested-by-indent": lambda n: lines(lambda i: "  " * i + "* a", n),
    "lists-nested-on-one-line": lambda n: nested("- ", "a", "", n),
    "ordered-lists-nested": lambda n: lines(lambda i: "   " * i + "1. a", n),
    "quotes-and-lists-mixed": lambda n: nested("> - ", "a", "", n),
    # Brackets, links and images.
    "link-openers": lambda n: repeat("[a", n),
    "link-closers": lambda n: repeat("a]", n),
    "brackets-nested": lambda n: nested("[", "a", "]", n),
    "brackets-nested-as-link": lambda n: nested("[", "a", "]", n - 3) + "(b)",
    "brackets-open-paren": lambda n: repeat("[ (](", n),
    "images-nested-brackets": lambda n: repeat("![[]()", n),
    "links-nested-inline": lambda n: nested("[", "a", "](b)", n),
    "images-nested-inline": lambda n: nested("![", "a", "](b.png)", n),
    "links-unclosed-angle": lambda n: repeat("[a](<b", n),
    "links-unclosed": lambda n: repeat("[a](b", n),
    "link-openers-emphasis-closers": lambda n: repeat("[ a_", n),
    "wiki-links-unclosed": lambda n: repeat("[[a", n),
    "autolinks-unclosed": lambda n: repeat("<a", n),
    "html-comments-unclosed": lambda n: repeat("<!--", n, head="</"),
    "reference-definitions": lambda n: lines(lambda i: "[r%d]: /u%d 't'" % (i, i), n // 2) + repeat("[r1] ", n - n // 2 - 1),
    "reference-definitions-same-label": lambda n: lines(lambda i: "[a]: /u%d" % i, n // 2) + repeat("[a][] ", n - n // 2 - 1),
    "reference-uses-undefined": lambda n: repeat("[x][y] ", n),
    # One long reference that every link or image repeats: a page thousands
    # of times the note's size.
    "links-sharing-a-long-reference": lambda n: repeat("[a]", 2 * n // 3) + padded("\n\n[a]: http://e.com/", "x", "", n - 2 * n // 3),
    "images-sharing-a-long-reference": lambda n: repeat("![a][r]", 2 * n // 3) + padded("\n\n[r]: ", "x", ".png", n - 2 * n // 3),
    # Emphasis.
    "emphasis-nested-runs": lambda n: nested("*a **a ", "b", " a** a*", n),
    "emphasis-growing-runs": lambda n: growing(lambda i: "*" * (i % 64 + 1) + "a ", n),
    "emphasis-closers-only": lambda n: repeat("a_ ", n),
    "emphasis-openers-only": lambda n: repeat("_a ", n),
    "emphasis-mismatched": lambda n: repeat("*a_ ", n),
    "emphasis-multiple-of-three": lambda n: repeat("c* ", n, head="a**b"),
    "emphasis-stars": lambda n: repeat("*", n),
    "strikethrough-runs": lambda n: repeat("~~a ~", n),
    # Code.
    "backticks-growing": lambda n: growing(lambda i: "e" + "`" * i, n),
    "backticks-unclosed-runs": lambda n: repeat("`a ``b ```c ", n),
    "fences-unclosed": lambda n: repeat("```\n", n),
    # Tables.
    "table-many-rows": lambda n: table(4, n),
    "table-wide": lambda n: table(max(1, n // 8), n),
    "table-square": lambda n: table(int((n / 2) ** 0.5), n),
    "table-pipes-only": lambda n: repeat("|", n - 6, tail="\n|-|\n"),
    # Footnotes.
    "footnotes-chained": lambda n: lines(lambda i: "[^%d]: see [^%d]\n" % (i, i + 1), n),
    "footnotes-nested-in-definitions": lambda n: "x[^0]\n\n" + nested("[^0]: > ", "a", "", n - 8),
    "footnote-references-undefined": lambda n: repeat("[^a] ", n),
    "footnote-openers": lambda n: repeat("[^", n),
    # Inline HTML and entities.
    "html-open-tags": lambda n: repeat("<div>", n),
    "html-spans-nested": lambda n: repeat("<span>", n),
    "entities": lambda n: repeat("&amp;&#x1F600;&bogus;&#99999999; ", n),
    "nul-characters": lambda n: repeat("abc\0de\0", n),
    # What note-taking applications add: highlights, comments, tags, block ids,
    # foldable callouts, sub- and superscript, definition lists, diagrams.
    "highlight-openers": lambda n: repeat("==a ", n),
    "highlight-closers-run": lambda n: repeat("=", n, head="a"),
    "highlight-markers-mixed": lambda n: repeat("==*a~~ ", n),
    "comments-inline": lambda n: repeat("%%a%% ", n),
    "comments-lines": lambda n: repeat("%%\n", n),
    "comments-in-quotes": lambda n: repeat("> %%a\n", n),
    "comments-in-code-spans": lambda n: repeat("`%%` ", n),
    "comments-unclosed-after-backticks": lambda n: "%%" + growing(lambda i: "`" * i + "a", n - 2),
    "comments-around-fences": lambda n: repeat("```\n%%\n", n),
    "tags": lambda n: repeat("#a ", n),
    "tags-in-emphasis": lambda n: repeat("*#a* ", n),
    "tags-numbers": lambda n: repeat("#1 ", n),
    "tags-hashes": lambda n: repeat("#", n, head="a "),
    "block-ids": lambda n: repeat("text ^block-id\n\n", n),
    "block-ids-on-list-items": lambda n: lines(lambda i: "- a ^b%d" % i, n),
    "block-ids-after-quotes": lambda n: repeat("> quoted text\n\n^block-id\n\n", n),
    "callouts-foldable": lambda n: repeat("> [!note]- t\n> b\n\n", n),
    "callouts-foldable-nested": lambda n: lines(lambda i: ">" * (i % 50 + 1) + " [!tip]+ a", n),
    "subscript-openers": lambda n: repeat("~a ", n),
    "superscript-openers": lambda n: repeat("^a ", n),
    "superscript-link-openers": lambda n: repeat("^[a", n),
    "sub-and-superscripts": lambda n: repeat("H~2~O x^2^ ", n),
    "definition-lists": lambda n: repeat("term\n: the definition of it\n\n", n),
    "definition-markers": lambda n: repeat(": ", n, head="t\n"),
    "definition-lists-nested": lambda n: lines(lambda i: "  " * (i - 1) + ": t" if i else "t", n),
    "diagram-fences": lambda n: repeat("```mermaid\na\n```\n", n),
    # Diagrams that are drawn: thousands of nodes in one, as many different ones
    # as fit at the edge limit, subgraphs nested deep, long labels, graphs made of
    # cycles (every node joined to every other) and long sequences. Each must end
    # with a page or the limit notice.
    "diagram-thousands-of-nodes": lambda n: "```mermaid\ngraph TD\n" + lines(lambda i: "n%d --> n%d" % (i, i + 1), n - 30) + "```\n",
    "diagram-many-at-the-edge-limit": lambda n: growing(lambda i: diagram("graph LR\n" + "".join("n%d --> n%d\n" % (j, j + 1 + i % 3) for j in range(100))), n),
    "diagram-subgraphs-nested": lambda n: repeat(diagram("graph TD\n" + "subgraph s\n" * 140 + "a --> b\n" + "end\n" * 140), n),
    "diagram-long-labels": lambda n: repeat(diagram("graph LR\n" + "".join('n%d["%s"] --> n%d\n' % (i, "w " * 1000, i + 1) for i in range(7))), n),
    "diagram-cycles": lambda n: growing(lambda k: diagram("graph TD\n" + "".join("c%d_%d --> c%d_%d\n" % (k, i, k, j) for i in range(10) for j in range(10) if i != j)), n),
    "diagram-sequence-messages": lambda n: repeat(diagram("sequenceDiagram\n" + "".join("A%d->>B%d: m\n" % (i % 20, i % 17) for i in range(290))), n),
    # Math: dollar soup and formulas at the limits.
    "dollars-unclosed": lambda n: repeat("$a ", n),
    "display-math-unclosed": lambda n: repeat("$$\n\n", n),
    "tex-recursive-macro": lambda n: formulas("\\def\\a{\\a\\a}\\a", n),
    "tex-macro-doubling": lambda n: formulas("\\def\\b#1{#1#1#1#1}\\b{\\b{\\b{\\b{\\b{\\b{\\b{\\b{x}}}}}}}}", n),
    "tex-braces-nested": lambda n: formulas(nested("{", "x", "}", 9998), n, count=max(1, n // 20010)),
    "tex-fractions-nested": lambda n: formulas(nested("\\frac{1}{", "x", "}", 19000), n, count=max(1, n // 19010)),
    "tex-huge-rules": lambda n: formulas("\\rule{100000em}{100000em}\\kern100000em\\hspace{99999em}", n),
    "tex-huge-sizes": lambda n: formulas("\\Huge\\sqrt[\\Huge 99999]{\\Huge\\left(\\rule{1em}{99999em}\\right)}", n),
    "tex-mathchoice-tree": lambda n: formulas(mathchoice(6), n, count=max(1, n // (len(mathchoice(6)) + 4))),
    "tex-mathchoice-macro": lambda n: formulas("\\def\\m#1{\\mathchoice{#1#1}{#1#1}{#1#1}{#1#1}}\\m{\\m{\\m{\\m{\\m{\\m{\\m{\\m{\\m{\\m{x}}}}}}}}}}", n),
    "tex-left-right-runs": lambda n: formulas(nested("\\left(", "x", "\\right)", 19000), n, count=max(1, n // 19010)),
    # Runs of blanks that a regular expression of the render scripts once
    # tried to split every way (a match is the one place where the engine
    # cannot stop a render): list markers at the nesting limit, a callout
    # title, a table cell's style and a front matter line, each ending in
    # something the pattern does not accept.
    "regex-nesting-markers-then-blanks": lambda n: padded("- " * 100, " ", "", n),
    "regex-callout-title-blanks": lambda n: padded("> [!note] ", " ", "\u2028x", n),
    "regex-cell-style-blanks": lambda n: padded('<td style="text-align:left', " ", 'x">', n),
    "regex-front-matter-blank-line": lambda n: padded("---\na: b\n", " ", ":\u2028x\n---\n", n),
    "tex-array-cells": lambda n: formulas("\\begin{array}{c}" + "a&" * 9000 + "\\end{array}", n, count=max(1, n // 18050)),
}


# Shapes that once cost the square of their length: an address scanned again
# from every "www." of a run, a comment beside table cells and headings
# holding "<" (a second reading of the note for comments rebuilt its regions
# per cell and per heading), and raw tags opened and never closed, whose
# closing tags the sanitizer's parser looks for among every open element.
QUADRATIC_SHAPES = {
    "autolinks-www-underscores": lambda n: repeat("_www.", n),
    "comments-beside-table-cells-with-less-than": lambda n: repeat("| a < b | c < d |\n", n, head="%%a%%\n\n| h | i |\n|---|---|\n"),
    "comments-beside-headings-with-less-than": lambda n: repeat("# <\n", n, head="%%a%%\n"),
    "html-raw-tags-unbalanced": lambda n: "<i>" * (n // 7) + "</b>" * (n // 7),
}
GENERATORS.update(QUADRATIC_SHAPES)

def main():
    size = int(sys.argv[1])
    directory = sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    chosen = sys.argv[3:] or list(GENERATORS)
    for name in chosen:
        make = GENERATORS[name]
        text = make(size).encode("utf-8")[:size]
        with open(os.path.join(directory, name + ".md"), "wb") as note:
            note.write(text)
        print(name)


if __name__ == "__main__":
    main()
