// Builds elements from outside text without parsing it as markup.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === undefined || value === null) continue;
    if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else if (value === true) node.setAttribute(name, '');
    else node.setAttribute(name, value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function replace(node, ...children) {
  node.replaceChildren();
  for (const child of children.flat()) if (child) node.append(child);
}

// replace() for a part that is drawn anew while a person may be in it: the control that had the
// focus, found again by its id, keeps it.
export function replaceKeepingFocus(node, ...children) {
  const focused = node.contains(document.activeElement) ? document.activeElement.id : '';
  replace(node, ...children);
  if (focused && !node.contains(document.activeElement)) document.getElementById(focused)?.focus();
}

let nextId = 0;
export function uniqueId(prefix) {
  nextId += 1;
  return `${prefix}-${nextId}`;
}
