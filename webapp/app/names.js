// What the program's internal words mean to a person: language codes, kinds of dictionary and
// kinds of completion, in the interface's language.
import { language, t } from './i18n.js';

const kinds = new Set(['translation', 'monolingual', 'bilingual', 'definition', 'synonyms', 'thesaurus', 'spelling']);

// "da" reads "dansk" in Danish and "Danish" in English; a tag that is not a language is undefined.
export function languageName(code) {
  if (typeof code !== 'string' || !/^[a-z]{2,3}(-[A-Za-z0-9]{2,8})?$/.test(code)) return undefined;
  try {
    return new Intl.DisplayNames([language()], { type: 'language', fallback: 'none' }).of(code);
  } catch {
    return undefined;
  }
}

// Tags as a person reads them: languages by name, known kinds by their text; others are the
// service's own words and left out.
export function tagNames(tags) {
  const names = [];
  for (const tag of tags ?? []) {
    const name = languageName(tag) ?? (kinds.has(tag) ? t(`kind_${tag}`) : undefined);
    if (name && !names.includes(name)) names.push(name);
  }
  return names;
}

// The ordinary completion ("prefix") needs no label; the others say how they were found.
export function completionLabel(type) {
  return type === 'smart' || type === 'fuzzy' ? t(`completion_${type}`) : '';
}
