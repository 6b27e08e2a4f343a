// Keeps secret settings (the subtitle-service key) encrypted at rest: local storage holds only
// an AES-GCM envelope, and the AES key itself is a non-extractable CryptoKey kept in IndexedDB,
// so the secret cannot be read back from storage as text.
import { createStore, del, get, set, type UseStore } from 'idb-keyval';

const VAULT_DATABASE = 'tavelo_secrets';
const VAULT_STORE = 'keys';
const CIPHER_KEY_ID = 'settings_cipher_key';
const IV_BYTES = 12;

/** The stored form of a secret: base64 of the IV and of the AES-GCM cipher text. */
export interface SealedSecret {
  alg: 'AES-GCM';
  iv: string;
  data: string;
}

let vaultStore: UseStore | null = null;
let cipherKeyPromise: Promise<CryptoKey> | null = null;

function store(): UseStore {
  vaultStore ??= createStore(VAULT_DATABASE, VAULT_STORE);
  return vaultStore;
}

function cipherKey(): Promise<CryptoKey> {
  cipherKeyPromise ??= (async () => {
    if (typeof crypto === 'undefined' || !crypto.subtle) throw new Error('Web Crypto is not available');
    const stored = await get<CryptoKey>(CIPHER_KEY_ID, store());
    if (stored) return stored;
    const created = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await set(CIPHER_KEY_ID, created, store());
    return created;
  })();
  // A failed attempt (no IndexedDB yet, refused access) may succeed later.
  cipherKeyPromise.catch(() => (cipherKeyPromise = null));
  return cipherKeyPromise;
}

export function isSealedSecret(value: unknown): value is SealedSecret {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return record.alg === 'AES-GCM' && typeof record.iv === 'string' && typeof record.data === 'string';
}

/** Seals a secret text; the empty text is no secret and is stored as it is. */
export async function sealSecret(value: unknown): Promise<SealedSecret | ''> {
  if (typeof value !== 'string') throw new TypeError(`a secret must be text, got ${typeof value}`);
  if (value === '') return '';
  const key = await cipherKey();
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const cipherText = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(value));
  return { alg: 'AES-GCM', iv: toBase64(iv), data: toBase64(new Uint8Array(cipherText)) };
}

/** Opens a sealed secret; answers "" when it cannot be opened (lost key, damaged envelope). */
export async function openSecret(sealed: SealedSecret): Promise<string> {
  try {
    const key = await cipherKey();
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: fromBase64(sealed.iv) },
      key,
      fromBase64(sealed.data)
    );
    return new TextDecoder().decode(plain);
  } catch {
    return '';
  }
}

/** Deletes the cipher key (the hard reset); sealed values left anywhere can no longer be opened. */
export async function forgetSecretKey(): Promise<void> {
  cipherKeyPromise = null;
  await del(CIPHER_KEY_ID, store());
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
