#!/bin/sh
# Builds the .deb and the .rpm of a built program.
# Usage: build_packages.sh BUILD_DIR OUT_DIR
# BUILD_DIR holds brindal-desktop and brindal-package-info; the packages'
# name and version are the ones compiled into that program.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out_dir=$(cd "$2" && pwd)

info=$("$build_dir/brindal-package-info")
value() { printf '%s\n' "$info" | sed -n "s/^$1=//p"; }
package=$(value package)
product=$(value product_name)
version=$(value version)
release=$(value release)
app_id=$(value identifier)
executable=$(value executable)
summary=$(value description)
authors=$(value authors)
homepage="https://$(value service_host)"
maintainer="$authors <support@$(value company_host)>"
# Debian and rpm both order "~" before the release, as semver orders a pre-release.
pkg_version=$(printf '%s' "$version" | sed 's/-/~/')
date_epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$date_epoch
# A Debian synopsis must not begin with the package's name.
synopsis="desktop program for the $product chat service"
long_description="$summary: a window of its own for the $product chat service,
with a tray icon, a global shortcut (Control+Shift+Space), one instance per
session and signed updates."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The installed tree; $1 is the installation-kind byte the program reads
# from its .bundle_type section (0 deb, 1 rpm).
stage() {
  root=$work/$2
  install -d -m 0755 "$root/usr/bin" "$root/usr/share/applications" "$root/usr/share/metainfo"
  printf "\\$(printf '%03o' "$1")" >"$work/kind-$2"
  objcopy "--update-section=.bundle_type=$work/kind-$2" \
    --remove-section=.comment --remove-section=.note --strip-unneeded \
    "$build_dir/brindal-desktop" "$root/usr/bin/$executable"
  chmod 0755 "$root/usr/bin/$executable"
  for icon in 32x32 128x128 128x128@2x; do
    size=$(file -b "$source_dir/desktop/icons/$icon.png" | sed -n 's/.* \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
    install -D -m 0644 "$source_dir/desktop/icons/$icon.png" "$root/usr/share/icons/hicolor/$size/apps/$app_id.png"
  done
  install -D -m 0644 "$source_dir/desktop/icons/icon.svg" "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  cat >"$root/usr/share/applications/$app_id.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$product
Comment=$summary
Exec=$executable
Icon=$app_id
Terminal=false
Categories=Network;Chat;InstantMessaging;
StartupWMClass=$app_id
ENTRY
  cat >"$root/usr/share/metainfo/$app_id.metainfo.xml" <<META
<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>$app_id</id>
  <metadata_license>CC0-1.0</metadata_license>
  <project_license>LicenseRef-proprietary</project_license>
  <name>$product</name>
  <summary>Chat with $product in a window of its own</summary>
  <developer_name>$authors</developer_name>
  <description>
    <p>$(printf '%s' "$long_description" | tr '\n' ' ')</p>
  </description>
  <launchable type="desktop-id">$app_id.desktop</launchable>
  <url type="homepage">$homepage</url>
  <content_rating type="oars-1.1"/>
  <releases>
    <release version="$version" date="$(date -u -d "@$date_epoch" +%Y-%m-%d)"/>
  </releases>
</component>
META
  chmod 0644 "$root/usr/share/applications/$app_id.desktop" "$root/usr/share/metainfo/$app_id.metainfo.xml"
}

# .deb
stage 0 deb
deb_root=$work/deb
doc=$deb_root/usr/share/doc/$package
install -d -m 0755 "$doc" "$deb_root/DEBIAN"
cat >"$doc/copyright" <<COPY
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $product
Source: $homepage

Files: *
Copyright: $(date -u -d "@$date_epoch" +%Y) $authors
License: proprietary
 All rights reserved.
COPY
printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' "$package" "$pkg_version" \
  "$version" "$maintainer" "$(date -u -R -d "@$date_epoch")" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/copyright" "$doc/changelog.gz"
# dpkg-shlibdeps wants a source tree with debian/control around it.
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" >"$work/src/debian/control"
shlibs=$(cd "$work/src" && dpkg-shlibdeps -O "$deb_root/usr/bin/$executable" | sed -n 's/^shlibs:Depends=//p')
# The tray library is opened at run time, so no linker record names it.
depends="$shlibs, libayatana-appindicator3-1"
cat >"$deb_root/DEBIAN/control" <<CONTROL
Package: $package
Version: $pkg_version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)
Depends: $depends
Section: net
Priority: optional
Homepage: $homepage
Description: $synopsis
$(printf '%s\n' "$long_description" | sed 's/^/ /')
CONTROL
deb=$out_dir/${package}_${pkg_version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null

# .rpm
stage 1 rpm
cat >"$work/$package.spec" <<SPEC
Name: $package
Version: $pkg_version
Release: $release
Summary: $summary
License: LicenseRef-proprietary
URL: $homepage
Packager: $maintainer
Vendor: $authors
# The tray library is opened at run time, so no ELF record names it.
Requires: libayatana-appindicator3.so.1()(64bit)

%description
$long_description

%install
cp -a "$work/rpm/." "%{buildroot}/"

%files
%attr(0755,root,root) /usr/bin/$executable
/usr/share/applications/$app_id.desktop
/usr/share/icons/hicolor/*/apps/$app_id.png
/usr/share/icons/hicolor/scalable/apps/$app_id.svg
/usr/share/metainfo/$app_id.metainfo.xml
SPEC
# rpmbuild reads ~/.rpmmacros and opens ~/.rpmdb on Debian: keep both out of it.
HOME=$work rpmbuild --quiet -bb --target x86_64 \
  --define "_topdir $work/rpmbuild" --define "_rpmdir $work/rpms" \
  --define "_build_id_links none" --define "debug_package %{nil}" --define "__os_install_post %{nil}" \
  "$work/$package.spec" >/dev/null
cp "$work/rpms/x86_64/$package-$pkg_version-$release.x86_64.rpm" "$out_dir/"

echo "$deb"
echo "$out_dir/$package-$pkg_version-$release.x86_64.rpm"
