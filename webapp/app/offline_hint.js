// What the person can do while the program cannot reach the service: try the connection again
// and, when no dictionary is downloaded either, first connect and then download one.
import { el } from './dom.js';
import { language, t } from './i18n.js';
import { checkConnection, isOffline } from './connection.js';
import { store, hasDownloadedDictionary, storeChanged } from './store.js';
import { errorText } from './notice.js';

// When "Try the connection again" last found the program still offline, or why it failed; kept
// until the program is online.
let lastTry = null;

// The search and Dictionaries views show the first steps instead of the offline banner.
export function needsFirstSteps() {
  return isOffline() && store.dictionariesLoaded && !hasDownloadedDictionary();
}

// "Try the connection again", with what the last try found while the program stays offline.
export function retryAction() {
  if (!isOffline()) lastTry = null;
  const button = el('button', { type: 'button', class: 'retry', onclick: () => retry(button) }, t('checkConnection'));
  const answer = lastTry ? el('span', { class: `connection-answer${lastTry.error ? ' error' : ''}`, role: 'status' },
    lastTry.error ? `${t('error')}: ${errorText(lastTry.error)}` : t('stillOfflineAt', { time: lastTry.time })) : null;
  return answer ? [button, ' ', answer] : [button];
}

async function retry(button) {
  button.disabled = true;
  try {
    const online = await checkConnection();
    lastTry = online ? null : { time: new Date().toLocaleTimeString(language(), { hour: '2-digit', minute: '2-digit', second: '2-digit' }) };
  } catch (error) {
    lastTry = { error };
  } finally {
    button.disabled = false;
  }
  storeChanged();
}

export function firstStepsHint() {
  return el('div', { class: 'card hint' },
    el('h2', {}, t('firstStepsTitle')),
    el('p', {}, t('firstStepsText')),
    el('div', { class: 'button-row' }, retryAction()));
}
