#!/usr/bin/env bash
# Makes the Debian package of the build and checks it: its contents and computed dependencies
# (dpkg-deb), the desktop entry (desktop-file-validate), the AppStream metadata (appstreamcli), the
# package as a whole (lintian: errors fail, warnings are printed). Then unpacks it into a scratch root
# and runs the programs from there with a home of their own: vorka --version, vorka-batch on a small
# workbook, segdb import into the user's store, and the window until it gives up on an unreachable
# service site. Nothing may be written under the package's own files.
#   test_package.sh CPACK BUILD_DIR TEST_DIR
set -euo pipefail
cpack=$1 build=$2 here=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect() { # expect TEXT FILE: the file holds the text
  grep -qF -- "$1" "$2" || { cat "$2" >&2; fail "$2 lacks: $1"; }
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
[[ -f "$build/bin/Data/hddata.db" ]] || fail "no segment store in $build/bin/Data (run scripts/setup)"

# ---- make it
(cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail cpack; }
deb="$work/out/vorka_${version}_${arch}.deb"
[[ -f "$deb" ]] || { ls "$work/out"; fail "no $deb"; }

# ---- what it holds
dpkg-deb --info "$deb" >"$work/info"
expect "Package: vorka" "$work/info"
expect "Version: $version" "$work/info"
grep -E '^ Depends: .*libqt6widgets6.*' "$work/info" | grep -q libsqlcipher || { cat "$work/info"; fail "Depends not computed"; }
dpkg-deb --contents "$deb" | awk '{ print $6, $7, $8 }' | sed 's|^\./||' >"$work/contents"
for program in vorka vorka-batch segdb vorka-site; do
  expect "usr/bin/$program -> ../lib/vorka/$program" "$work/contents"
  expect "usr/share/man/man1/$program.1.gz" "$work/contents"
done
for file in usr/lib/vorka/{vorka,vorka-batch,vorka-summary.so,vorka-xlsread,segdb,vorka-site,update,vorka-companion,vorka_bridge.py,vorka-packaged} \
  usr/lib/vorka/Data/hddata.db usr/share/applications/com.tamblore.vorka.desktop \
  usr/share/metainfo/com.tamblore.vorka.metainfo.xml usr/share/icons/hicolor/scalable/apps/vorka.svg \
  usr/share/doc/vorka/copyright usr/share/doc/vorka/changelog.gz; do
  expect "$file" "$work/contents"
done
for size in 16 22 24 32 48 64 128 256; do
  expect "usr/share/icons/hicolor/${size}x${size}/apps/vorka.png" "$work/contents"
done

# ---- the checkers
root="$work/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/com.tamblore.vorka.desktop" || fail desktop-file-validate
appstreamcli validate --no-net "$root/usr/share/metainfo/com.tamblore.vorka.metainfo.xml" || fail appstreamcli
lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian found errors"; }
echo "lintian:"
grep -v '^running with root' "$work/lintian" || true

# ---- the programs from the scratch root, each with a home of its own
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
unset VORKA_APP_DIR VORKA_STORE_KEY XDG_DESKTOP_DIR LANGUAGE LC_ALL LC_MESSAGES
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
(cd "$root" && find . -printf '%p %s %T@ %m\n' | sort) >"$work/before"

[[ "$("$root/usr/bin/vorka" --version)" == "vorka $version" ]] || fail "vorka --version"
"$root/usr/bin/vorka-batch" --help >"$work/help" || fail "vorka-batch --help"
expect "usage: vorka-batch" "$work/help"

/usr/bin/python3 - "$work/book.xlsx" <<'PY'
import sys
from openpyxl import Workbook
book = Workbook()
sheet = book.active
sheet.append(["姓名", "手机"])
for name, number in [("甲", "13800138000"), ("乙", "13912345678"), ("丙", "15000001234"), ("丁", "13800138001")]:
    sheet.append([name, number])
book.save(sys.argv[1])
PY
(cd "$work" && "$root/usr/bin/vorka-batch" --stats --summary sum.png book.xlsx) >"$work/batch1" 2>&1 ||
  { cat "$work/batch1"; fail vorka-batch; }
[[ -f "$work/归属地_book.xlsx" ]] || fail "vorka-batch wrote no result"
# The picture comes from the module installed beside the program.
[[ -s "$work/sum.png" ]] || fail "vorka-batch --summary drew no picture"
expect "北京" "$work/batch1"
# The shipped store's folder is not the user's: its quick-start copy went to the user's cache.
[[ -f "$XDG_CACHE_HOME/vorka/hddata.db.segments" ]] || fail "no derived copy in the user's cache"

# A user's import goes into their own store, which the programs then prefer.
printf '1380013,测试省,测试市,中国移动\n' >"$work/mine.csv"
"$root/usr/bin/segdb" import "$work/mine.csv" >"$work/import" 2>&1 || { cat "$work/import"; fail "segdb import"; }
[[ -f "$XDG_DATA_HOME/vorka/hddata.db" ]] || { cat "$work/import"; fail "segdb import wrote no user store"; }
(cd "$work" && "$root/usr/bin/vorka-batch" --stats --output again.xlsx book.xlsx) >"$work/batch2" 2>&1 ||
  { cat "$work/batch2"; fail "vorka-batch on the user's store"; }
expect "测试省" "$work/batch2"

# The window: it finds its store, keeps its settings in the user's folders, makes the first-run launcher
# with the theme's icon, and ends after the third failed request to an unreachable site.
VORKA_SERVICE_URL=http://127.0.0.1:9/ VORKA_TEST_MSGBOX_ANSWER=ok VORKA_TEST_MSGBOX_LOG="$work/boxes" \
  timeout 120 "$root/usr/bin/vorka" >"$work/window" 2>&1 || { cat "$work/window"; fail "the window did not end by itself"; }
expect "获取服务配置信息发生了错误" "$work/boxes"
! grep -q "号码段数据载入失败" "$work/boxes" || { cat "$work/boxes"; fail "the window did not find its store"; }
expect "first=1" "$XDG_CONFIG_HOME/vorka/vorka.cfg"
expect "Icon=vorka" "$HOME/Desktop/vorka.desktop"

(cd "$root" && find . -printf '%p %s %T@ %m\n' | sort) >"$work/after"
diff "$work/before" "$work/after" || fail "the programs wrote under the package's own files"
echo "package $deb checked"
