// Labelled form fields with a place for the service's validation text under each.
import { el, uniqueId } from './dom.js';

export function field(name, label, attributes = {}, tag = 'input') {
  const id = uniqueId(name);
  const errorId = `${id}-error`;
  const input = el(tag, { id, name, 'aria-describedby': errorId, ...attributes });
  const error = el('p', { id: errorId, class: 'field-error', 'data-field': name, hidden: true });
  return { input, root: el('div', { class: 'field' }, el('label', { for: id }, label), input, error) };
}

// Returns whether any text found its field, so that the caller shows the rest another way.
export function showFieldErrors(form, texts) {
  let shown = false;
  for (const error of form.querySelectorAll('.field-error')) {
    const text = texts[error.dataset.field];
    error.textContent = text ?? '';
    error.hidden = text === undefined;
    const input = form.querySelector(`#${error.id.replace(/-error$/, '')}`);
    if (text === undefined) input?.removeAttribute('aria-invalid');
    else input?.setAttribute('aria-invalid', 'true');
    if (text !== undefined) shown = true;
  }
  return shown;
}
