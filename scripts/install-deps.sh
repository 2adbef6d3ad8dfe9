#!/usr/bin/env bash
# Installs everything CorvexPDF needs to build, run and test on Debian 12. Safe to rerun; quick
# when everything is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # core libraries
  libbrotli-dev nlohmann-json3-dev zlib1g-dev libqpdf-dev libmupdf-dev libfreetype-dev libharfbuzz-dev
  libpng-dev  # picture embedding
  libzip-dev  # ZIP archives: split parts, extracted images and page pictures; the Word writer's package
  libzxing-dev  # barcodes and QR codes: making and reading them
  libicu-dev  # password protection: passwords are normalised to NFKC before hashing
  # text recognition: the engine and the languages recognised out of the box (docs/ocr.md)
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-spa tesseract-ocr-ita
  tesseract-ocr-por tesseract-ocr-nld tesseract-ocr-rus tesseract-ocr-ukr tesseract-ocr-ell tesseract-ocr-chi-sim tesseract-ocr-jpn
  libcli11-dev libcpp-httplib-dev libssl-dev  # command line, serve mode (httplib.h includes OpenSSL's headers)
  libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg62-turbo-dev  # what the static MuPDF links against
  libbenchmark-dev clang libclang-rt-14-dev  # benchmarks; libFuzzer targets (clang builds only)
  time  # CPU times of whole commands in the side-by-side benchmarks
  ccache  # repeated builds of unchanged sources (test runs on fresh checkouts) come from the cache
  # desktop program
  libgtk-4-dev libwebkitgtk-6.0-dev
  # tests: unit tests, the desktop program under Xvfb driven through WebDriver, other readers' checks
  libgtest-dev webkit2gtk-driver xvfb xauth xdotool x11-utils imagemagick qpdf mupdf-tools poppler-utils ghostscript
  chromium  # browser-mode end-to-end tests (Playwright drives it)
  clang-format
  xclip  # reads the desktop clipboard back in the recognition test
  ocrmypdf  # the recognition benchmark's reference tool (bench/)
  python3-docx zbar-tools libreoffice-writer-nogui  # readers of the Word files and codes we write
  # fonts the editor shows its interface with
  fonts-dejavu-core
  # fonts staged into the content store for display and embedding (assets/fonts.cmake)
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-urw-base35 fonts-dejavu-extra fonts-ebgaramond-extra
  fonts-adf-gillius fonts-lato fonts-open-sans fonts-roboto-unhinted fonts-cabin fonts-noto-core fonts-noto-cjk
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, exactly as locked; skipped when the lock has not changed since the last install.
lock_stamp=node_modules/.corvex-lock.sha256
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$lock_stamp" ] || [ "$(cat "$lock_stamp")" != "$lock_sum" ]; then
  echo "install-deps: installing npm packages"
  npm ci --omit=optional --no-audit --no-fund --loglevel=error
  echo "$lock_sum" > "$lock_stamp"
fi
