// The connection to the online service as the page sees it. A look-up asks the service through
// the program; when the service has not answered within a short time, or cannot answer, the
// downloaded dictionaries answer at once, and the service's own answer still counts when it comes.
// A failed request starts the program's connection check, instead of waiting for the next poll.
import { call } from './api.js';
import { store, loadState, downloadedMethodIds, setServiceTrouble } from './store.js';

// How long a look-up waits for the service before the downloaded dictionaries answer: well above
// the few hundred milliseconds that the service takes on a good day, and short enough that a
// person who has typed a word is not left waiting.
export const SERVICE_PATIENCE_MS = 1500;

// Raised when the program is offline and no chosen dictionary is downloaded.
export class NoOfflineDictionaryError extends Error {
  constructor() {
    super('no downloaded dictionary');
    this.code = 'noOfflineDictionary';
  }
}

// Why the service gave no answer, for a failure that is the service's: the program names the
// cause of a failed call ("noAnswer", "noConnection", "refused"); the session's code for a failed
// service request has none. Null for anything else (the service's own refusals have their texts).
export function serviceFailureCause(error) {
  if (error?.code !== 42 && error?.code !== 2700) return null;
  return error.data?.cause ?? 'unknown';
}

let checking = null;

// One check at a time: callers that arrive while it runs share its answer.
export function checkConnection() {
  if (!checking) {
    checking = (async () => {
      try {
        const reply = await call('/check-connection');
        await loadState();
        // The program's probe reached the service.
        if (reply.isOnline) serviceAnswered();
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

// A call to the service that failed: remembered until the service answers again, and the
// connection checked in the background.
export function serviceFailed(cause) {
  setServiceTrouble(cause);
  // The check also ends an offline mode that the person chose, which a late failure must not.
  if (!isOffline() && !store.state?.isForcedOfflineByUser) checkConnection().catch(() => {});
}

export function serviceAnswered() {
  setServiceTrouble(null);
}

// The chosen methods that can answer now: offline only those of downloaded dictionaries.
export function searchableMethodIds() {
  return isOffline() ? downloadedMethodIds() : store.methodIds;
}

const patience = () => new Promise(resolve => setTimeout(resolve, SERVICE_PATIENCE_MS));

// Calls the route with the chosen methods under methodsParameter and hands each answer worth
// showing to `answer({ result, fromDownloaded })`: offline, the downloaded dictionaries' only;
// online, the service's, or first the downloaded dictionaries' when the service is slow and then
// the service's when it comes, or the downloaded dictionaries' when the service fails. Resolves
// when the look-up is over; rejects when nothing could answer, with the service's error.
// The downloaded dictionaries are asked as "fallback" in place of a service that was asked the
// same (it is slow, or failed on its side), and as "downloaded" when the service has not seen the
// look-up (offline, or no connection): the program logs only those as searches to tell the
// service later.
export async function lookUp(path, params, methodsParameter, answer) {
  const downloaded = downloadedMethodIds();
  const fromDownloaded = async source => answer({
    result: await call(path, { ...params, [methodsParameter]: downloaded, source }),
    fromDownloaded: true,
  });
  if (isOffline()) {
    if (downloaded.length === 0) throw new NoOfflineDictionaryError();
    await fromDownloaded('downloaded');
    return;
  }
  const online = call(path, { ...params, [methodsParameter]: store.methodIds })
    .then(result => ({ result }), error => ({ error }));
  let answeredFromDownloaded = false;
  if (downloaded.length > 0 && await Promise.race([online, patience()]) === undefined) {
    setServiceTrouble('noAnswer');
    await fromDownloaded('fallback');
    answeredFromDownloaded = true;
  }
  const outcome = await online;
  if ('result' in outcome) {
    serviceAnswered();
    answer({ result: outcome.result, fromDownloaded: false });
    return;
  }
  const cause = serviceFailureCause(outcome.error);
  if (cause !== null) serviceFailed(cause);
  if (answeredFromDownloaded) return;
  if (cause === null || downloaded.length === 0) throw outcome.error;
  await fromDownloaded(cause === 'noConnection' ? 'downloaded' : 'fallback');
}
