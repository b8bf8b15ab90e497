import { ApiError } from './api.js';
import { el } from './dom.js';
import { hasText, t } from './i18n.js';

// The person reads the program's own errors in the interface's language; a service's message
// that the program does not know by its code is shown as the service wrote it.
export function errorText(error) {
  if (error?.code === 'noOfflineDictionary') return t('noOfflineDictionary');
  if (!(error instanceof ApiError)) return t('error_page');
  // A service that gave no answer is named with the cause the program found.
  const cause = error.data?.cause;
  if (typeof cause === 'string' && hasText(`cause_${cause}`)) return t(`cause_${cause}`);
  if (hasText(`error_${error.code}`)) return t(`error_${error.code}`);
  return error.message || t('error_42');
}

export function showError(error) {
  return el('p', { class: 'error', role: 'alert' }, `${t('error')}: ${errorText(error)}`);
}

export function showInfo(text) {
  return el('p', { class: 'info', role: 'status' }, text);
}
