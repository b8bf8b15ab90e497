import { el } from './dom.abd70cd906.js';
import { t } from './i18n.035e3ef179.js';

export function showError(error) {
  return el('p', { class: 'error', role: 'alert' }, `${t('error')}: ${error.message}`);
}

export function showInfo(text) {
  return el('p', { class: 'info', role: 'status' }, text);
}
