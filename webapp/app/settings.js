// The settings view: window and start-up settings, offline mode, and the program's state.
import { call } from './api.js';
import { el, replace, replaceKeepingFocus } from './dom.js';
import { t } from './i18n.js';
import { store } from './store.js';
import { showError } from './notice.js';
import { languageName } from './names.js';

export class SettingsView {
  constructor() {
    this.root = el('section', { class: 'view' });
    this.status = el('div', { 'aria-live': 'polite' });
  }

  render() {
    const state = store.state ?? {};
    const toggle = (key, stateKey) => el('div', { class: 'check' },
      el('input', { type: 'checkbox', id: `setting-${key}`, checked: Boolean(state[stateKey]),
        onchange: event => this.set(key, event.target.checked ? 'true' : 'false') }),
      el('label', { for: `setting-${key}` }, t(key)));
    const docking = el('fieldset', {}, el('legend', {}, t('docking')), ['none', 'left', 'right'].map(value => el('div', { class: 'check' },
      el('input', { type: 'radio', name: 'docking', id: `docking-${value}`, value, checked: state.docking === value,
        onchange: () => this.set('docking', value) }),
      el('label', { for: `docking-${value}` }, t(`docking_${value}`)))));
    replaceKeepingFocus(this.root,
      el('h2', {}, t('settingsTitle')), this.status,
      el('div', { class: 'card' },
        toggle('alwaysOnTop', 'alwaysOnTop'), toggle('autoStart', 'autoStart'), toggle('offlineMode', 'isForcedOfflineByUser'), docking),
      el('dl', { class: 'card facts' },
        el('dt', {}, t('online')), el('dd', { id: 'state-online' }, state.isOnline ? t('isOnline') : t('isOffline')),
        el('dt', {}, t('version')), el('dd', {}, state.version ?? ''),
        el('dt', {}, t('language')), el('dd', {}, languageName(state.language) ?? state.language ?? '')));
  }

  // The program answers with "state-changed" where the setting took; a refusal keeps the old state.
  async set(key, value) {
    replace(this.status);
    try {
      await call('/set-setting', { key, value });
    } catch (error) {
      this.render();
      replace(this.status, showError(error));
    }
  }
}
