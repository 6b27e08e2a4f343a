// Origin-private folders standing in for the folders a user picks on the website: the directory
// picker answers one of them, and the permission calls of the handles answer what each test sets
// in sessionStorage.

// The picker answers the origin-private folder named in sessionStorage "pick". Permission
// answers come from sessionStorage "read" and "readwrite" ("granted" when unset); a request
// answers "request" (and, when granted, clears the stored refusal for the rest of the test).
export const PICKER_STAND_IN = `(() => {
  window.showDirectoryPicker = async () => {
    const name = sessionStorage.getItem('pick');
    if (!name) throw new DOMException('cancelled', 'AbortError');
    return (await navigator.storage.getDirectory()).getDirectoryHandle(name);
  };
  const proto = FileSystemHandle.prototype;
  proto.queryPermission = async ({ mode } = {}) => sessionStorage.getItem(mode ?? 'read') ?? 'granted';
  proto.requestPermission = async () => {
    const answer = sessionStorage.getItem('request') ?? 'granted';
    if (answer === 'granted') { sessionStorage.removeItem('read'); sessionStorage.removeItem('readwrite'); }
    return answer;
  };
})();`;

/** Writes `files` (relative path -> text, or bytes as an array) into the origin-private folder `name`, afresh. */
export async function makeOpfsFolder(page, name, files) {
  await page.evaluate(
    async ({ name, files }) => {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(name, { recursive: true }).catch(() => undefined);
      for (const [path, text] of Object.entries(files)) {
        let folder = await root.getDirectoryHandle(name, { create: true });
        const parts = path.split('/');
        for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
        const writable = await (await folder.getFileHandle(parts.at(-1), { create: true })).createWritable();
        await writable.write(Array.isArray(text) ? new Uint8Array(text) : text);
        await writable.close();
      }
    },
    { name, files }
  );
}

