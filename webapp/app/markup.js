// Article markup from the service or a downloaded dictionary is data. The browser's own HTML
// sanitizer keeps what articles use for layout (text markup, lists, tables, pictures, inline
// styles) and always drops what runs script or loads a document (script elements, event
// handler attributes, javascript: addresses, frames, objects, embeds); the list below also drops
// what would submit, send or change the page around the article.
const sanitizer = {
  removeElements: [
    'form', 'input', 'button', 'select', 'textarea', 'option', 'optgroup', 'datalist', 'output',
    'meta', 'link', 'base', 'style', 'noscript', 'template', 'dialog', 'portal',
  ],
  removeAttributes: ['ping', 'formaction', 'action', 'autofocus', 'popover', 'popovertarget'],
};

export function showMarkup(element, html) {
  if (typeof element.setHTML === 'function') {
    element.setHTML(html, { sanitizer });
  } else {
    // Without a sanitizer the markup is shown as the text it is.
    element.textContent = html;
  }
}
