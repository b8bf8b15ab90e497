// Article markup from the service or a downloaded dictionary is data, drawn in a box it cannot
// leave. The box (see the style sheet) contains its layout and paint and scrolls on its own, so
// fixed or absolute positions, z-index and transforms in the article stay inside it; the markup
// lives in a shadow root there, so its names and ids never reach the document, and its own style
// sheets style it alone. The browser's HTML sanitizer keeps what articles use for layout (text
// markup, lists, tables, pictures, inline styles) and always drops what runs script or loads a
// document (script elements, event handler attributes, javascript: addresses, frames, objects,
// embeds); the list below also drops what would submit, send or change the page around the
// article. Of links, only style sheets of the program's asset route stay. The article of a
// downloaded dictionary asks for its assets under the folder of downloaded assets, so that none
// of it waits for the service when the dictionary answered in its place.
import { el } from './dom.js';
import { t } from './i18n.js';
import { markupDepth } from './nesting.js';

const sanitizer = {
  removeElements: [
    'form', 'input', 'button', 'select', 'textarea', 'option', 'optgroup', 'datalist', 'output',
    'meta', 'base', 'style', 'noscript', 'template', 'dialog', 'portal',
  ],
  removeAttributes: ['ping', 'formaction', 'action', 'autofocus', 'popover', 'popovertarget'],
};

// Past these the page could not draw an article in good time (a 30 MB article took the page most
// of a minute; markup nested thousands deep kept it from answering at all): a note is shown.
export const maxMarkupLength = 2 * 1024 * 1024;
export const maxMarkupDepth = 256;

// What every article gets before its own style sheets, which win over it: the application's
// own style sheet (its headings, say) and a few rules of the box.
const baseStyle = new CSSStyleSheet();
baseStyle.replaceSync(':host { display: block; overflow-wrap: anywhere; } :where(img) { max-width: 100%; height: auto; }');

const assetsPath = '/assets/';
// The program answers the same paths under this folder from the downloaded dictionaries. A
// folder rather than a query, so that addresses relative to a style sheet under it stay under it.
const downloadedAssetsPath = '/assets/~downloaded/';
// Attributes whose address loads something, of the elements the sanitizer leaves.
const addressAttributes = new Set(['src', 'href', 'poster', 'background', 'xlink:href']);
const cssAddress = /url\(\s*(["']?)(.*?)\1\s*\)/g;
// The fonts of the article shown: a font face applies to the whole page, so they go with it.
let articleFonts = [];

function forgetFonts() {
  for (const face of articleFonts) document.fonts.delete(face);
  articleFonts = [];
}

// The address of one of the program's assets as a URL; null for any other.
function assetUrl(address) {
  try {
    const url = new URL(address, location.href);
    return url.origin === location.origin && url.pathname.startsWith(assetsPath) ? url : null;
  } catch {
    return null;
  }
}

function isAsset(address) {
  return assetUrl(address) !== null;
}

function isDownloadedAsset(address) {
  return assetUrl(address)?.pathname.startsWith(downloadedAssetsPath) ?? false;
}

// The address of the same asset from the downloaded dictionaries; any other address as it is.
function downloadedAsset(address) {
  const url = assetUrl(address);
  if (!url || url.pathname.startsWith(downloadedAssetsPath)) return address;
  url.pathname = downloadedAssetsPath + url.pathname.slice(assetsPath.length);
  return url.href;
}

// Every asset address of the markup, in its attributes and inline styles, from the downloaded
// dictionaries.
function askDownloadedAssets(root) {
  const inStyle = text => text.replace(cssAddress, (whole, quote, address) => {
    const changed = downloadedAsset(address);
    return changed === address ? whole : `url(${JSON.stringify(changed)})`;
  });
  const inSourceSet = text => text.split(',')
    .map(candidate => candidate.replace(/^(\s*)(\S+)/, (whole, space, address) => space + downloadedAsset(address)))
    .join(',');
  for (const element of root.querySelectorAll('*')) {
    for (const attribute of [...element.attributes]) {
      let value = attribute.value;
      if (addressAttributes.has(attribute.name)) value = downloadedAsset(value);
      else if (attribute.name === 'srcset') value = inSourceSet(value);
      else if (attribute.name === 'style') value = inStyle(value);
      if (value !== attribute.value) attribute.value = value;
    }
  }
}

// The browser leaves out font faces declared in a shadow root: those of the article's style
// sheets are added to the page's fonts under their own family names, which no style of the
// application uses.
function addFonts(sheet) {
  const sheets = [sheet];
  while (sheets.length > 0) {
    const current = sheets.pop();
    const rules = [...current.cssRules];
    while (rules.length > 0) {
      const rule = rules.pop();
      if (rule instanceof CSSImportRule) {
        if (rule.styleSheet) sheets.push(rule.styleSheet);
      } else if (rule instanceof CSSFontFaceRule) {
        addFont(rule, current.href);
      } else if (rule.cssRules) {
        rules.push(...rule.cssRules);
      }
    }
  }
}

function addFont(rule, base) {
  try {
    addFontFace(rule.style, base);
  } catch {
    // A face the browser cannot take is left out, as it would be in a style sheet.
  }
}

function addFontFace(style, base) {
  const family = style.getPropertyValue('font-family').trim().replace(/^(["'])(.*)\1$/, '$2');
  // Addresses in the rule are relative to its style sheet; the policy admits the assets only. A
  // downloaded dictionary's sheet takes its fonts from there too, by whichever path it names them.
  const downloaded = isDownloadedAsset(base);
  const source = style.getPropertyValue('src').replace(cssAddress, (whole, quote, address) => {
    const href = new URL(address, base).href;
    return `url(${JSON.stringify(downloaded ? downloadedAsset(href) : href)})`;
  });
  if (family === '' || source === '') return;
  const descriptors = {};
  for (const [name, property] of [['style', 'font-style'], ['weight', 'font-weight'], ['stretch', 'font-stretch'],
    ['unicodeRange', 'unicode-range'], ['featureSettings', 'font-feature-settings'], ['display', 'font-display']]) {
    const value = style.getPropertyValue(property);
    if (value !== '') descriptors[name] = value;
  }
  const face = new FontFace(family, source, descriptors);
  document.fonts.add(face);
  articleFonts.push(face);
  face.load().catch(() => {});
}

// Only style sheets of the asset route stay; their fonts follow once they have loaded.
function keepAssetStyleSheets(root) {
  for (const link of root.querySelectorAll('link')) {
    const relations = [...link.relList];
    if (relations.length !== 1 || relations[0] !== 'stylesheet' || !isAsset(link.getAttribute('href') ?? '')) {
      link.remove();
      continue;
    }
    link.addEventListener('load', () => {
      if (link.isConnected && link.sheet) addFonts(link.sheet);
    }, { once: true });
  }
}

// Sanitized in a document of its own, where nothing loads: an address is changed before anything
// asks for it.
let inertDocument = null;

function sanitized(html, fromDownloaded) {
  inertDocument ??= document.implementation.createHTMLDocument('');
  const holder = inertDocument.createElement('div');
  holder.setHTML(html, { sanitizer });
  if (fromDownloaded) askDownloadedAssets(holder);
  const range = inertDocument.createRange();
  range.selectNodeContents(holder);
  return range.extractContents();
}

// Shows the markup in the box, or a note when it is too large or too deep to draw; the markup of
// a downloaded dictionary takes its assets from the downloaded dictionaries.
export function showMarkup(box, html, { fromDownloaded = false } = {}) {
  forgetFonts();
  box.scrollTop = 0;
  if (typeof Element.prototype.setHTML !== 'function') {
    // Without a sanitizer the markup is shown as the text it is.
    box.replaceChildren(el('div', { class: 'article-text' }, html));
    return;
  }
  if (html.length > maxMarkupLength || markupDepth(html, maxMarkupDepth) > maxMarkupDepth) {
    box.replaceChildren(el('p', { class: 'article-note', role: 'status' }, t('articleTooLarge')));
    return;
  }
  const host = el('div', { class: 'article-content' });
  const root = host.attachShadow({ mode: 'open' });
  root.adoptedStyleSheets = [baseStyle];
  root.append(sanitized(html, fromDownloaded));
  keepAssetStyleSheets(root);
  const applicationStyle = document.querySelector('head link[rel="stylesheet"]');
  if (applicationStyle) root.prepend(el('link', { rel: 'stylesheet', href: applicationStyle.href }));
  box.replaceChildren(host);
}
