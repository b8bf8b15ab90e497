// Danish and English texts; the program's "/state" says which.
const texts = {
  da: {
    appName: 'Tavimoro 5',
    navSearch: 'Søg', navDictionaries: 'Ordbøger', navAccount: 'Konto', navSettings: 'Indstillinger', navHelp: 'Hjælp',
    offlineBanner: 'Du er offline. Søgning bruger dine hentede ordbøger.', checkConnection: 'Prøv forbindelsen igen',
    offlineNothingDownloaded: 'Du er offline, og ingen ordbøger er hentet.',
    firstStepsTitle: 'Ingen forbindelse og ingen hentede ordbøger',
    firstStepsText: 'Tavimoro kan ikke nå ordbogstjenesten, og der er endnu ikke hentet nogen ordbog til brug uden forbindelse. '
      + 'Opret forbindelse til internettet, og prøv forbindelsen igen. Hent derefter en ordbog under Ordbøger, '
      + 'så kan du også søge, når du er offline.',
    searchLabel: 'Søg efter et ord', searchButton: 'Søg', noMethods: 'Vælg mindst én ordbog under Ordbøger.',
    completions: 'Forslag', noResult: 'Ingen resultater.', didYouMean: 'Mente du:', resultsFor: 'Resultater for',
    loading: 'Henter…',
    articleTooLarge: 'Artiklen er for stor til at blive vist.',
    dictionariesTitle: 'Ordbøger', useInSearch: 'Brug i søgning', publisher: 'Udgiver',
    state_notDownloaded: 'Ikke hentet', state_isDownloading: 'Hentes…', state_isDownloaded: 'Hentet til offline brug',
    state_isUpdating: 'Opdateres…', state_unknown: 'Ukendt',
    download: 'Hent til offline brug', downloadStarted: 'Hentningen er startet.', downloadRefused: 'Ordbogen kunne ikke hentes.',
    noDictionaries: 'Ingen ordbøger.', downloadFailed: 'Hentningen mislykkedes.',
    cause_noAnswer: 'Ordbogstjenesten svarer ikke.', cause_noConnection: 'Der er ingen forbindelse til ordbogstjenesten.',
    cause_refused: 'Ordbogstjenesten afviste forespørgslen.', cause_failed: 'Filen kunne ikke hentes eller bruges.',
    accountTitle: 'Konto', username: 'Brugernavn', password: 'Adgangskode', stayLoggedIn: 'Forbliv logget ind',
    logIn: 'Log ind', logOut: 'Log ud', resetPassword: 'Nulstil adgangskode', resetSent: 'Vi har sendt dig en e-mail.',
    ssoTitle: 'Log ind med', sso_uniLogin: 'UNI-Login', sso_wayf: 'WAYF', sso_azure: 'Microsoft', sso_google: 'Google',
    networksAvailable: 'Dit netværk giver adgang uden log-ind.', networksNone: 'Ingen netværk giver adgang.',
    networksTitle: 'Adgang via netværk',
    networksText: 'Skoler og arbejdspladser kan give adgang til ordbøgerne uden log-ind, når du er på deres netværk.',
    checkNetworks: 'Se efter netværk', loggedInAs: 'Logget ind som', offlineUser: 'Offline Bruger', company: 'Adgang via',
    settingsTitle: 'Indstillinger', alwaysOnTop: 'Altid øverst', autoStart: 'Start med computeren',
    docking: 'Placering', docking_none: 'Fri', docking_left: 'Venstre kant', docking_right: 'Højre kant',
    offlineMode: 'Offline tilstand', version: 'Version', online: 'Forbindelse', isOnline: 'Online', isOffline: 'Offline',
    language: 'Sprog',
    helpTitle: 'Hjælp', name: 'Navn', email: 'E-mail', subject: 'Emne', message: 'Besked', attachLog: 'Vedhæft log',
    send: 'Send', supportSent: 'Tak, din besked er sendt.', supportTitle: 'Skriv til os',
    hotKeysTitle: 'Genvejstaster',
    hotKeyLookUp: 'Slår den tekst op, du har markeret i et andet program, og viser svaret her.',
    hotKeyShow: 'Henter vinduet frem, eller minimerer det, når det allerede er forrest.',
    downloadedAnswer_noAnswer: 'Ordbogstjenesten svarer ikke: svaret kommer fra dine hentede ordbøger.',
    downloadedAnswer_noConnection: 'Der er ingen forbindelse til ordbogstjenesten: svaret kommer fra dine hentede ordbøger.',
    downloadedAnswer_refused: 'Ordbogstjenesten kunne ikke svare: svaret kommer fra dine hentede ordbøger.',
    noOfflineDictionary: 'Du er offline, og ingen af de valgte ordbøger er hentet til offline brug.',
    stillOfflineAt: 'Stadig offline (prøvet kl. {time}).',
    required: 'Udfyld feltet.', invalidEmail: 'Skriv en gyldig e-mailadresse.',
    kind_translation: 'oversættelse', kind_monolingual: 'etsproget', kind_bilingual: 'tosproget',
    kind_definition: 'definitioner', kind_synonyms: 'synonymer', kind_thesaurus: 'begrebsordbog', kind_spelling: 'retskrivning',
    completion_smart: 'forslag', completion_fuzzy: 'lignende stavning',
    error_42: 'Der opstod en fejl i programmet.', error_2700: 'Ordbogstjenesten kunne ikke svare.',
    error_2702: 'Forkert brugernavn eller adgangskode.', error_2704: 'Der er ingen forbindelse til netværket.',
    error_2705: 'En af værdierne er ugyldig.', error_page: 'Programmet svarede ikke.',
    error: 'Fejl',
  },
  en: {
    appName: 'Tavimoro 5',
    navSearch: 'Search', navDictionaries: 'Dictionaries', navAccount: 'Account', navSettings: 'Settings', navHelp: 'Help',
    offlineBanner: 'You are offline. Search uses your downloaded dictionaries.', checkConnection: 'Try the connection again',
    offlineNothingDownloaded: 'You are offline, and no dictionaries are downloaded.',
    firstStepsTitle: 'No connection and no downloaded dictionaries',
    firstStepsText: 'Tavimoro cannot reach the dictionary service, and no dictionary has been downloaded for use without a '
      + 'connection yet. Connect to the internet and try the connection again. Then download a dictionary under '
      + 'Dictionaries, so that you can search when you are offline too.',
    searchLabel: 'Search for a word', searchButton: 'Search', noMethods: 'Choose at least one dictionary under Dictionaries.',
    completions: 'Suggestions', noResult: 'No results.', didYouMean: 'Did you mean:', resultsFor: 'Results for',
    loading: 'Loading…',
    articleTooLarge: 'The article is too large to be shown.',
    dictionariesTitle: 'Dictionaries', useInSearch: 'Use in search', publisher: 'Publisher',
    state_notDownloaded: 'Not downloaded', state_isDownloading: 'Downloading…', state_isDownloaded: 'Downloaded for offline use',
    state_isUpdating: 'Updating…', state_unknown: 'Unknown',
    download: 'Download for offline use', downloadStarted: 'The download has started.', downloadRefused: 'The dictionary could not be downloaded.',
    noDictionaries: 'No dictionaries.', downloadFailed: 'The download failed.',
    cause_noAnswer: 'The dictionary service does not answer.', cause_noConnection: 'There is no connection to the dictionary service.',
    cause_refused: 'The dictionary service refused the request.', cause_failed: 'The file could not be downloaded or used.',
    accountTitle: 'Account', username: 'User name', password: 'Password', stayLoggedIn: 'Stay logged in',
    logIn: 'Log in', logOut: 'Log out', resetPassword: 'Reset password', resetSent: 'We have sent you an e-mail.',
    ssoTitle: 'Log in with', sso_uniLogin: 'UNI-Login', sso_wayf: 'WAYF', sso_azure: 'Microsoft', sso_google: 'Google',
    networksAvailable: 'Your network gives access without logging in.', networksNone: 'No network gives access.',
    networksTitle: 'Access through your network',
    networksText: 'Schools and workplaces can give access to the dictionaries without logging in while you are on their network.',
    checkNetworks: 'Look for networks', loggedInAs: 'Logged in as', offlineUser: 'Offline user', company: 'Access through',
    settingsTitle: 'Settings', alwaysOnTop: 'Always on top', autoStart: 'Start with the computer',
    docking: 'Position', docking_none: 'Free', docking_left: 'Left edge', docking_right: 'Right edge',
    offlineMode: 'Offline mode', version: 'Version', online: 'Connection', isOnline: 'Online', isOffline: 'Offline',
    language: 'Language',
    helpTitle: 'Help', name: 'Name', email: 'E-mail', subject: 'Subject', message: 'Message', attachLog: 'Attach log',
    send: 'Send', supportSent: 'Thank you, your message has been sent.', supportTitle: 'Write to us',
    hotKeysTitle: 'Keyboard shortcuts',
    hotKeyLookUp: 'Looks up the text you have selected in another program and shows the answer here.',
    hotKeyShow: 'Brings the window to the front, or minimises it when it is already in front.',
    downloadedAnswer_noAnswer: 'The dictionary service does not answer: the answer comes from your downloaded dictionaries.',
    downloadedAnswer_noConnection: 'There is no connection to the dictionary service: the answer comes from your downloaded dictionaries.',
    downloadedAnswer_refused: 'The dictionary service could not answer: the answer comes from your downloaded dictionaries.',
    noOfflineDictionary: 'You are offline, and none of the chosen dictionaries is downloaded for offline use.',
    stillOfflineAt: 'Still offline (tried at {time}).',
    required: 'Please fill in this field.', invalidEmail: 'Please enter a valid e-mail address.',
    kind_translation: 'translation', kind_monolingual: 'monolingual', kind_bilingual: 'bilingual',
    kind_definition: 'definitions', kind_synonyms: 'synonyms', kind_thesaurus: 'thesaurus', kind_spelling: 'spelling',
    completion_smart: 'suggested', completion_fuzzy: 'similar spelling',
    error_42: 'Something went wrong in the program.', error_2700: 'The dictionary service could not answer.',
    error_2702: 'Wrong user name or password.', error_2704: 'There is no network connection.',
    error_2705: 'One of the values is not valid.', error_page: 'The program did not answer.',
    error: 'Error',
  },
};

let current = 'da';

export function setLanguage(code) {
  current = code in texts ? code : 'da';
  document.documentElement.lang = current;
}

export function language() {
  return current;
}

// The text of the key, with {name} places filled from values.
export function t(key, values = {}) {
  const text = texts[current][key] ?? key;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

export function hasText(key) {
  return key in texts[current];
}
