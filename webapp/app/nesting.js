// How deeply markup nests, found in one pass over its text before the browser parses it: the
// parser spends time on every element in proportion to how many are open around it, so markup
// nested thousands deep keeps the page from answering for minutes. The figure is an upper bound
// of the parser's own depth, up to a small factor (the parser adds at most two table elements of
// its own per tag): every start tag opens an element unless it is one that stays empty wherever
// it stands, and an element closes only when its end tag meets it as the innermost open one, or
// when the next tag surely closes it (a paragraph or a list item followed by another). Inside SVG
// and MathML a tag that closes itself ("<path/>") opens nothing, but only while the scan is sure
// that the parser is still inside: a tag that leaves it, an end tag that does not close the
// innermost element, or a tag whose end it cannot see for certain ends that trust. Every tag,
// comment and declaration ends at the first ">" after it: the text inside one that really runs on
// is scanned as markup, which only raises the figure.

// Empty wherever they stand: they also take the parser out of SVG and MathML.
const alwaysEmpty = new Set(['br', 'embed', 'hr', 'img', 'meta']);
// Empty in HTML; inside SVG or MathML they are ordinary elements.
const emptyInHtml = new Set([
  'area', 'base', 'basefont', 'bgsound', 'col', 'frame', 'image', 'input', 'keygen', 'link', 'param', 'source',
  'track', 'wbr',
]);
// Tags that take the parser out of SVG and MathML, and those whose content it reads as HTML.
const leavesForeign = new Set([
  'b', 'big', 'blockquote', 'body', 'br', 'center', 'code', 'dd', 'div', 'dl', 'dt', 'em', 'embed', 'font', 'h1', 'h2',
  'h3', 'h4', 'h5', 'h6', 'head', 'hr', 'i', 'img', 'li', 'listing', 'menu', 'meta', 'nobr', 'ol', 'p', 'pre', 'ruby',
  's', 'small', 'span', 'strong', 'strike', 'sub', 'sup', 'table', 'tt', 'u', 'ul', 'var',
  'foreignobject', 'desc', 'title', 'mi', 'mo', 'mn', 'ms', 'mtext', 'annotation-xml',
]);
// Start tags that close an open paragraph.
const closesParagraph = new Set([
  'address', 'article', 'aside', 'blockquote', 'center', 'details', 'dialog', 'dir', 'div', 'dl', 'fieldset',
  'figcaption', 'figure', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'listing',
  'main', 'menu', 'nav', 'ol', 'p', 'pre', 'search', 'section', 'summary', 'ul', 'xmp', 'dd', 'dt',
]);
// A start tag of the first name closes an innermost element of the second's.
const closesSibling = {
  li: ['li'], dt: ['dt', 'dd'], dd: ['dt', 'dd'], td: ['td', 'th'], th: ['td', 'th'], tr: ['td', 'th', 'tr'],
  option: ['option'],
};

const isSpace = c => c === ' ' || c === '\t' || c === '\n' || c === '\f' || c === '\r';
const isLetter = c => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');

// Whether the tag whose attributes start at from closes itself ("/>") as the parser reads it, when
// its end is the ">" at end: 'yes', 'no', or 'unsure' when a quoted value runs past that ">".
function closesItself(html, from, end) {
  let k = from;
  for (;;) {
    while (k < end && isSpace(html[k])) k += 1;
    if (k === end) return 'no';
    if (html[k] === '/') {
      if (k + 1 === end) return 'yes';
      k += 1;
      continue;
    }
    k += 1; // the name's first character, which may be "="
    while (k < end && !isSpace(html[k]) && html[k] !== '/' && html[k] !== '=') k += 1;
    while (k < end && isSpace(html[k])) k += 1;
    if (html[k] !== '=') continue;
    k += 1;
    while (k < end && isSpace(html[k])) k += 1;
    const quote = html[k];
    if (quote === '"' || quote === "'") {
      k += 1;
      while (k < end && html[k] !== quote) k += 1;
      if (k === end) return 'unsure';
      k += 1;
    } else {
      while (k < end && !isSpace(html[k])) k += 1;
    }
  }
}

// The nesting depth of the markup as described above; once it passes limit, limit + 1.
export function markupDepth(html, limit) {
  const open = []; // names, innermost last
  const foreign = []; // whether each open element is SVG or MathML
  let foreignOpen = 0;
  let trusted = false;
  let end = -1;
  let depth = 0;
  let at = html.indexOf('<');
  while (at >= 0 && at + 1 < html.length) {
    if (end < at) end = html.indexOf('>', at);
    if (end < 0) break; // a tag that never ends hides the rest
    const next = html[at + 1];
    const closing = next === '/' && isLetter(html[at + 2] ?? '');
    if (!isLetter(next) && !closing) {
      at = next === '!' || next === '?' || next === '/' ? html.indexOf('<', end + 1) : html.indexOf('<', at + 1);
      continue;
    }
    let k = at + (closing ? 2 : 1);
    while (k < end && !isSpace(html[k]) && html[k] !== '/') k += 1;
    const name = html.slice(at + (closing ? 2 : 1), k).toLowerCase();
    at = html.indexOf('<', end + 1);
    if (closing) {
      if (open[open.length - 1] === name) {
        open.pop();
        if (foreign.pop()) foreignOpen -= 1;
      } else if (foreignOpen > 0) {
        trusted = false;
      }
      continue;
    }
    if (foreignOpen > 0 && leavesForeign.has(name)) trusted = false;
    // The parser adds nothing for these inside a fragment.
    if (name === 'head' || name === 'body' || (foreignOpen === 0 && (name === 'html' || name === 'frameset'))) continue;
    let selfClosing = 'no';
    if (foreignOpen > 0) {
      if (trusted) {
        selfClosing = closesItself(html, k, end);
        if (selfClosing === 'unsure') trusted = false;
      }
      if (trusted && selfClosing === 'yes') continue;
    } else {
      // Closed by this tag: a paragraph, then a sibling (and a row after its last cell).
      const innermost = () => open[open.length - 1];
      const close = () => {
        open.pop();
        foreign.pop();
      };
      if (closesParagraph.has(name) && innermost() === 'p') close();
      const sibling = innermost();
      if ((closesSibling[name] ?? []).includes(sibling)) {
        close();
        if (name === 'tr' && sibling !== 'tr' && innermost() === 'tr') close();
      }
      if (name === 'svg' || name === 'math') {
        selfClosing = closesItself(html, k, end);
        if (selfClosing === 'yes') continue;
      }
    }
    if (alwaysEmpty.has(name) || (foreignOpen === 0 && emptyInHtml.has(name))) continue;
    const isForeign = foreignOpen > 0 || name === 'svg' || name === 'math';
    if (isForeign) {
      if (foreignOpen === 0) trusted = selfClosing === 'no';
      foreignOpen += 1;
    }
    open.push(name);
    foreign.push(isForeign);
    depth = Math.max(depth, open.length);
    if (depth > limit) return limit + 1;
  }
  return depth;
}
