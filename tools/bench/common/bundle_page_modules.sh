# Sourced by the benchmarks that run page modules in node.
# bundle_page_modules WORK NAME: writes the entry read from stdin (re-exports of page modules) to
# WORK/entry.ts and bundles it with the page's vite into the ES module WORK/dist/NAME.
bundle_page_modules() {
  local work="$1" name="$2"
  local web
  web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../web" && pwd)"
  [[ -d "$web/node_modules/vite" ]] || (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
  cat > "$work/entry.ts"
  (cd "$web" && WORK="$work" NAME="$name" WEB="$web" node --input-type=module -e "
    import { build } from 'vite';
    const { WORK: work, NAME: name, WEB: web } = process.env;
    await build({ configFile: false, logLevel: 'error', root: work,
      resolve: { alias: { '\$lib': web + '/src/lib' } },
      build: { outDir: work + '/dist', emptyOutDir: true, minify: false, target: 'node20',
        lib: { entry: work + '/entry.ts', formats: ['es'], fileName: () => name } } });
  ")
}
