// The connection to the online service as the page sees it. A request that the service could not
// answer starts the program's connection check at once, instead of waiting for the next poll; once
// the program is offline, a search goes to the downloaded dictionaries.
import { call } from './api.js';
import { store, loadState } from './store.js';

// What a service that cannot be reached gives: the session's code for a failed HTTP request, or
// the local API's code for the exception that a failed service call raises.
const SERVICE_FAILURES = [2700, 42];

// Raised when the program is offline and no chosen dictionary is downloaded.
export class NoOfflineDictionaryError extends Error {
  constructor() {
    super('no downloaded dictionary');
    this.code = 'noOfflineDictionary';
  }
}

let checking = null;

// One check at a time: callers that arrive while it runs share its answer.
export function checkConnection() {
  if (!checking) {
    checking = (async () => {
      try {
        const reply = await call('/check-connection');
        await loadState();
        return Boolean(reply.isOnline);
      } finally {
        checking = null;
      }
    })();
  }
  return checking;
}

export function isOffline() {
  return Boolean(store.state) && !store.state.isOnline;
}

// The chosen methods that can answer now: offline only those of downloaded dictionaries.
export function searchableMethodIds() {
  if (!isOffline()) return store.methodIds;
  const downloaded = Object.values(store.dictionaries)
    .filter(dictionary => dictionary.offline?.dataState === 'isDownloaded' || dictionary.offline?.dataState === 'isUpdating')
    .flatMap(dictionary => Object.keys(dictionary.methods ?? {}));
  return store.methodIds.filter(id => downloaded.includes(id));
}

// Calls the route with the searchable methods under methodsParameter. When the service cannot be
// reached, the connection is checked and, offline, the call is made again. Resolves to
// { result, offline }, offline telling whether the downloaded dictionaries answered.
export async function callWithFallback(path, params, methodsParameter) {
  const attempt = async () => {
    const methodIds = searchableMethodIds();
    if (methodIds.length === 0 && isOffline()) throw new NoOfflineDictionaryError();
    return { result: await call(path, { ...params, [methodsParameter]: methodIds }), offline: isOffline() };
  };
  if (isOffline()) return attempt();
  try {
    return await attempt();
  } catch (error) {
    if (!SERVICE_FAILURES.includes(error.code)) throw error;
    if (await checkConnection()) throw error;
    return attempt();
  }
}
