// Starts the page: reads the program's state and dictionaries, and follows its page events.
import { el, replace } from './dom.js';
import { setLanguage, t } from './i18n.js';
import { store, subscribe, loadState, loadDictionaries, hasDownloadedDictionary } from './store.js';
import { showError } from './notice.js';
import { isOffline } from './connection.js';
import { needsFirstSteps, retryAction } from './offline_hint.js';
import { SearchView } from './search.js';
import { DictionariesView } from './dictionaries.js';
import { AccountView } from './account.js';
import { SettingsView } from './settings.js';
import { HelpView } from './help.js';

const views = {
  search: { label: 'navSearch', view: new SearchView() },
  dictionaries: { label: 'navDictionaries', view: new DictionariesView() },
  account: { label: 'navAccount', view: new AccountView() },
  settings: { label: 'navSettings', view: new SettingsView() },
  help: { label: 'navHelp', view: new HelpView() },
};
let current = 'search';

const tabs = Object.fromEntries(Object.keys(views).map(name => [name, el('button', {
  type: 'button', class: 'tab', 'data-view': name, onclick: () => show(name),
})]));
const banner = el('div', { class: 'banner', role: 'status', hidden: true });
const content = document.getElementById('app');
const problem = el('div', { 'aria-live': 'assertive' });

export function show(name) {
  current = name;
  for (const [tabName, tab] of Object.entries(tabs)) {
    if (tabName === name) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
  const view = views[name].view;
  if (view.render) view.render();
  replace(content, view.root);
  renderBanner();
  showTitle();
  if (name === 'search') views.search.view.focus();
}

// The window's title names the view, for window lists and screen readers. It follows once the
// view has been drawn, so that whoever waits for the title finds the view on the screen.
function showTitle() {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    document.title = `${t('appName')} – ${t(views[current].label)}`;
  }));
}

function renderChrome() {
  setLanguage(store.state?.language);
  for (const [name, tab] of Object.entries(tabs)) {
    tab.textContent = t(views[name].label);
    // The style sheet reserves the bold width, so that the row keeps still when the view changes.
    tab.dataset.label = tab.textContent;
  }
  showTitle();
  renderBanner();
  views.search.view.render();
  // The search view keeps what was typed; the others follow the state.
  if (current !== 'search') views[current].view.render();
}

// Offline, every view says so once: the search and Dictionaries views with the first steps
// when nothing is downloaded, all others with the banner.
function renderBanner() {
  const firstStepsShown = needsFirstSteps() && (current === 'search' || current === 'dictionaries');
  banner.hidden = !isOffline() || firstStepsShown;
  if (banner.hidden) return;
  replace(banner, el('span', {}, t(hasDownloadedDictionary() ? 'offlineBanner' : 'offlineNothingDownloaded')), ' ', retryAction());
}

async function reload(load) {
  try {
    await load();
    replace(problem);
  } catch (error) {
    replace(problem, showError(error));
  }
}

function start() {
  const nav = el('nav', { class: 'tabs', 'aria-label': 'Tavimoro 5' }, Object.values(tabs));
  content.before(el('header', {}, el('img', { src: '/img/logo.svg', alt: 'Tavimoro 5', class: 'logo' }), nav), banner, problem);
  subscribe(renderChrome);
  window.addEventListener('state-changed', () => reload(loadState));
  window.addEventListener('dictionaries-changed', () => reload(loadDictionaries));
  window.addEventListener('sso-redirect', () => show('search'));
  show('search');
  // A look-up that arrives while the page starts waits for the dictionaries it searches.
  const ready = Promise.all([reload(loadState), reload(loadDictionaries)]);
  window.addEventListener('external-search', async event => {
    show('search');
    const query = event.detail?.query ?? '';
    await ready;
    if (query !== '') views.search.view.search(query);
    views.search.view.focus();
  });
  // The show hot key asks for the search, ready to type in. The window coming back in any other
  // way (the task switcher, a click on its frame, a closed dialog, the tray icon) leaves the
  // view and what was typed as they were.
  window.addEventListener('show-search', () => show('search'));
}

start();
