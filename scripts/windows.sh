#!/usr/bin/env bash
# Cross-builds the client and the teacher's server for 64-bit Windows with Debian's mingw-w64 and
# makes the folder a school copies to its lab PCs and the one the teacher unzips, with their zips:
#   build-windows/quadrivo-windows/      quadrivo.exe, Qt and compiler DLLs, plugins, translations,
#                                        quadrivo.ini (sample), delmedia.bat, media/,
#                                        avvia-quadrivo.bat (the lab's launcher)
#   build-windows/quadrivo-windows.zip
#   build-windows/quadrivo-server-windows/  quadrivo-server.exe, Qt and compiler DLLs,
#                                        sqldrivers/qsqlite.dll, tls/, platforms/ and fonts/ (the
#                                        archive's PDF), translations, quadrivo.ini,
#                                        avvia-verifica.bat, "Quadrivo docente.bat" (the teacher's
#                                        launchers), LEGGIMI.txt
#   build-windows/quadrivo-server-windows.zip
# Qt 6.4.2 for Windows comes from ../shared/qt6-windows/ (a ready build) when it is there, else it
# is built once from Debian's qt6-base source package (about an hour on two cores). Either way it
# is kept in a cache outside the checkout: QUADRIVO_CACHE, default ~/.cache/quadrivo.
#   --test     also builds the client's test programs (the windows stage of scripts/test.sh)
# Prints the Qt folder on its last line ("qt=...") for the callers that run the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
radice=$PWD
con_test=OFF
for a in "$@"; do
  case "$a" in
    --test) con_test=ON ;;
    *) echo "windows.sh: unknown option $a" >&2; exit 2 ;;
  esac
done

bash scripts/dipendenze.sh --windows

versione=6.4.2
cache=${QUADRIVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quadrivo}
qt=$cache/qt6-win-$versione/qt6-win
# ../shared beside the repository; from a worktree, beside the main checkout.
pronto=${QUADRIVO_QT_WINDOWS:-}
for base in "$radice" "$(cd "$(git rev-parse --git-common-dir 2>/dev/null || echo .)/.." && pwd)"; do
  f=$base/../shared/qt6-windows/qt6-windows-$versione.tar.xz
  if [ -z "$pronto" ] && [ -f "$f" ]; then pronto=$f; fi
done
toolchain=$radice/cmake/mingw-w64.cmake
gcc_dll=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
mingw_dll=/usr/x86_64-w64-mingw32/lib

# Builds Qt from Debian's source of the same version as the Linux Qt, with the options of the
# ready build: no Sql, OpenGL, D-Bus, ICU or tablet input; Qt's own copies of the image and font
# libraries (Debian ships no Windows builds of them).
costruisci_qt() {
  local lavoro=$cache/qt6-base-sorgente
  mkdir -p "$lavoro"
  if ! ls "$lavoro"/qt6-base_"$versione"*.orig.tar.xz >/dev/null 2>&1; then
    if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      # Same archive and key as Debian's own entry, which apt requires of a second entry.
      printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
        'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
        > /etc/apt/sources.list.d/quadrivo-sorgenti.sources
      apt-get update -qq
    fi
    (cd "$lavoro" && apt-get source --download-only qt6-base="$versione*")
  fi
  rm -rf "$lavoro/qtbase-everywhere-src-$versione"
  tar -xJf "$lavoro"/qt6-base_"$versione"*.orig.tar.xz -C "$lavoro"
  # 6.4.2 compiles dynamic-GL code in the Windows plugin even without OpenGL.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$lavoro/qtbase-everywhere-src-$versione/src/plugins/platforms/windows/qwindowswindow.cpp"
  local destinazione
  destinazione=$(dirname "$qt")
  rm -rf "$qt"
  cmake -G Ninja -S "$lavoro/qtbase-everywhere-src-$versione" -B "$lavoro/build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_INSTALL_PREFIX="$qt" \
    -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_icu=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  cmake --build "$lavoro/build" --parallel
  cmake --install "$lavoro/build"
  rm -rf "$qt/doc" "$lavoro/build" "$lavoro/qtbase-everywhere-src-$versione"
  mkdir -p "$destinazione"
}

# A ready build is unpacked again whenever its checksum changes: a newer tarball may keep its name.
if [ -n "$pronto" ] && [ -f "$pronto" ]; then
  somma=$(cut -d' ' -f1 "$pronto.sha256" 2>/dev/null || true)
  [ -n "$somma" ] || somma=$(sha256sum "$pronto" | cut -d' ' -f1)
  if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] ||
    [ "$(cat "$(dirname "$qt")/sha256" 2>/dev/null)" != "$somma" ]; then
    echo "windows.sh: Qt $versione for Windows from $pronto"
    rm -rf "$(dirname "$qt")"
    mkdir -p "$(dirname "$qt")"
    tar -xJf "$pronto" -C "$(dirname "$qt")"
    echo "$somma" > "$(dirname "$qt")/sha256"
  fi
elif [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "windows.sh: building Qt $versione for Windows from Debian's source (once)"
  costruisci_qt
fi

cartella=build-windows
cmake -G Ninja -S . -B "$cartella" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUADRIVO_BENCH=OFF >/dev/null
if [ "$con_test" = ON ]; then
  cmake --build "$cartella" -j"$(nproc)"
else
  cmake --build "$cartella" -j"$(nproc)" --target quadrivo quadrivo-server
fi

# The DLLs a program or plugin needs that are Qt's or the compiler's, and theirs in turn.
dll_necessarie() {
  local da_vedere=("$@") viste=() f n d
  while [ ${#da_vedere[@]} -gt 0 ]; do
    f=${da_vedere[0]}
    da_vedere=("${da_vedere[@]:1}")
    for n in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
      for d in "$qt/bin" "$gcc_dll" "$mingw_dll"; do
        if [ -f "$d/$n" ] && [[ " ${viste[*]-} " != *" $n "* ]]; then
          viste+=("$n")
          da_vedere+=("$d/$n")
          echo "$d/$n"
        fi
      done
    done
  done
}

# The folder for the lab PCs. Qt finds the platform, style and image plugins in the folders
# beside the program, and its translations through qt.conf.
uscita=$cartella/quadrivo-windows
rm -rf "$uscita" "$cartella/quadrivo-windows.zip"
mkdir -p "$uscita"/{platforms,styles,imageformats,translations,media}
cp "$cartella/quadrivo.exe" "$uscita/"
x86_64-w64-mingw32-strip "$uscita/quadrivo.exe"
for m in Core Gui Widgets Network; do cp "$qt/bin/Qt6$m.dll" "$uscita/"; done
cp "$gcc_dll/libstdc++-6.dll" "$gcc_dll/libgcc_s_seh-1.dll" "$mingw_dll/libwinpthread-1.dll" \
  "$uscita/"
cp "$qt/plugins/platforms/qwindows.dll" "$uscita/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$uscita/styles/"
cp "$qt/plugins/imageformats/"{qgif,qjpeg,qico}.dll "$uscita/imageformats/"
cp /usr/share/qt6/translations/{qt,qtbase}_it.qm "$uscita/translations/"
printf '[Paths]\r\nTranslations = translations\r\n' > "$uscita/qt.conf"
# The sample settings are the built-in defaults: a school changes them on every PC and on the
# server together.
printf '%s\r\n' '; Impostazioni di Quadrivo: le stesse su ogni PC e sul server del docente.' \
  'codice_client=qv7k2m9x4p' 'chiave_iniziale_testo=173' 'chiave_iniziale_file=91' \
  > "$uscita/quadrivo.ini"
# The same cleanup the media packer (quadrivo-server pack-media) writes next to the media.
printf '%s\r\n' '@echo off' \
  'rem Removes what a test left in media\: every file whose name begins with "_".' \
  'cd /d "%~dp0"' 'if exist "media\_*" del /f /q "media\_*"' > "$uscita/delmedia.bat"
# The launcher a lab's shortcut points to: settings and media put in place at every start.
sed 's/\r*$/\r/' packaging/windows/avvia-quadrivo.bat > "$uscita/avvia-quadrivo.bat"
cp README.md "$uscita/LEGGIMI.md"
(cd "$cartella" && zip -qr quadrivo-windows.zip quadrivo-windows)
echo "windows.sh: $radice/$uscita and $radice/$cartella/quadrivo-windows.zip"

# The folder the teacher unzips: the server, what it loads, and the launcher that serves a test.
server=$cartella/quadrivo-server-windows
rm -rf "$server" "$cartella/quadrivo-server-windows.zip"
mkdir -p "$server"/{sqldrivers,tls,translations,platforms,fonts}
cp "$cartella/quadrivo-server.exe" "$server/"
x86_64-w64-mingw32-strip "$server/quadrivo-server.exe"
cp "$qt/plugins/sqldrivers/qsqlite.dll" "$server/sqldrivers/"
# The page is plain HTTP, but Qt's web server looks for a TLS backend and complains without one.
cp "$qt/plugins/tls/qschannelbackend.dll" "$server/tls/"
# The archive (results --archive) draws PDF: Qt's GUI with its Windows plugin, and the font it
# loads from fonts/ beside the program, with its licence.
cp "$qt/plugins/platforms/qwindows.dll" "$server/platforms/"
cp /usr/share/fonts/truetype/liberation2/LiberationSans-{Regular,Bold}.ttf "$server/fonts/"
cp /usr/share/doc/fonts-liberation2/copyright "$server/fonts/LICENZA-Liberation.txt"
dll_necessarie "$server/quadrivo-server.exe" "$server/sqldrivers/qsqlite.dll" \
  "$server/tls/qschannelbackend.dll" "$server/platforms/qwindows.dll" |
  xargs -r cp -t "$server/"
# The compiler's DLLs come with their symbols: a tenth of the size without.
for f in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  [ -f "$server/$f" ] && x86_64-w64-mingw32-strip --strip-unneeded "$server/$f"
done
cp /usr/share/qt6/translations/{qt,qtbase}_it.qm "$server/translations/"
printf '[Paths]\r\nTranslations = translations\r\n' > "$server/qt.conf"
cp "$uscita/quadrivo.ini" "$server/quadrivo.ini"
sed 's/\r*$/\r/' packaging/windows/avvia-verifica.bat > "$server/avvia-verifica.bat"
sed 's/\r*$/\r/' packaging/windows/quadrivo-docente.bat > "$server/Quadrivo docente.bat"
# Notepad reads UTF-8 by its mark.
{ printf '\xef\xbb\xbf'; sed 's/\r*$/\r/' packaging/windows/LEGGIMI-server.txt; } \
  > "$server/LEGGIMI.txt"
(cd "$cartella" && zip -qr quadrivo-server-windows.zip quadrivo-server-windows)
echo "windows.sh: $radice/$server and $radice/$cartella/quadrivo-server-windows.zip"
echo "qt=$qt"
