import { el } from './dom.js';
import { t } from './i18n.js';

export function showError(error) {
  return el('p', { class: 'error', role: 'alert' }, `${t('error')}: ${error.message}`);
}

export function showInfo(text) {
  return el('p', { class: 'info', role: 'status' }, text);
}
