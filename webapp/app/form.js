// Labelled form fields with a place for the service's validation text under each.
import { el, uniqueId } from './dom.js';
import { t } from './i18n.js';

export function field(name, label, attributes = {}, tag = 'input') {
  const id = uniqueId(name);
  const errorId = `${id}-error`;
  const input = el(tag, { id, name, 'aria-describedby': errorId, ...attributes });
  const error = el('p', { id: errorId, class: 'field-error', 'data-field': name, hidden: true });
  return { input, root: el('div', { class: 'field' }, el('label', { for: id }, label), input, error) };
}

// The page's own check before anything is sent: each empty required field, and an e-mail field
// that is not an address, gets its text. Returns whether every field is fine.
export function checkFields(form, fields) {
  const texts = {};
  for (const { input } of fields) {
    if (input.required && input.value.trim() === '') texts[input.name] = t('required');
    else if (input.type === 'email' && input.value !== '' && input.validity.typeMismatch) texts[input.name] = t('invalidEmail');
  }
  showFieldErrors(form, texts);
  const first = fields.find(({ input }) => input.name in texts);
  first?.input.focus();
  return first === undefined;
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
