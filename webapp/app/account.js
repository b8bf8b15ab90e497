// The account view: log-in, log-out, password reset, single sign-on and networks.
import { call, fieldErrors, VALIDATION_ERROR } from './api.js';
import { el, replace } from './dom.js';
import { language, t } from './i18n.js';
import { loginUser, store } from './store.js';
import { showError, showInfo } from './notice.js';
import { checkFields, field, showFieldErrors } from './form.js';

const ssoFlavors = [['uni-login', 'sso_uniLogin'], ['wayf', 'sso_wayf'], ['azure', 'sso_azure'], ['google', 'sso_google']];

export class AccountView {
  constructor() {
    this.root = el('section', { class: 'view' });
    this.status = el('div', { 'aria-live': 'polite' });
    this.networkStatus = el('div', { 'aria-live': 'polite' });
  }

  // A change of the program's state leaves a log-in form that is being filled in alone: the view
  // is made anew only when what it shows changes.
  render() {
    const state = store.state ?? {};
    const credentials = state.credentials ?? [];
    const user = loginUser();
    const shape = JSON.stringify([language(), Boolean(state.loggedIn), credentials]);
    if (shape === this.shape) return;
    this.shape = shape;
    const parts = [el('h2', {}, t('accountTitle')), this.status];
    if (state.loggedIn) {
      parts.push(el('div', { class: 'card' },
        user ? el('p', {}, `${t('loggedInAs')} ${user.builtIn ? t('offlineUser') : user.name || user.username}${user.email ? ` (${user.email})` : ''}`) : null,
        el('button', { type: 'button', onclick: () => this.logOut() }, t('logOut'))));
    } else {
      parts.push(this.logInForm());
      parts.push(el('div', { class: 'card' }, el('h3', {}, t('ssoTitle')), el('div', { class: 'button-row' },
        ssoFlavors.map(([flavor, key]) => el('button', { type: 'button', onclick: () => this.singleSignOn(flavor) }, t(key))))));
    }
    const companies = credentials.filter(c => c.type !== 'login').map(c => el('li', {}, `${t('company')} ${c.company}`));
    if (companies.length > 0) parts.push(el('ul', {}, companies));
    parts.push(el('div', { class: 'card' }, el('h3', {}, t('networksTitle')), el('p', {}, t('networksText')),
      el('button', { type: 'button', onclick: () => this.checkNetworks() }, t('checkNetworks')), this.networkStatus));
    replace(this.root, parts);
  }

  logInForm() {
    const username = field('username', t('username'), { type: 'text', autocomplete: 'username', required: true });
    const password = field('password', t('password'), { type: 'password', autocomplete: 'current-password', required: true });
    const stay = el('input', { type: 'checkbox', id: 'stay-logged-in' });
    const form = el('form', { class: 'card', novalidate: true, onsubmit: async event => {
      event.preventDefault();
      await this.submit(form, [username, password], () => call('/login', {
        username: username.input.value, password: password.input.value, autoLogin: stay.checked ? 'true' : 'false',
      }), null);
    } },
    username.root, password.root,
    el('div', { class: 'check' }, stay, el('label', { for: 'stay-logged-in' }, t('stayLoggedIn'))),
    el('div', { class: 'button-row' },
      el('button', { type: 'submit' }, t('logIn')),
      el('button', { type: 'button', class: 'secondary', onclick: () => this.submit(form, [username], () => call('/reset', { username: username.input.value }), t('resetSent')) }, t('resetPassword'))));
    return form;
  }

  // Validation errors go under their fields; any other error is shown as its message.
  // The fields that the request needs are checked first.
  async submit(form, needed, request, doneText) {
    replace(this.status);
    if (!checkFields(form, needed)) return;
    try {
      await request();
      if (doneText) replace(this.status, showInfo(doneText));
    } catch (error) {
      if (error.code === VALIDATION_ERROR && showFieldErrors(form, fieldErrors(error))) return;
      replace(this.status, showError(error));
    }
  }

  async logOut() {
    try {
      await call('/logout');
    } catch (error) {
      replace(this.status, showError(error));
    }
  }

  async singleSignOn(flavor) {
    try {
      await call('/initiate-sso', { flavor });
    } catch (error) {
      replace(this.status, showError(error));
    }
  }

  async checkNetworks() {
    try {
      const available = await call('/networks');
      replace(this.networkStatus, showInfo(available ? t('networksAvailable') : t('networksNone')));
    } catch (error) {
      replace(this.networkStatus, showError(error));
    }
  }
}
