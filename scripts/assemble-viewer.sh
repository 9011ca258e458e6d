#!/usr/bin/env bash
# Assembles the folder "Viewer" that every backup disc carries: OkuViewer with its skin, every library
# it loads that a plain Debian desktop may lack (the suite's own, Qt, libjpeg-turbo and what they
# need), Qt's xcb and offscreen platform plugins, and a start script. Everything is found through
# $ORIGIN, so the folder runs from wherever it lies (a disc, a copied folder) with no installation.
#
# usage: assemble-viewer.sh OUT_DIR OKUVIEWER VIEWERSKIN_LIB PLATFORM_PLUGIN...
set -euo pipefail

out=$1 program=$2 skin=$3
shift 3
plugins=("$@")

# What every Debian 12 desktop has, its graphics stack included: taken from the machine, never carried.
system_lib() {
  case "$(basename "$1")" in
    ld-linux*|libc.so*|libm.so*|libdl.so*|libpthread.so*|librt.so*|libresolv.so*|libutil.so*) return 0 ;;
    libstdc++.so*|libgcc_s.so*) return 0 ;;
    libGL.so*|libGLX.so*|libGLdispatch.so*|libEGL.so*|libOpenGL.so*|libdrm.so*|libgbm.so*) return 0 ;;
    libX11.so*|libxcb.so*|libXau.so*|libXdmcp.so*|libX11-xcb.so*|libICE.so*|libSM.so*) return 0 ;;
    libz.so*|liblzma.so*|libzstd.so*|liblz4.so*|libbz2.so*|libbrotli*.so*) return 0 ;;
    libsystemd.so*|libdbus-1.so*|libcap.so*|libgcrypt.so*|libgpg-error.so*|libuuid.so*|libbsd.so*) return 0 ;;
    libmd.so*|libexpat.so*|libglib-2.0.so*|libpcre2-8.so*|libicu*.so*) return 0 ;;
    libfontconfig.so*|libfreetype.so*|libpng16.so*|libharfbuzz.so*|libgraphite2.so*) return 0 ;;
  esac
  return 1
}

tmp="$out.tmp"
rm -rf "$tmp"
mkdir -p "$tmp/plugins/platforms"
cp "$program" "$tmp/OkuViewer"
cp "$skin" "$tmp/"
for p in "${plugins[@]}"; do cp "$p" "$tmp/plugins/platforms/"; done

# The libraries of every file carried, and theirs, until nothing new comes (found where the build
# finds them).
declare -A seen=()
queue=("$program" "$skin" "${plugins[@]}")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r name path; do
    [ -n "$path" ] || continue
    if [ "$path" = "not" ]; then echo "assemble-viewer: $file needs $name, which is not found" >&2; exit 1; fi
    system_lib "$name" && continue
    [ -n "${seen[$name]:-}" ] && continue
    seen[$name]=1
    cp -L "$path" "$tmp/$name"
    queue+=("$path")
  done < <(ldd "$file" | awk '/=>/ { print $1, $3 }')
done

for f in "$tmp"/*.so* "$tmp/OkuViewer"; do patchelf --set-rpath '$ORIGIN' "$f"; done
for f in "$tmp"/plugins/platforms/*.so; do patchelf --set-rpath '$ORIGIN/../..' "$f"; done

# Qt looks for its plugins beside the program, not where the build machine keeps them.
printf '[Paths]\nPrefix=.\nPlugins=plugins\n' > "$tmp/qt.conf"
cat > "$tmp/OkuViewer.sh" <<'SCRIPT'
#!/bin/sh
# Starts OkuViewer from this folder with its own libraries and plugins, whatever the machine has set.
here=$(cd "$(dirname "$0")" && pwd)
unset LD_LIBRARY_PATH QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH
exec "$here/OkuViewer" "$@"
SCRIPT
chmod 755 "$tmp/OkuViewer.sh" "$tmp/OkuViewer"

rm -rf "$out"
mv "$tmp" "$out"
