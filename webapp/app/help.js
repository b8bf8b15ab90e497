// The help view: the two hot keys, and the support form.
import { call, fieldErrors, VALIDATION_ERROR } from './api.js';
import { el, replace } from './dom.js';
import { language, t } from './i18n.js';
import { loginUser } from './store.js';
import { showError, showInfo } from './notice.js';
import { checkFields, field, showFieldErrors } from './form.js';

export class HelpView {
  constructor() {
    this.root = el('section', { class: 'view' });
    this.status = el('div', { 'aria-live': 'polite' });
  }

  // A change of the program's state leaves a form that is being filled in alone: it is made anew
  // only for another language or another logged-in person.
  render() {
    const signedIn = loginUser();
    const user = signedIn?.builtIn ? null : signedIn;
    const shape = JSON.stringify([language(), user?.name ?? '', user?.email ?? '']);
    if (shape === this.shape) return;
    this.shape = shape;
    const name = field('name', t('name'), { type: 'text', autocomplete: 'name', required: true, value: user?.name ?? '' });
    const email = field('email', t('email'), { type: 'email', autocomplete: 'email', required: true, value: user?.email ?? '' });
    const subject = field('subject', t('subject'), { type: 'text' });
    const message = field('message', t('message'), { rows: '6', required: true }, 'textarea');
    const attach = el('input', { type: 'checkbox', id: 'attach-log' });
    const form = el('form', { class: 'card', novalidate: true, onsubmit: async event => {
      event.preventDefault();
      replace(this.status);
      if (!checkFields(form, [name, email, subject, message])) return;
      try {
        await call('/support-request', {
          name: name.input.value, email: email.input.value, subject: subject.input.value,
          message: message.input.value, attachLog: attach.checked ? 'true' : 'false',
        });
        form.reset();
        replace(this.status, showInfo(t('supportSent')));
      } catch (error) {
        if (error.code === VALIDATION_ERROR && showFieldErrors(form, fieldErrors(error))) return;
        replace(this.status, showError(error));
      }
    } },
    name.root, email.root, subject.root, message.root,
    el('div', { class: 'check' }, attach, el('label', { for: 'attach-log' }, t('attachLog'))),
    el('button', { type: 'submit' }, t('send')));
    replace(this.root, el('h2', {}, t('helpTitle')), hotKeys(),
      el('h3', {}, t('supportTitle')), this.status, form);
  }
}

// What the keys do wherever the focus is: Ctrl+Alt+C looks the selected text up and shows the
// answer, Ctrl+Alt+S brings the window forward or minimises it when it is in front.
function hotKeys() {
  const key = (...names) => el('kbd', {}, names.flatMap((name, index) => [index > 0 ? '+' : null, el('kbd', {}, name)]));
  return el('section', { class: 'card', 'aria-labelledby': 'hot-keys-title' },
    el('h3', { id: 'hot-keys-title' }, t('hotKeysTitle')),
    el('dl', { class: 'facts hot-keys' },
      el('dt', {}, key('Ctrl', 'Alt', 'C')), el('dd', {}, t('hotKeyLookUp')),
      el('dt', {}, key('Ctrl', 'Alt', 'S')), el('dd', {}, t('hotKeyShow'))));
}
