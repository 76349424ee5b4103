/*
 * Rebuilds the selection in a temporary element, swaps rendered diagrams and formulas for their
 * sources there, and fills the clipboard's plain text and HTML from that one element, leaving the
 * page's own nodes as they were.
 */
#include "host/page_copy.h"

std::string PageCopy::script() {
  return R"JS(
document.addEventListener('copy', event => {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  const whole = '.katex-display, .katex, figure.diagram, figure.diagram-source';
  const outermost = node => {
    let found = null;
    for (let at = node; at; at = at.parentNode) {
      if (at.nodeType === Node.ELEMENT_NODE && at.matches(whole)) found = at;
    }
    return found;
  };
  const holder = document.createElement('div');
  for (let i = 0; i < selection.rangeCount; i++) {
    const range = selection.getRangeAt(i).cloneRange();
    const start = outermost(range.startContainer);
    if (start) range.setStartBefore(start);
    const end = outermost(range.endContainer);
    if (end) range.setEndAfter(end);
    holder.appendChild(range.cloneContents());
  }
  for (const figure of holder.querySelectorAll('figure.diagram, figure.diagram-source')) {
    const code = figure.querySelector('pre code');
    const image = figure.querySelector('img');
    // A paragraph that keeps the source's lines, so that it stands apart from
    // its neighbours as the page's paragraphs do.
    const source = document.createElement('p');
    source.style.whiteSpace = 'pre-wrap';
    source.textContent = (code ? code.textContent : image ? image.alt : '').replace(/\n+$/, '');
    figure.replaceWith(source);
  }
  for (const math of holder.querySelectorAll('.katex-display, .katex')) {
    if (!holder.contains(math)) continue;  // inside a display already replaced
    const tex = math.querySelector('annotation[encoding="application/x-tex"]');
    if (!tex) continue;
    const display = math.classList.contains('katex-display');
    const source = display ? document.createElement('p') : document.createElement('span');
    source.textContent = display ? '$$' + tex.textContent + '$$' : '$' + tex.textContent + '$';
    math.replaceWith(source);
  }
  // Laid out out of sight, so that the text is what the page shows: blocks on
  // lines of their own, closed details and hidden parts left out.
  holder.style.cssText = 'position: fixed; left: -100000px; top: 0; width: ' +
    Math.max(document.documentElement.clientWidth, 300) + 'px';
  document.body.appendChild(holder);
  const text = holder.innerText.replace(/\u200b/g, '');
  holder.remove();
  holder.removeAttribute('style');
  event.clipboardData.setData('text/plain', text);
  event.clipboardData.setData('text/html', holder.innerHTML.replace(/\u200b/g, ''));
  event.preventDefault();
});
)JS";
}
