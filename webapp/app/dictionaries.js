// The dictionaries view: each dictionary with its methods, tags and offline state.
import { ApiError, call } from './api.js';
import { el, replace } from './dom.js';
import { hasText, t } from './i18n.js';
import { store, setMethodChosen } from './store.js';
import { errorText } from './notice.js';
import { tagNames } from './names.js';
import { serviceAnswered, serviceFailed, serviceFailureCause } from './connection.js';
import { firstStepsHint, needsFirstSteps } from './offline_hint.js';

export class DictionariesView {
  constructor() {
    this.heading = el('h2', {});
    this.hint = el('div', {});
    this.list = el('div', { class: 'dictionary-list' });
    this.root = el('section', { class: 'view' }, this.heading, this.hint, this.list);
    // Per dictionary id: 'started' from the click until the program reports the download, or the
    // failure of the start ({ error, unanswered }): a service that did not answer or could not be
    // reached is said until the service answers again, anything else until the next try.
    this.starts = new Map();
    // Per dictionary id, the card shown and the markup it was made with: a card that would be
    // made the same stays, so that a refresh neither takes a person's focus nor loses a click.
    this.cards = new Map();
  }

  render() {
    this.heading.textContent = t('dictionariesTitle');
    replace(this.hint, needsFirstSteps() ? firstStepsHint() : null);
    const dictionaries = Object.values(store.dictionaries);
    for (const [id, start] of this.starts) {
      const state = store.dictionaries[id]?.offline?.dataState;
      const reported = start === 'started' && state !== undefined && state !== 'notDownloaded';
      if (reported || (start.unanswered && store.serviceTrouble === null)) this.starts.delete(id);
    }
    if (dictionaries.length === 0) {
      this.cards.clear();
      replace(this.list, needsFirstSteps() ? null : el('p', {}, t('noDictionaries')));
      return;
    }
    const focus = this.focusInList();
    const cards = dictionaries.map(dictionary => this.keptCard(dictionary));
    for (const id of this.cards.keys()) {
      if (!store.dictionaries[id]) this.cards.delete(id);
    }
    cards.forEach((card, index) => {
      if (this.list.children[index] !== card) this.list.insertBefore(card, this.list.children[index] ?? null);
    });
    while (this.list.children.length > cards.length) this.list.lastElementChild.remove();
    // Focus in a card made anew goes to its counterpart in the new card.
    if (focus && !this.list.contains(document.activeElement)) {
      this.cards.get(focus.id)?.node.querySelectorAll(focusable)[focus.index]?.focus();
    }
  }

  keptCard(dictionary) {
    const card = this.card(dictionary);
    const markup = card.outerHTML;
    const kept = this.cards.get(dictionary.id);
    if (kept?.markup === markup) return kept.node;
    this.cards.set(dictionary.id, { markup, node: card });
    return card;
  }

  // Which card holds the focus, and which of its controls.
  focusInList() {
    const card = document.activeElement?.closest?.('.dictionary');
    if (!card || !this.list.contains(card)) return null;
    return { id: card.dataset.id, index: [...card.querySelectorAll(focusable)].indexOf(document.activeElement) };
  }

  card(dictionary) {
    const state = dictionary.offline?.dataState ?? 'unknown';
    const start = this.starts.get(dictionary.id);
    const busy = start === 'started' || state === 'isDownloading' || state === 'isUpdating';
    const dictionaryTitle = dictionary.title || dictionary.id;
    const methods = Object.values(dictionary.methods ?? {});
    // A dictionary searched in one way is named once, by its heading.
    const namedByHeading = methods.length === 1 && (!methods[0].title || methods[0].title === dictionaryTitle);
    const choices = methods.map(method => el('li', {},
      el('label', {}, el('input', {
        type: 'checkbox', checked: store.methodIds.includes(method.id),
        onchange: event => setMethodChosen(method.id, event.target.checked),
      }), ' ', namedByHeading ? t('useInSearch') : method.title || method.id),
      tags(method.tags)));
    return el('div', { class: 'card dictionary', 'data-id': dictionary.id },
      el('h3', {}, dictionaryTitle),
      dictionary.publisher ? el('p', { class: 'muted' }, `${t('publisher')}: ${dictionary.publisher}`) : null,
      tags(dictionary.tags),
      this.stateLine(dictionary, state, start),
      el('fieldset', {}, namedByHeading ? null : el('legend', {}, t('useInSearch')), el('ul', { class: 'methods' }, choices)),
      state === 'isDownloaded' ? null : el('button', {
        type: 'button', disabled: busy, onclick: () => this.download(dictionary.id),
      }, t('download')));
  }

  // The download's state, said once: started, failed and why, or the program's state.
  stateLine(dictionary, state, start) {
    let text = t(`state_${state}`);
    let failed = false;
    if (start === 'started') {
      text = t('downloadStarted');
    } else if (start?.error) {
      failed = true;
      text = `${t('downloadFailed')} ${errorText(start.error)}`;
    } else if (state === 'notDownloaded' && dictionary.offline?.failure) {
      failed = true;
      const cause = `cause_${dictionary.offline.failure}`;
      text = `${t('downloadFailed')} ${t(hasText(cause) ? cause : 'cause_failed')}`;
    }
    return el('p', { class: `offline-state state-${state}${failed ? ' error' : ''}`, role: 'status' }, text);
  }

  async download(dictId) {
    this.starts.set(dictId, 'started');
    this.render();
    let start = null;
    try {
      const reply = await call('/offline-activate', { 'dict-id': dictId });
      if (reply.result) {
        serviceAnswered();
      } else {
        // The service refused the program its list of downloads.
        start = { error: new ApiError(42, 'refused', { cause: 'refused' }), unanswered: false };
        serviceFailed('refused');
      }
    } catch (error) {
      const cause = serviceFailureCause(error);
      start = { error, unanswered: cause === 'noAnswer' || cause === 'noConnection' };
      if (cause !== null) serviceFailed(cause);
    }
    if (this.starts.get(dictId) === 'started' && start) this.starts.set(dictId, start);
    this.render();
  }
}

const focusable = 'button, input';

// Languages and kinds of dictionary by name; the service's other tags mean nothing to a person.
function tags(list) {
  const names = tagNames(list);
  if (names.length === 0) return null;
  return el('ul', { class: 'tags' }, names.map(name => el('li', { class: 'tag' }, name)));
}
