#!/bin/sh
# The binkd hook on bundles of every shape, run as binkd's exec runs it
# (the received file's full name as its one argument), once with unzip and
# once with bsdtar alone on the PATH. For each bundle: the exit status, the
# hook's log line, the packets the program ran (from its log), the received
# file unchanged, nothing left unpacked and nothing written outside the
# hook's own directory.
#
# Usage: bundle-test.sh QUORVIEL-BINARY
# It exits with 77, counted as skipped, when neither unzip nor bsdtar is
# installed; an unpacker that is missing is skipped with a line saying so.
set -eu

binary=$(realpath "${1:?usage: bundle-test.sh QUORVIEL-BINARY}")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
command -v unzip >/dev/null || command -v bsdtar >/dev/null ||
  { echo "bundle-test: neither unzip nor bsdtar is installed" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quorviel-bundle.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "bundle-test: $case_name: $*" >&2
  for f in "$node/QUORVIEL.LOG" "$node/quorviel-binkd.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# The bundles, made as zip archives (names in the archive, and what each
# holds: a packet of the examples, some text, or a link to a path).
python3 - "$work/bundles" "$examples/packets" <<'EOF'
import os, sys, warnings, zipfile
warnings.simplefilter("ignore")
out, packets = sys.argv[1], sys.argv[2]
os.makedirs(out)
def packet(name):
    with open(os.path.join(packets, name), 'rb') as f:
        return f.read()
def link(z, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    z.writestr(info, target)
bundles = {
    # Packets in directories, a lower-case name, and a file that is no packet.
    '0000aaaa.mo0': [('in/0000ABCE.PKT', packet('0000ABCE.PKT')), ('deep/er/0000abcf.pkt', packet('0000ABCF.PKT')),
                     ('README.TXT', b'not a packet\r\n')],
    # A name that climbs out of the directory stays inside it.
    '0000aaab.tu1': [('../../0000ABCE.PKT', packet('0000ABCE.PKT'))],
    # A link named as a packet is no packet.
    '0000aaac.WE2': [('link', 'link.pkt', '../../outside.pkt'), ('0000ABCE.PKT', packet('0000ABCE.PKT'))],
    # Nor is a packet of the link's name after it written through it
    # (unzip keeps the link and drops the packet, bsdtar puts the packet in
    # the link's place: either way, nothing reaches the link's target).
    '0000aaag.su6': [('link', '0000ABCE.PKT', '../../outside.pkt'), ('0000ABCE.PKT', packet('0000ABCE.PKT'))],
    # The same name twice: the first is kept.
    '0000aaad.th3': [('0000ABCE.PKT', packet('0000ABCE.PKT')), ('x/0000ABCE.PKT', packet('0000ABCF.PKT'))],
    # No packet at all.
    '0000aaae.fr4': [('README.TXT', b'no packets here\r\n')],
}
for name, entries in bundles.items():
    with zipfile.ZipFile(os.path.join(out, name), 'w') as z:
        for entry in entries:
            if entry[0] == 'link':
                link(z, entry[1], entry[2])
            else:
                z.writestr(*entry)
# Not an archive: an old ARC bundle, or a broken one.
with open(os.path.join(out, '0000aaaf.sa5'), 'wb') as f:
    f.write(b'\x1a\x08not a zip archive')
EOF

# A PATH for each unpacker: the system's for unzip, and one without unzip
# that holds the commands the hook uses and bsdtar.
mkdir -p "$work/bsdtar-only"
for tool in sh mkdir mktemp find rm rmdir setsid date tr grep mv cp ls bsdtar; do
  path=$(command -v "$tool") || continue
  ln -s "$path" "$work/bsdtar-only/$tool"
done


node=$work/spool/node
# unpacker  bundle         status  the hook's log line after the file name, then the packets run
rows='
0000aaaa.mo0  0  2 packets, exit status 0          0000ABCE.PKT 0000abcf.pkt
0000aaab.tu1  0  1 packet, exit status 0           0000ABCE.PKT
0000aaac.WE2  0  1 packet, exit status 0           0000ABCE.PKT
0000aaag.su6  0  *
0000aaad.th3  0  1 packet, exit status 0           0000ABCE.PKT
0000aaae.fr4  0  no packet in the bundle           -
0000aaaf.sa5  1  cannot be unpacked; left to the tosser  -
'
for unpacker in unzip bsdtar; do
  if ! command -v "$unpacker" >/dev/null; then
    echo "bundle-test: $unpacker: skipped, not installed"
    continue
  fi
  case $unpacker in
    unzip) search=$PATH ;;
    bsdtar) search=$work/bsdtar-only ;;
  esac
  printf '%s\n' "$rows" | while read -r bundle status line; do
    [ -n "$bundle" ] || continue
    case_name="$unpacker, $bundle"
    rm -rf "$work/spool"
    mkdir -p "$node" "$work/spool/inbound"
    grep -v '^KNOWNAREAS' "$examples/binkd/QUORVIEL.CTL" >"$node/QUORVIEL.CTL"
    cp "$work/bundles/$bundle" "$work/spool/inbound/"
    received=$work/spool/inbound/$bundle
    got=0
    (cd "$work" && env -i PATH="$search" QUORVIEL="$binary" QUORVIEL_DIR="$node" \
      sh "$examples/binkd/quorviel-binkd" "$received" </dev/null >"$work/out" 2>&1) || got=$?
    [ "$got" -eq "$status" ] || fail "exit status $got, not $status: $(cat "$work/out")"
    [ ! -s "$work/out" ] || fail "the hook printed: $(cat "$work/out")"
    cmp -s "$work/bundles/$bundle" "$received" || fail "the received bundle was changed"
    [ "$(ls -A "$work/spool")" = "$(printf 'inbound\nnode')" ] && [ "$(ls -A "$work/spool/inbound")" = "$bundle" ] &&
      [ -z "$(ls -A "$node" | grep -Ev '^(QUORVIEL\.CTL|QUORVIEL\.LOG|QUORVIEL\.DON|QUORVIEL\.LCK|AREAS\.CTL|MSGAREAS\.CFG|START\.NUMBER|quorviel-binkd\.log|unpacked)$')" ] ||
      fail "something was written outside the hook's own directory: $(ls -AR "$work/spool")"
    [ -z "$(ls -A "$node/unpacked")" ] || fail "unpacked files were left: $(ls -AR "$node/unpacked")"
    [ ! -e "$node/failed" ] || fail "the hook kept files for a rerun"
    [ "$line" != "*" ] || { echo "bundle-test: $case_name: passed"; continue; }
    expected_line=${line%% 0000*}
    expected_line=${expected_line%% -}
    expected_line=$(printf '%s' "$expected_line" | sed 's/ *$//')
    first=$(sed -n '1s/^[0-9-]* [0-9:]* //p' "$node/quorviel-binkd.log")
    [ "$first" = "$received: $expected_line" ] || fail "the hook's log line is \"$first\""
    ran=$(cat "$node/QUORVIEL.LOG" 2>/dev/null | tr -d '\r' | sed -n 's#^.* Processing file: .*/##p' | tr '\n' ' ' | sed 's/ $//')
    packets=${line#"$expected_line"}
    packets=$(printf '%s' "$packets" | sed 's/^ *//; s/^-$//')
    [ "$ran" = "$packets" ] || fail "the program ran \"$ran\", not \"$packets\""
    [ "$packets" != "0000ABCE.PKT" ] || [ "$(grep -c '^ECHO LINUX.NOVICE ' "$node/AREAS.CTL")" -eq 1 ] ||
      fail "LINUX.NOVICE of the packet did not get its entry"
    echo "bundle-test: $case_name: passed"
  done
done
echo "bundle-test: passed"
