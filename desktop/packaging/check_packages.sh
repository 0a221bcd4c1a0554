#!/bin/sh
# Checks the packages in DIR: lintian on the .deb (errors fail, warnings are
# shown), desktop-file-validate and appstreamcli on the files it installs,
# and rpm's own view of the .rpm. Usage: check_packages.sh DIR
set -eu
dir=$1
deb=$(ls "$dir"/*.deb)
rpm=$(ls "$dir"/*.rpm)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian exits non-zero on errors only (its default --fail-on).
lintian --no-cfg --tag-display-limit 0 "$deb"
dpkg-deb -x "$deb" "$work"
desktop-file-validate "$work"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/usr/share/metainfo/*.metainfo.xml
# rpm on Debian opens (and creates) ~/.rpmdb even for a package file.
HOME=$work rpm -qip "$rpm"
HOME=$work rpm -qlp "$rpm"
echo "packages checked"
