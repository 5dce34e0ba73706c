#!/usr/bin/env bash
# Installs the Windows installer silently under Wine in a fresh prefix,
# checks the installed files, the Start-menu shortcut and the uninstall
# entry, writes the start-with-Windows values the way the shell does, runs
# the entry's QuietUninstallString and then checks that nothing of it is
# left: folder, shortcut, uninstall entry and autostart values.
# Usage: tools/check-nsis.sh path/to/halvex_<version>_x64-setup.exe [build folder]
# The build folder (default: the installer's folder) names the product,
# the identifier and the version the entry must carry.
set -euo pipefail

installer="$(realpath "$1")"
build="$(cd "${2:-$(dirname "$installer")}" && pwd)"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
product="$(cache_value HX_PRODUCT_NAME)"
version="$(cache_value HX_VERSION)"
identifier="$(cache_value HX_IDENTIFIER)"

fail() { echo "check-nsis: $*" >&2; exit 1; }

export WINEPREFIX
WINEPREFIX="$(mktemp -d)"
export WINEDEBUG=-all
# No Mono or Gecko set-up, and no menu entries on this machine's desktop for
# the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

started=$SECONDS
wineboot -i >/dev/null 2>&1 || true
wineserver -w
[[ -f "$WINEPREFIX/user.reg" ]] || fail "wineboot made no prefix"
echo "check-nsis: fresh prefix in $((SECONDS - started)) s"

win_env() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# The data of one registry value; nothing (and status 1) when it is missing.
reg_value() {
  local out
  out="$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r')" || return 1
  sed -n "s/^ *$2 \{4\}REG_[A-Z_]* \{4\}//p" <<<"$out"
}
reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# A Wine program started while the prefix's server is shutting down can fail
# to reach it; such a step is tried again once the server has gone.
retried() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    wineserver -w
  done
  return 1
}

uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
local_appdata="$(win_env LOCALAPPDATA)"
win_dir="$local_appdata\\Programs\\$product"
dir="$(unix_path "$win_dir")"
shortcut="$(unix_path "$(win_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\$product.lnk")"
reg_key_exists "$uninstall_key" && fail "the fresh prefix already has $uninstall_key"

started=$SECONDS
wine "$installer" /S || fail "the silent install exited with $?"
echo "check-nsis: silent install in $((SECONDS - started)) s"

for f in halvex.exe halvex.ico uninstall.exe; do
  [[ -s "$dir/$f" ]] || fail "$dir/$f is missing"
done
[[ -s "$shortcut" ]] || fail "the Start-menu shortcut $shortcut is missing"
grep -qa 'halvex.exe' "$shortcut" || grep -qaP 'h\x00a\x00l\x00v\x00e\x00x\x00\.\x00e\x00x\x00e' "$shortcut" ||
  fail "the shortcut does not point at halvex.exe"
expect() {
  local got
  got="$(reg_value "$uninstall_key" "$1")" || fail "the uninstall entry has no $1"
  [[ "$got" == "$2" ]] || fail "$1 is '$got', expected '$2'"
}
expect DisplayName "$product"
expect DisplayVersion "$version"
expect InstallLocation "$win_dir"
expect UninstallString "\"$win_dir\\uninstall.exe\""
expect QuietUninstallString "\"$win_dir\\uninstall.exe\" /S"
reg_value "$uninstall_key" Publisher >/dev/null && fail "the uninstall entry names a publisher"
echo "check-nsis: installed $(ls "$dir" | tr '\n' ' ')into $win_dir; entry $(reg_value "$uninstall_key" DisplayName) $(reg_value "$uninstall_key" DisplayVersion)"

# An update runs the installer over the installed program: same folder,
# same entry, the files replaced.
wine "$installer" /S || fail "the silent reinstall exited with $?"
[[ -s "$dir/halvex.exe" ]] || fail "the reinstall left no halvex.exe"
expect InstallLocation "$win_dir"
echo "check-nsis: reinstalled over it"

# Start with Windows switched on, as the shell's autostart facility writes it.
wineserver -w
retried wine reg add "$run_key" /v "$product" /t REG_SZ /d "\"$win_dir\\halvex.exe\" " /f >/dev/null 2>&1 ||
  fail "reg add of the Run value failed"
retried wine reg add "$approved_key" /v "$product" /t REG_BINARY /d 020000000000000000000000 /f >/dev/null 2>&1 ||
  fail "reg add of the StartupApproved value failed"
[[ "$(reg_value "$run_key" "$product")" == "\"$win_dir\\halvex.exe\" " ]] || fail "the Run value was not written"
reg_value "$approved_key" "$product" >/dev/null || fail "the StartupApproved value was not written"

# The entry's own command: the quoted uninstaller, then its arguments.
quiet="$(reg_value "$uninstall_key" QuietUninstallString)"
program="$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$quiet")"
read -r -a args <<<"$(sed 's/^"[^"]*" *//' <<<"$quiet")"
started=$SECONDS
wine "$(unix_path "$program")" "${args[@]}" || fail "the silent uninstall exited with $?"
returned=$((SECONDS - started))
# The uninstaller copies itself to the temporary folder, starts the copy and
# returns; the copy does the work. Wait for it with a generous deadline.
present_on_return="no"
[[ -e "$dir" ]] && present_on_return="yes"
deadline=$((SECONDS + 120))
while [[ -e "$dir" ]] || reg_key_exists "$uninstall_key"; do
  ((SECONDS < deadline)) || fail "the uninstall did not finish within 120 s"
  sleep 0.2
done
# Its last steps (shortcut, autostart values) follow the key.
wineserver -w
echo "check-nsis: uninstaller returned after ${returned} s (folder still there: $present_on_return), done after $((SECONDS - started)) s"

[[ -e "$dir" ]] && fail "$dir is still there"
[[ -e "$shortcut" ]] && fail "the shortcut $shortcut is still there"
reg_key_exists "$uninstall_key" && fail "$uninstall_key is still there"
reg_value "$run_key" "$product" >/dev/null && fail "the Run value $product is still there"
reg_value "$approved_key" "$product" >/dev/null && fail "the StartupApproved value $product is still there"
temp="$(unix_path "$(win_env TEMP)")"
echo "check-nsis: uninstalled, nothing left$(cd "$temp" && ls -d '~nsu'* 2>/dev/null | sed 's/^/ (the uninstaller copy stays in %TEMP%: /;s/$/)/' | head -n1)"
