// Danish and English texts; the program's "/state" says which.
const texts = {
  da: {
    appName: 'vx7',
    navSearch: 'Søg', navDictionaries: 'Ordbøger', navAccount: 'Konto', navSettings: 'Indstillinger', navHelp: 'Hjælp',
    offlineBanner: 'Du er offline. Søgning bruger dine hentede ordbøger.', checkConnection: 'Prøv forbindelsen igen',
    stillOffline: 'Stadig offline.',
    searchLabel: 'Søg efter et ord', searchButton: 'Søg', noMethods: 'Vælg mindst én ordbog under Ordbøger.',
    completions: 'Forslag', noResult: 'Ingen resultater.', didYouMean: 'Mente du:', resultsFor: 'Resultater for',
    loading: 'Henter…',
    dictionariesTitle: 'Ordbøger', useInSearch: 'Brug i søgning', publisher: 'Udgiver',
    state_notDownloaded: 'Ikke hentet', state_isDownloading: 'Hentes…', state_isDownloaded: 'Hentet til offline brug',
    state_isUpdating: 'Opdateres…', state_unknown: 'Ukendt',
    download: 'Hent til offline brug', downloadStarted: 'Hentningen er startet.', downloadRefused: 'Ordbogen kunne ikke hentes.',
    noDictionaries: 'Ingen ordbøger.',
    accountTitle: 'Konto', username: 'Brugernavn', password: 'Adgangskode', stayLoggedIn: 'Forbliv logget ind',
    logIn: 'Log ind', logOut: 'Log ud', resetPassword: 'Nulstil adgangskode', resetSent: 'Vi har sendt dig en e-mail.',
    ssoTitle: 'Log ind med', sso_uniLogin: 'UNI-Login', sso_wayf: 'WAYF', sso_azure: 'Microsoft', sso_google: 'Google',
    networksAvailable: 'Dit netværk giver adgang uden log-ind.', networksNone: 'Ingen netværk giver adgang.',
    checkNetworks: 'Se efter netværk', loggedInAs: 'Logget ind som', company: 'Adgang via',
    settingsTitle: 'Indstillinger', alwaysOnTop: 'Altid øverst', autoStart: 'Start med computeren',
    docking: 'Placering', docking_none: 'Fri', docking_left: 'Venstre kant', docking_right: 'Højre kant',
    offlineMode: 'Offline tilstand', version: 'Version', online: 'Forbindelse', isOnline: 'Online', isOffline: 'Offline',
    language: 'Sprog',
    helpTitle: 'Hjælp', name: 'Navn', email: 'E-mail', subject: 'Emne', message: 'Besked', attachLog: 'Vedhæft log',
    send: 'Send', supportSent: 'Tak, din besked er sendt.',
    error: 'Fejl',
  },
  en: {
    appName: 'vx7',
    navSearch: 'Search', navDictionaries: 'Dictionaries', navAccount: 'Account', navSettings: 'Settings', navHelp: 'Help',
    offlineBanner: 'You are offline. Search uses your downloaded dictionaries.', checkConnection: 'Try the connection again',
    stillOffline: 'Still offline.',
    searchLabel: 'Search for a word', searchButton: 'Search', noMethods: 'Choose at least one dictionary under Dictionaries.',
    completions: 'Suggestions', noResult: 'No results.', didYouMean: 'Did you mean:', resultsFor: 'Results for',
    loading: 'Loading…',
    dictionariesTitle: 'Dictionaries', useInSearch: 'Use in search', publisher: 'Publisher',
    state_notDownloaded: 'Not downloaded', state_isDownloading: 'Downloading…', state_isDownloaded: 'Downloaded for offline use',
    state_isUpdating: 'Updating…', state_unknown: 'Unknown',
    download: 'Download for offline use', downloadStarted: 'The download has started.', downloadRefused: 'The dictionary could not be downloaded.',
    noDictionaries: 'No dictionaries.',
    accountTitle: 'Account', username: 'User name', password: 'Password', stayLoggedIn: 'Stay logged in',
    logIn: 'Log in', logOut: 'Log out', resetPassword: 'Reset password', resetSent: 'We have sent you an e-mail.',
    ssoTitle: 'Log in with', sso_uniLogin: 'UNI-Login', sso_wayf: 'WAYF', sso_azure: 'Microsoft', sso_google: 'Google',
    networksAvailable: 'Your network gives access without logging in.', networksNone: 'No network gives access.',
    checkNetworks: 'Look for networks', loggedInAs: 'Logged in as', company: 'Access through',
    settingsTitle: 'Settings', alwaysOnTop: 'Always on top', autoStart: 'Start with the computer',
    docking: 'Position', docking_none: 'Free', docking_left: 'Left edge', docking_right: 'Right edge',
    offlineMode: 'Offline mode', version: 'Version', online: 'Connection', isOnline: 'Online', isOffline: 'Offline',
    language: 'Language',
    helpTitle: 'Help', name: 'Name', email: 'E-mail', subject: 'Subject', message: 'Message', attachLog: 'Attach log',
    send: 'Send', supportSent: 'Thank you, your message has been sent.',
    error: 'Error',
  },
};

let language = 'da';

export function setLanguage(code) {
  language = code in texts ? code : 'da';
  document.documentElement.lang = language;
}

export function t(key) {
  return texts[language][key] ?? key;
}
