// What the page knows of the program: "/state", "/dictionaries", the chosen search methods, and
// why the service last failed to answer (until it answers again).
import { call } from './api.js';

const listeners = new Set();
export const store = { state: null, dictionaries: {}, dictionariesLoaded: false, methodIds: [], serviceTrouble: null };

export function subscribe(listener) {
  listeners.add(listener);
}

function notify() {
  for (const listener of listeners) listener(store);
}

// For what the page itself learnt, such as what trying the connection found.
export function storeChanged() {
  notify();
}

export async function loadState() {
  const wasOnline = store.state?.isOnline;
  store.state = await call('/state');
  // Online again: the service has answered the program's check.
  if (store.state.isOnline && wasOnline === false) store.serviceTrouble = null;
  notify();
}

export function setServiceTrouble(cause) {
  if (store.serviceTrouble === cause) return;
  store.serviceTrouble = cause;
  notify();
}

export async function loadDictionaries() {
  const reply = await call('/dictionaries');
  store.dictionaries = reply.dictionaries ?? {};
  store.dictionariesLoaded = true;
  const known = allMethodIds();
  // Keep the user's choice across reloads; start with every method.
  const kept = store.methodIds.filter(id => known.includes(id));
  store.methodIds = kept.length > 0 || store.methodsChosen ? kept : known;
  notify();
}

export function allMethodIds() {
  return Object.values(store.dictionaries).flatMap(d => Object.keys(d.methods ?? {}));
}

export function setMethodChosen(methodId, chosen) {
  store.methodsChosen = true;
  const others = store.methodIds.filter(id => id !== methodId);
  store.methodIds = chosen ? [...others, methodId] : others;
  notify();
}

// The user signed in by user name, or null. Offline without a saved log-in the program signs in
// a built-in user that stands for nobody: it is marked builtIn, and its name (the program's own
// Danish text) is neither shown as a person's name nor filled into a form.
export function loginUser() {
  const user = (store.state?.credentials ?? []).find(c => c.type === 'login');
  if (!user) return null;
  return { ...user, builtIn: user.username === 'offline' && user.name === 'Offline Bruger' && !user.email };
}

export function isDownloaded(dictionary) {
  const state = dictionary.offline?.dataState;
  return state === 'isDownloaded' || state === 'isUpdating';
}

// The chosen methods of downloaded dictionaries.
export function downloadedMethodIds() {
  const downloaded = Object.values(store.dictionaries).filter(isDownloaded)
    .flatMap(dictionary => Object.keys(dictionary.methods ?? {}));
  return store.methodIds.filter(id => downloaded.includes(id));
}

export function hasDownloadedDictionary() {
  return Object.values(store.dictionaries).some(isDownloaded);
}

// A method as a person knows it: by its dictionary's name, and by its own title as well only
// where that says something more.
export function methodName(methodId) {
  for (const dictionary of Object.values(store.dictionaries)) {
    const method = dictionary.methods?.[methodId];
    if (!method) continue;
    const dictionaryTitle = dictionary.title || dictionary.id;
    // A direction named like its dictionary adds nothing to the method's title.
    if (!method.title || [dictionaryTitle, `${dictionaryTitle} (${dictionaryTitle})`].includes(method.title)) {
      return dictionaryTitle;
    }
    return method.title.includes(dictionaryTitle) ? method.title : `${dictionaryTitle} (${method.title})`;
  }
  return methodId;
}
