// What the page knows of the program: "/state", "/dictionaries" and the chosen search methods.
import { call } from './api.js';

const listeners = new Set();
export const store = { state: null, dictionaries: {}, methodIds: [] };

export function subscribe(listener) {
  listeners.add(listener);
}

function notify() {
  for (const listener of listeners) listener(store);
}

export async function loadState() {
  store.state = await call('/state');
  notify();
}

export async function loadDictionaries() {
  const reply = await call('/dictionaries');
  store.dictionaries = reply.dictionaries ?? {};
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

export function methodTitle(methodId) {
  for (const dictionary of Object.values(store.dictionaries)) {
    const method = dictionary.methods?.[methodId];
    if (method) return method.title || dictionary.title || methodId;
  }
  return methodId;
}
