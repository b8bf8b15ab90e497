// The search view: completions while typing, results per method, the article, and spelling
// suggestions when nothing is found.
import { call, decodeBase64Url } from './api.js';
import { el, replace, uniqueId } from './dom.js';
import { t } from './i18n.js';
import { store, methodTitle } from './store.js';
import { showError, showInfo } from './notice.js';
import { showMarkup } from './markup.js';
import { callWithFallback, searchableMethodIds } from './connection.js';
import { completionLabel } from './names.js';

export class SearchView {
  constructor() {
    this.completions = [];
    this.active = -1;
    this.typingSequence = 0;
    this.searchSequence = 0;
    const listId = uniqueId('completions');
    this.input = el('input', {
      id: 'search-input', type: 'search', role: 'combobox', autocomplete: 'off', spellcheck: 'false',
      'aria-autocomplete': 'list', 'aria-expanded': 'false', 'aria-controls': listId,
      oninput: () => {
        this.clearNoResult();
        this.complete();
      },
      onkeydown: event => this.onKey(event),
    });
    this.list = el('ul', { id: listId, role: 'listbox', class: 'completions', hidden: true });
    this.label = el('label', { for: 'search-input' });
    this.button = el('button', { type: 'submit' });
    this.form = el('form', { class: 'search-form', role: 'search', onsubmit: event => {
      event.preventDefault();
      this.search(this.input.value);
    } }, this.label, el('div', { class: 'search-row' }, el('div', { class: 'combo' }, this.input, this.list), this.button));
    this.results = el('nav', { class: 'results', 'aria-live': 'polite' });
    this.article = el('article', { class: 'article', tabindex: '-1' });
    this.root = el('section', { class: 'view search-view' }, this.form, this.results, this.article);
    // Closed by a click elsewhere rather than on blur, which a window losing focus also sends.
    document.addEventListener('pointerdown', event => {
      if (!this.form.contains(event.target)) this.closeCompletions();
    });
    this.render();
  }

  render() {
    this.label.textContent = t('searchLabel');
    this.button.textContent = t('searchButton');
    this.list.setAttribute('aria-label', t('completions'));
  }

  // Ready to type a new word: the field has the focus and its text is selected.
  focus() {
    this.input.focus();
    this.input.select();
  }

  async complete() {
    const query = this.input.value;
    const sequence = ++this.typingSequence;
    if (query.trim() === '' || store.methodIds.length === 0) {
      this.closeCompletions();
      return;
    }
    try {
      const { result: reply } = await callWithFallback('/autocomplete', { query }, 'method-ids');
      if (sequence !== this.typingSequence) return;
      this.showCompletions(reply.completions ?? []);
    } catch (error) {
      if (sequence === this.typingSequence) this.closeCompletions();
    }
  }

  showCompletions(all) {
    // A word that several dictionaries complete is offered once.
    const completions = all.filter((completion, index) => all.findIndex(other => other.word === completion.word) === index);
    this.completions = completions;
    this.active = -1;
    replace(this.list, completions.map((completion, index) => el('li', {
      id: `${this.list.id}-${index}`, role: 'option', 'aria-selected': 'false', class: 'completion',
      onmousedown: event => {
        event.preventDefault();
        this.choose(index);
      },
    }, el('span', { class: 'word' }, completion.word), el('span', { class: 'type' }, completionLabel(completion.type)))));
    const open = completions.length > 0;
    this.list.hidden = !open;
    this.input.setAttribute('aria-expanded', String(open));
    this.input.removeAttribute('aria-activedescendant');
  }

  closeCompletions() {
    this.showCompletions([]);
  }

  onKey(event) {
    const count = this.completions.length;
    if (event.key === 'ArrowDown' && count > 0) {
      event.preventDefault();
      this.setActive((this.active + 1) % count);
    } else if (event.key === 'ArrowUp' && count > 0) {
      event.preventDefault();
      this.setActive((this.active - 1 + count) % count);
    } else if (event.key === 'Enter' && this.active >= 0) {
      event.preventDefault();
      this.choose(this.active);
    } else if (event.key === 'Escape') {
      // Closes the list only: a search field would also empty itself.
      event.preventDefault();
      this.closeCompletions();
    } else if (event.key === 'Tab') {
      this.closeCompletions();
    }
  }

  setActive(index) {
    this.active = index;
    [...this.list.children].forEach((item, i) => item.setAttribute('aria-selected', String(i === index)));
    this.input.setAttribute('aria-activedescendant', `${this.list.id}-${index}`);
  }

  choose(index) {
    const word = this.completions[index].word;
    this.input.value = word;
    this.search(word);
  }

  // From the look-up hot key and the suggestion links as well as the form.
  async search(text) {
    const query = text.trim();
    this.input.value = query;
    this.typingSequence++;
    this.closeCompletions();
    if (query === '') return;
    const sequence = ++this.searchSequence;
    if (store.methodIds.length === 0) {
      replace(this.results, el('p', {}, t('noMethods')));
      return;
    }
    this.noResultShown = false;
    replace(this.results, el('p', {}, t('loading')));
    replace(this.article);
    try {
      const { result: reply, offline } = await callWithFallback('/search', { query }, 'method-ids');
      if (sequence !== this.searchSequence) return;
      const note = offline ? showInfo(t('offlineAnswer')) : null;
      const hits = Object.entries(reply.methods ?? {});
      if (hits.length === 0) {
        await this.showSuggestions(reply.token, sequence, note);
        return;
      }
      const buttons = hits.map(([methodId, data]) => el('button', {
        type: 'button', class: 'result',
        onclick: event => this.showArticle(methodId, data, reply.token, event.currentTarget),
      }, resultLabel(methodId, data)));
      replace(this.results, note, el('h2', {}, `${t('resultsFor')} “${query}”`), el('div', { class: 'result-list' }, buttons));
      this.showArticle(hits[0][0], hits[0][1], reply.token, buttons[0]);
    } catch (error) {
      if (sequence !== this.searchSequence) return;
      replace(this.results, error.code === 'noOfflineDictionary' ? showInfo(t('noOfflineDictionary')) : showError(error));
      this.noResultShown = true;
    }
  }

  // What was said about the last search goes once a new word is typed.
  clearNoResult() {
    if (!this.noResultShown) return;
    this.noResultShown = false;
    replace(this.results);
  }

  async showSuggestions(token, sequence, note) {
    const words = new Set();
    for (const methodId of searchableMethodIds()) {
      try {
        const reply = await call('/suggestions', { 'method-id': methodId, token });
        for (const word of reply.suggestions ?? []) words.add(word);
      } catch {
        // A method without suggestions leaves the others.
      }
    }
    if (sequence !== this.searchSequence) return;
    const links = [...words].map(word => el('li', {}, el('button', {
      type: 'button', class: 'link', onclick: () => this.search(word),
    }, word)));
    replace(this.results, note, el('p', {}, t('noResult')),
      links.length > 0 ? [el('p', {}, t('didYouMean')), el('ul', { class: 'suggestions' }, links)] : []);
    this.noResultShown = true;
  }

  async showArticle(methodId, data, token, button) {
    for (const other of this.results.querySelectorAll('.result')) other.removeAttribute('aria-current');
    button?.setAttribute('aria-current', 'true');
    const sequence = this.searchSequence;
    try {
      const reply = await call('/article', { 'method-id': methodId, data, token });
      if (sequence !== this.searchSequence) return;
      // The dictionary's own article markup, with its pictures and sounds under /assets/.
      showMarkup(this.article, reply.html);
    } catch (error) {
      if (sequence === this.searchSequence) replace(this.article, showError(error));
    }
  }
}

function resultLabel(methodId, data) {
  const title = methodTitle(methodId);
  let text = '';
  try {
    text = decodeBase64Url(data);
  } catch {
    text = '';
  }
  // The method's text is shown only when it reads as a word, not as the service's data.
  const readable = text !== '' && text.length <= 60 && !/[{}\[\]<>]/.test(text);
  return readable ? `${title}: ${text}` : title;
}
