#!/usr/bin/env bash
# Builds the audio libraries that the Windows engines link in: libsndfile with FLAC, Ogg,
# Vorbis, Opus and MP3 (mpg123 to read, LAME because libsndfile takes MP3 only with both), as
# static libraries cross-compiled with mingw-w64, from Debian's own source packages.
#
# Debian has no mingw build of these libraries, so the script fetches their source packages
# with apt-get source (the versions the machine's Debian archive serves, each file checked by
# apt against the archive's signed index) and builds them into a prefix with pkg-config files
# for static linking. The prefix is kept in a cache outside the clone, keyed by this script,
# the cross toolchain file, the compiler and the source versions: a later run with the same
# key builds nothing. The prefix path is printed as the last line of standard output, and the
# link "current" in the cache folder points at it (the Windows toolchain file's default).
#
#   scripts/build-windows-deps.sh            build (or find) the prefix
# Environment: KASPREL_WINDOWS_DEPS_CACHE    the cache folder (/var/cache/kasprel-windows-deps)
#              KASPREL_WINDOWS_DEPS_JOBS     parallel compile jobs (the number of cores)
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)
cache=${KASPREL_WINDOWS_DEPS_CACHE:-/var/cache/kasprel-windows-deps}
jobs=${KASPREL_WINDOWS_DEPS_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
toolchain=$repository/cmake/mingw-w64-x86_64.cmake
# In build order: each needs only those before it.
source_packages=(libogg flac libvorbis opus mpg123 lame libsndfile)

sudo_command=()
if [[ $(id -u) -ne 0 ]]; then sudo_command=(sudo); fi

log() { echo "build-windows-deps: $*" >&2; }

# The cross compiler and what building from Debian's source packages takes: dpkg-source to
# unpack them, the autotools for LAME's configure (its Debian patches change configure.in),
# CMake, Ninja, make and pkg-config.
tools=(g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev pkg-config make autoconf automake
       libtool)
missing=()
for package in "${tools[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  log "installing ${missing[*]}"
  "${sudo_command[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_command[@]}" apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >&2
fi

# The source packages come from the archive that the machine's apt sources already name: when
# apt has no source index yet, the same entries are added as deb-src.
deb_src_list=/etc/apt/sources.list.d/kasprel-deb-src.sources
if [[ -z $(apt-cache showsrc --only-source libsndfile 2>/dev/null) ]]; then
  if [[ ! -f $deb_src_list ]]; then
    log "adding deb-src entries for the machine's Debian archive"
    {
      if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        # deb822 stanzas (Debian 12's own form): each "Types: deb" stanza again as deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ {
               gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
          /etc/apt/sources.list.d/debian.sources
      fi
      if [[ -f /etc/apt/sources.list ]]; then
        # One-line entries, as deb822 stanzas.
        sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?//p' /etc/apt/sources.list |
          awk '{ printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $1, $2
                 for (i = 3; i <= NF; ++i) printf " %s", $i
                 printf "\n\n" }'
      fi
    } | "${sudo_command[@]}" tee "$deb_src_list.new" >/dev/null
    "${sudo_command[@]}" mv "$deb_src_list.new" "$deb_src_list"
  fi
  "${sudo_command[@]}" apt-get update -qq
fi

# The version of each source package that the archive serves now.
declare -A versions
for package in "${source_packages[@]}"; do
  dsc=$(apt-get source --print-uris -qq "$package" | awk '$2 ~ /\.dsc$/ { print $2; exit }')
  if [[ -z $dsc ]]; then
    log "apt serves no source package $package: check the deb-src entries in $deb_src_list"
    exit 1
  fi
  version=${dsc#"${package}_"}
  versions[$package]=${version%.dsc}
done

compiler_version=$("$host-gcc-posix" -dumpfullversion)
key=$( {
  sha256sum "$0" "$toolchain" | cut -d' ' -f1
  echo "gcc $compiler_version"
  for package in "${source_packages[@]}"; do echo "$package ${versions[$package]}"; done
} | sha256sum | cut -c1-16)
prefix=$cache/$key

"${sudo_command[@]}" mkdir -p "$cache"
"${sudo_command[@]}" chown "$(id -u):$(id -g)" "$cache"
# One build at a time per cache; a second run waits and then finds the prefix ready.
exec 9>"$cache/lock"
flock 9

point_current_at_prefix() {
  ln -sfn "$key" "$cache/current.new"
  mv -T "$cache/current.new" "$cache/current"
}

if [[ -f $prefix/.complete ]]; then
  log "ready in the cache: $prefix"
  point_current_at_prefix
  touch "$prefix/.complete"
  echo "$prefix"
  exit 0
fi

start=$(date +%s)
rm -rf "$prefix"
work=$cache/build-$key
rm -rf "$work"
mkdir -p "$work/sources" "$prefix"
trap 'rm -rf "$work"' EXIT

# Fetches and unpacks one source package with its Debian patches. apt checks every file it
# downloads against the archive's signed index; the mirror may lack an upstream signature file
# (*.asc) that the .dsc names, which is then the only file allowed to be missing (the tarball's
# own checksum, from the signed index, still holds), and dpkg-source is told not to look for it.
fetch_source() {
  local package=$1 version=$2 dsc missing_files=() name
  (cd "$work/sources" && apt-get source --download-only -qq "$package=$version" >&2) || true
  dsc=$work/sources/${package}_${version}.dsc
  if [[ ! -f $dsc ]]; then
    log "could not fetch $package $version"
    exit 1
  fi
  # The files the .dsc names, with their SHA-256, checked again here.
  while read -r sum _ name; do
    if [[ -f $work/sources/$name ]]; then
      echo "$sum  $work/sources/$name" | sha256sum --quiet -c - || exit 1
    else
      missing_files+=("$name")
    fi
  done < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on' "$dsc")
  local check=()
  for name in "${missing_files[@]}"; do
    if [[ $name != *.asc ]]; then
      log "$package: $name is missing"
      exit 1
    fi
    check=(--no-check)
  done
  (cd "$work/sources" && dpkg-source "${check[@]}" -x "$dsc" "$work/$package" >&2)
}

common_flags="-O2 -g0"
# ccache, where the machine has it, makes a rebuild after a change of this script quick.
cmake_launcher=()
configure_compiler=$host-gcc-posix
if command -v ccache >/dev/null; then
  cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
  configure_compiler="ccache $configure_compiler"
fi

# A CMake project, with the project's own cross toolchain file and the prefix found through it.
build_with_cmake() {
  local package=$1
  shift
  nice cmake -S "$work/$package" -B "$work/$package/kasprel-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKASPREL_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$common_flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF "${cmake_launcher[@]}" "$@" >&2
  nice cmake --build "$work/$package/kasprel-build" -j "$jobs" >&2
  cmake --install "$work/$package/kasprel-build" >&2
}

# An autotools project, configured for the Windows host.
build_with_configure() {
  local package=$1
  shift
  (
    cd "$work/$package"
    export CC="$configure_compiler" AR="$host-ar" RANLIB="$host-ranlib" CFLAGS="$common_flags"
    export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
    nice ./configure --host="$host" --prefix="$prefix" --libdir="$prefix/lib" \
      --enable-static --disable-shared "$@" >&2
    nice make -j "$jobs" >&2
    make install >&2
  )
}

for package in "${source_packages[@]}"; do
  log "$package ${versions[$package]}"
  fetch_source "$package" "${versions[$package]}"
  case $package in
    libogg)
      build_with_cmake libogg -DINSTALL_DOCS=OFF
      ;;
    flac)
      # No stack protector nor fortified calls: they would need libssp in every program.
      build_with_cmake flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF \
        -DWITH_FORTIFY_SOURCE=OFF
      ;;
    libvorbis)
      build_with_cmake libvorbis
      ;;
    opus)
      # Its release lacks a file that its CMake build includes: the configure script it is.
      # No fortified calls either (its configure adds them unless told): they need libssp.
      build_with_configure opus --disable-doc --disable-extra-programs --disable-stack-protector \
        CPPFLAGS=-D_FORTIFY_SOURCE=0
      ;;
    mpg123)
      # Only the decoding library; no audio output modules.
      build_with_configure mpg123 --disable-components --enable-libmpg123 --disable-modules
      ;;
    lame)
      # Debian's patches add the pkg-config file to configure.in: regenerate configure.
      (cd "$work/lame" && nice autoreconf -fi >&2)
      build_with_configure lame --disable-frontend --disable-decoder --disable-gtktest \
        --disable-analyzer-hooks
      ;;
    libsndfile)
      # Static FLAC: its header must not declare the functions as imported from a DLL.
      build_with_cmake libsndfile -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
        -DBUILD_REGTEST=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF \
        -DENABLE_PACKAGE_CONFIG=ON -DCMAKE_C_FLAGS="-DFLAC__NO_DLL" \
        -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON
      ;;
  esac
  rm -rf "${work:?}/$package"
done

# Every library that libsndfile needs must come out of its pkg-config file for a static link.
static_libraries=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
  pkg-config --static --libs sndfile)
for library in sndfile FLAC vorbisenc vorbis ogg opus mpg123 mp3lame; do
  if [[ " $static_libraries " != *" -l$library "* ]]; then
    log "pkg-config --static --libs sndfile lacks -l$library: $static_libraries"
    exit 1
  fi
done
# And a Windows program must link with those flags alone: nothing left unresolved.
cat >"$work/link-check.c" <<'EOF_C'
#include <sndfile.h>
int main(void) {
  SF_INFO info = {0};
  SNDFILE* file = sf_open("none.flac", SFM_READ, &info);
  return file == 0 && sf_version_string() != 0 ? 0 : 1;
}
EOF_C
# shellcheck disable=SC2046
"$host-gcc-posix" -static -o "$work/link-check.exe" "$work/link-check.c" \
  $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    pkg-config --static --cflags --libs sndfile) >&2
{
  for package in "${source_packages[@]}"; do echo "$package ${versions[$package]}"; done
  echo "gcc $compiler_version"
  echo "built in $(($(date +%s) - start)) s with $jobs jobs"
} >"$prefix/.complete"
point_current_at_prefix
log "built in $(($(date +%s) - start)) s: $prefix"
echo "$prefix"
