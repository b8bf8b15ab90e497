// The search view: completions while typing, results per method, the article, and spelling
// suggestions when nothing is found.
import { call, decodeBase64Url } from './api.js';
import { el, replace, uniqueId } from './dom.js';
import { hasText, t } from './i18n.js';
import { store, methodName, downloadedMethodIds } from './store.js';
import { showError, showInfo } from './notice.js';
import { showMarkup } from './markup.js';
import { isOffline, lookUp, searchableMethodIds } from './connection.js';
import { completionLabel } from './names.js';
import { firstStepsHint, needsFirstSteps } from './offline_hint.js';

const completionRow = el('li', { role: 'option', 'aria-selected': 'false', class: 'completion' },
  el('span', { class: 'word' }), el('span', { class: 'type' }));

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
    this.list = el('ul', { id: listId, role: 'listbox', class: 'completions', hidden: true,
      // One listener for all rows.
      onmousedown: event => {
        const index = [...this.list.children].indexOf(event.target.closest?.('.completion'));
        if (index < 0) return;
        event.preventDefault();
        this.choose(index);
      },
    });
    this.label = el('label', { for: 'search-input' });
    this.button = el('button', { type: 'submit' });
    this.form = el('form', { class: 'search-form', role: 'search', onsubmit: event => {
      event.preventDefault();
      this.search(this.input.value);
    } }, this.label, el('div', { class: 'search-row' }, el('div', { class: 'combo' }, this.input, this.list), this.button));
    this.hint = el('div', {});
    // Says where an answer from the downloaded dictionaries comes from while the program is
    // online (offline, the banner says it), and goes once the service answers again.
    this.note = showInfo('');
    this.answerFromDownloaded = false;
    this.results = el('nav', { class: 'results', 'aria-live': 'polite' });
    this.article = el('article', { class: 'article', tabindex: '-1' });
    this.root = el('section', { class: 'view search-view' }, this.form, this.hint, this.results, this.article);
    // Closed by a click elsewhere rather than on blur, which a window losing focus also sends.
    document.addEventListener('pointerdown', event => {
      if (!this.form.contains(event.target)) this.closeCompletions();
    });
    this.render();
    // The article's box reaches down to the window's bottom and scrolls on its own: the window
    // itself does not scroll for an article, so the tabs and the search field stay in view. The
    // fit follows the drawing of a change (and the observer's report of it) in a frame of its own.
    const fit = () => requestAnimationFrame(() => this.fitToWindow());
    new ResizeObserver(fit).observe(document.body);
    window.addEventListener('resize', fit);
  }

  render() {
    this.label.textContent = t('searchLabel');
    this.button.textContent = t('searchButton');
    this.list.setAttribute('aria-label', t('completions'));
    replace(this.hint, needsFirstSteps() ? firstStepsHint() : null);
    const cause = store.serviceTrouble;
    this.note.hidden = !this.answerFromDownloaded || isOffline() || cause === null;
    if (cause !== null) {
      this.note.textContent = t(hasText(`downloadedAnswer_${cause}`) ? `downloadedAnswer_${cause}` : 'downloadedAnswer_refused');
    }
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
      // The service's completions replace the downloaded dictionaries' while nothing was typed since.
      await lookUp('/autocomplete', { query }, 'method-ids', ({ result }) => {
        if (sequence === this.typingSequence) this.showCompletions(result.completions ?? []);
      });
    } catch (error) {
      if (sequence === this.typingSequence) this.closeCompletions();
    }
  }

  showCompletions(all) {
    // A word that several dictionaries complete is offered once.
    const completions = all.filter((completion, index) => all.findIndex(other => other.word === completion.word) === index);
    this.completions = completions;
    this.active = -1;
    // Rows are copies of one made once: the list is made anew on every key.
    this.list.replaceChildren(...completions.map((completion, index) => {
      const item = completionRow.cloneNode(true);
      item.id = `${this.list.id}-${index}`;
      item.firstChild.textContent = completion.word;
      item.lastChild.textContent = completionLabel(completion.type);
      return item;
    }));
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
    const typing = this.typingSequence;
    if (store.methodIds.length === 0) {
      // With nothing to choose yet (the first steps above say what to do), nothing is added.
      replace(this.results, needsFirstSteps() ? null : el('p', {}, t('noMethods')));
      return;
    }
    this.noResultShown = false;
    this.answerFromDownloaded = false;
    replace(this.results, el('p', {}, t('loading')));
    replace(this.article);
    let answered = false;
    try {
      // A later answer (the service's, after the downloaded dictionaries') replaces the first one
      // only while the person has neither searched nor typed since.
      await lookUp('/search', { query }, 'method-ids', ({ result, fromDownloaded }) => {
        if (sequence !== this.searchSequence || (answered && typing !== this.typingSequence)) return;
        answered = true;
        this.showResults(query, result, fromDownloaded, sequence);
      });
    } catch (error) {
      if (sequence !== this.searchSequence) return;
      if (error.code !== 'noOfflineDictionary') replace(this.results, showError(error));
      // Without any downloaded dictionary the hint above says what to do.
      else replace(this.results, needsFirstSteps() ? null : showInfo(t('noOfflineDictionary')));
      this.noResultShown = true;
    }
  }

  showResults(query, reply, fromDownloaded, sequence) {
    this.answerFromDownloaded = fromDownloaded;
    this.render();
    const hits = Object.entries(reply.methods ?? {});
    if (hits.length === 0) {
      this.showNoResult(reply.token, fromDownloaded, sequence);
      return;
    }
    const buttons = hits.map(([methodId, data]) => el('button', {
      type: 'button', class: 'result',
      onclick: event => this.showArticle(methodId, data, reply.token, event.currentTarget, fromDownloaded),
    }, resultLabel(methodId, data)));
    replace(this.results, this.note, el('h2', {}, `${t('resultsFor')} “${query}”`), el('div', { class: 'result-list' }, buttons));
    this.showArticle(hits[0][0], hits[0][1], reply.token, buttons[0], fromDownloaded);
  }

  // What was said about the last search goes once a new word is typed.
  clearNoResult() {
    if (!this.noResultShown) return;
    this.noResultShown = false;
    replace(this.results);
  }

  // Says so at once; the spelling suggestions follow as the dictionaries give them.
  async showNoResult(token, fromDownloaded, sequence) {
    const suggestions = el('div', {});
    replace(this.results, this.note, el('p', {}, t('noResult')), suggestions);
    replace(this.article);
    this.noResultShown = true;
    const methodIds = fromDownloaded ? downloadedMethodIds() : searchableMethodIds();
    const replies = await Promise.all(methodIds.map(methodId => call('/suggestions', { 'method-id': methodId, token })
      // A method without suggestions leaves the others.
      .catch(() => ({ suggestions: [] }))));
    if (sequence !== this.searchSequence || !this.results.contains(suggestions)) return;
    const words = new Set(replies.flatMap(reply => reply.suggestions ?? []));
    if (words.size === 0) return;
    const links = [...words].map(word => el('li', {}, el('button', {
      type: 'button', class: 'link', onclick: () => this.search(word),
    }, word)));
    replace(suggestions, el('p', {}, t('didYouMean')), el('ul', { class: 'suggestions' }, links));
  }

  // The article's box and the list of completions end a little above the window's bottom. A list
  // that reached below it (under a banner, in a low window) would make the page scroll, and the
  // scroll bar shift the whole page sideways, each time the list opens or closes.
  fitToWindow() {
    if (!this.article.isConnected) return;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
    // Both places are read before either box changes: a read after a change lays the page out again.
    const articleTop = this.article.getBoundingClientRect().top + window.scrollY;
    const listTop = this.input.getBoundingClientRect().bottom + window.scrollY
      + parseFloat(getComputedStyle(this.list).marginTop);
    this.article.style.height = `${Math.max(10 * rem, window.innerHeight - articleTop - rem)}px`;
    // Ten rows at most, and one at least; the list's border (2px) lies outside its height.
    const room = Math.max(2 * rem, window.innerHeight - listTop - rem - 2);
    this.list.style.maxHeight = `min(calc(20rem + 2px), ${room}px)`;
  }

  // The article of the downloaded dictionaries' answer takes its assets from them as well.
  async showArticle(methodId, data, token, button, fromDownloaded) {
    for (const other of this.results.querySelectorAll('.result')) other.removeAttribute('aria-current');
    button?.setAttribute('aria-current', 'true');
    const sequence = this.searchSequence;
    try {
      const reply = await call('/article', { 'method-id': methodId, data, token });
      if (sequence !== this.searchSequence) return;
      // The dictionary's own article markup, with its pictures, sounds, style sheets and fonts
      // under /assets/.
      showMarkup(this.article, reply.html, { fromDownloaded });
      this.fitToWindow();
    } catch (error) {
      if (sequence === this.searchSequence) replace(this.article, showError(error));
    }
  }
}

function resultLabel(methodId, data) {
  const title = methodName(methodId);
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
