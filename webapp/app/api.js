// Calls to the program's local API: every route answers 200 with {"result"} or {"error"}.
export class ApiError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}

export const VALIDATION_ERROR = 20000;

export async function call(path, params = {}) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    query.append(name, Array.isArray(value) ? value.join(',') : String(value));
  }
  const text = query.toString();
  const response = await fetch(text ? `${path}?${text}` : path);
  if (!response.ok) throw new ApiError(42, `HTTP ${response.status}`);
  const body = await response.json();
  if (body.error) throw new ApiError(body.error.code, body.error.message, body.error.data);
  return body.result;
}

// The service's per-field validation texts, {field: text}, from a code 20000 error.
export function fieldErrors(error) {
  const fields = error?.data?.validationErrors ?? {};
  const texts = {};
  for (const [field, rules] of Object.entries(fields)) {
    texts[field] = Object.values(rules)[0] ?? '';
  }
  return texts;
}

// The /search reply's method texts are unpadded base64url of UTF-8.
export function decodeBase64Url(text) {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  const bytes = Uint8Array.from(atob(base64 + '='.repeat((4 - base64.length % 4) % 4)), c => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}
