// The dictionaries view: each dictionary with its methods, tags and offline state.
import { call } from './api.js';
import { el, replace } from './dom.js';
import { t } from './i18n.js';
import { store, setMethodChosen } from './store.js';
import { showError, showInfo } from './notice.js';
import { tagNames } from './names.js';

export class DictionariesView {
  constructor() {
    this.heading = el('h2', {});
    this.list = el('div', { class: 'dictionary-list' });
    this.status = el('div', { 'aria-live': 'polite' });
    this.root = el('section', { class: 'view' }, this.heading, this.status, this.list);
  }

  render() {
    this.heading.textContent = t('dictionariesTitle');
    const dictionaries = Object.values(store.dictionaries);
    if (dictionaries.length === 0) {
      replace(this.list, el('p', {}, t('noDictionaries')));
      return;
    }
    replace(this.list, dictionaries.map(dictionary => this.card(dictionary)));
  }

  card(dictionary) {
    const state = dictionary.offline?.dataState ?? 'unknown';
    const busy = state === 'isDownloading' || state === 'isUpdating';
    const methods = Object.values(dictionary.methods ?? {}).map(method => el('li', {},
      el('label', {}, el('input', {
        type: 'checkbox', checked: store.methodIds.includes(method.id),
        onchange: event => setMethodChosen(method.id, event.target.checked),
      }), ' ', method.title || method.id),
      tags(method.tags)));
    return el('div', { class: 'card dictionary' },
      el('h3', {}, dictionary.title || dictionary.id),
      dictionary.publisher ? el('p', { class: 'muted' }, `${t('publisher')}: ${dictionary.publisher}`) : null,
      tags(dictionary.tags),
      el('p', { class: `offline-state state-${state}` }, t(`state_${state}`)),
      el('fieldset', {}, el('legend', {}, t('useInSearch')), el('ul', { class: 'methods' }, methods)),
      state === 'isDownloaded' ? null : el('button', {
        type: 'button', disabled: busy, onclick: () => this.download(dictionary.id),
      }, t('download')));
  }

  async download(dictId) {
    try {
      const reply = await call('/offline-activate', { 'dict-id': dictId });
      replace(this.status, showInfo(reply.result ? t('downloadStarted') : t('downloadRefused')));
    } catch (error) {
      replace(this.status, showError(error));
    }
  }
}

// Languages and kinds of dictionary by name; the service's other tags mean nothing to a person.
function tags(list) {
  const names = tagNames(list);
  if (names.length === 0) return null;
  return el('ul', { class: 'tags' }, names.map(name => el('li', { class: 'tag' }, name)));
}
