# Sourced by the test and demo scripts. WebKitGTK runs its web processes in
# a bubblewrap sandbox; some containers forbid the namespaces it needs, and
# then every page fails to load. There, and only for these local runs on
# loopback, the sandbox is turned off with WebKit's own switch.
if ! bwrap --ro-bind / / --dev /dev --proc /proc true >/dev/null 2>&1; then
  echo "note: bubblewrap cannot create namespaces here; WebKit runs without its sandbox" >&2
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
