#!/usr/bin/env bash
# The operator's Windows package: laid out as shipped, and complete. Every DLL that a program or
# plugin in it imports is in the package, beside the launcher or the program, or one of Windows' own
# (found in Wine's system folder, or one of the system's API sets). A missing DLL shows here rather
# than as a launcher that does not start on a player's machine.
# Usage: package.sh WINE SOURCE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
WINE=$1 SOURCE=$2 BUILD=$3
OBJDUMP=x86_64-w64-mingw32-objdump
SYSTEM=${WINEPREFIX:-$HOME/.wine}/drive_c/windows/system32
export WINEDEBUG=-all
"$SOURCE/scripts/package-windows" "$BUILD" >/dev/null
PACKAGE=$BUILD/package/vornpatcher
zip=$BUILD/vornpatcher-windows-x64.zip
listing=$(cmake -E tar tf "$zip")
for entry in vornpatcher.exe Qt6Core.dll Qt6Widgets.dll librlottie.dll platforms/qwindows.dll imageformats/qwebp.dll \
  multimedia/windowsmediaplugin.dll vorn/lang/eng.json vorn/vorngrf.dll vorn/vorngrf.exe vorn/autoupdate.exe \
  vorn/fonts/DejaVuSans.ttf vorn/fonts/DejaVuSans-Bold.ttf vorn/fonts/LICENSE-DejaVu.txt LICENSE.txt \
  THIRD-PARTY-NOTICES.txt; do
  grep -qx "$entry" <<<"$listing" || { echo "MISSING from the zip: $entry"; exit 1; }
done
grep -q 'qoffscreen' <<<"$listing" && { echo "the tests' screenless plugin is in the package"; exit 1; }
tool_listing=$(cmake -E tar tf "$BUILD/vorn-tool-windows-x64.zip")
# The launcher lists every file it ships, itself included.
listed=$(tr -d '\r' < "$PACKAGE/vorn/vorn.files")
while read -r entry; do
  grep -qxF "$entry" <<<"$listed" || { echo "vorn/vorn.files does not list $entry"; exit 1; }
done < <(grep -v '/$' <<<"$listing")
for entry in vorn-tool.exe LICENSE.txt THIRD-PARTY-NOTICES.txt vorn-tool.md operators.md; do
  grep -qx "$entry" <<<"$tool_listing" || { echo "MISSING from vorn-tool's zip: $entry"; exit 1; }
done
# The notices name every library the launcher's folder carries; the browser's loader is there
# whenever the build has the browser.
notices=$(unzip -p "$zip" THIRD-PARTY-NOTICES.txt 2>/dev/null || cat "$PACKAGE/THIRD-PARTY-NOTICES.txt")
libraries=("Qt 6" rlottie libcurl libzip libsodium zlib "DejaVu Sans" "GCC runtime" "MinGW-w64 runtime")
if [ -f "$BUILD/bin/vorn/WebView2Loader.dll" ]; then
  grep -qx "vorn/WebView2Loader.dll" <<<"$listing" || { echo "MISSING from the zip: vorn/WebView2Loader.dll"; exit 1; }
  libraries+=("Microsoft Edge WebView2")
fi
for library in "${libraries[@]}"; do
  grep -q "$library" <<<"$notices" || { echo "THIRD-PARTY-NOTICES does not name $library"; exit 1; }
done

# The DLLs each program and plugin imports: in the package's top folder (where Windows looks first
# for the launcher and Qt's plugins), beside the program itself, or the system's.
have() {
  local names
  names=$(ls "$1" 2>/dev/null | tr '[:upper:]' '[:lower:]')
  grep -qx "$(tr '[:upper:]' '[:lower:]' <<<"$2")" <<<"$names"
}
missing=0
while read -r binary; do
  for dll in $("$OBJDUMP" -p "$binary" | awk '/DLL Name:/{print $3}'); do
    case "${dll,,}" in api-ms-win-* | ext-ms-*) continue ;; esac  # API sets: the loader's own names
    if have "$PACKAGE" "$dll" || have "$(dirname "$binary")" "$dll" || have "$SYSTEM" "$dll"; then continue; fi
    echo "MISSING: ${binary#"$PACKAGE"/} imports $dll"
    missing=1
  done
done < <(find "$PACKAGE" -name '*.exe' -o -name '*.dll')
[ "$missing" = 0 ] || exit 1
echo "every import of the package's programs and plugins is found"
