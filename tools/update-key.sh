# shellcheck shell=bash
# Sourced by the packaging scripts: refuses a build folder whose update key
# is the development key, whose secret half is published with the tests
# (tests/fixtures/update-dev.key), so anyone could sign an update that such
# a package would install.
# Usage: refuse_development_key <tool name> <build folder> <repository>

# The 32 Ed25519 bytes of a Base64-encoded minisign public-key file, in
# hexadecimal; nothing when it is not one. The bytes decide, not the text: a
# copy under another comment line or key id trusts the same secret half.
update_key_bytes() {
  local line hex
  line="$(base64 -d <<<"$1" 2>/dev/null | sed -n 2p)" || return 0
  hex="$(base64 -d <<<"$line" 2>/dev/null | od -An -v -tx1 | tr -d ' \n')" || return 0
  # "Ed", the key id (8 bytes), the key (32 bytes).
  if [[ ${#hex} -eq 84 && "${hex:0:4}" == 4564 ]]; then echo "${hex:20}"; fi
}

refuse_development_key() {
  local tool="$1" build="$2" repo="$3" header key development key_bytes
  header="$build/src/core/generated/core/build_values.h"
  if [[ -f "$header" ]]; then
    key="$(sed -n 's/^inline constexpr const char\* kUpdatePubkey = "\(.*\)";$/\1/p' "$header")"
  else
    key="$(sed -n 's/^HX_UPDATE_PUBKEY:[A-Z]*=//p' "$build/CMakeCache.txt")"
  fi
  development="$(sed -n '/^set(HX_DEVELOPMENT_UPDATE_PUBKEY/{n;s/^ *"\(.*\)")$/\1/p}' "$repo/cmake/build_values.cmake")"
  if [[ -z "$development" ]]; then
    echo "$tool: the development key is not in $repo/cmake/build_values.cmake; cannot tell this build's key from it" >&2
    exit 1
  fi
  key_bytes="$(update_key_bytes "$key")"
  if [[ -z "$key_bytes" ]]; then
    echo "$tool: $build has no usable update key (HX_UPDATE_PUBKEY must be Base64 of a minisign public-key file)" >&2
    exit 1
  fi
  if [[ "$key_bytes" == "$(update_key_bytes "$development")" ]]; then
    echo "$tool: $build trusts the development update key, whose secret half is published with the tests;" \
      "a package of it would install whatever anyone signs with that key. Configure it with the publisher's key:" \
      "-DHX_UPDATE_PUBKEY=\$(base64 -w0 <publisher>.pub)" >&2
    exit 1
  fi
}
