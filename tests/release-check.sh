#!/usr/bin/env bash
# Makes a signed release of a copy of the built package with pellora-release,
# as a publisher would, and checks what each step leaves behind and what it
# must refuse. The build tree is only read.
#   release-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tool=$build/pellora-release
[[ -x $tool && -d $build/Pellora.app ]] || { echo "release-check: $build has no pellora-release or Pellora.app"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL: $*"
  [[ -s err.txt ]] && sed 's/^/    /' err.txt
  return 0
}
check() { # check NAME COMMAND...: the command succeeds
  local name=$1
  shift
  if "$@"; then ok; else bad "$name"; fi
}
run() { # run WANTED-STATUS NAME COMMAND...
  local want=$1 name=$2 got=0
  shift 2
  "$@" >out.txt 2>err.txt || got=$?
  if [[ $got == "$want" ]]; then ok; else bad "$name: exit status $got, not $want"; fi
}
refused() { # refused NAME PATTERN COMMAND...: status 1, one line on stderr naming PATTERN
  local name=$1 pattern=$2 got=0
  shift 2
  "$@" >out.txt 2>err.txt || got=$?
  if [[ $got != 1 ]]; then
    bad "$name: exit status $got, not 1"
  elif [[ $(wc -l <err.txt) != 1 ]] || ! grep -qF -- "$pattern" err.txt; then
    bad "$name: the refusal is not one line naming '$pattern'"
  else
    ok
  fi
}

tag='Pellora-release '
member=linux-x86_64

# Key pair. The mode must not depend on the umask of whoever runs keygen.
run 0 "keygen" bash -c "umask 000 && '$tool' keygen key.pem key.pub"
check "the private key is 0600" test "$(stat -c %a key.pem)" = 600
check "the private key is PKCS#8 PEM" grep -qx -- '-----BEGIN PRIVATE KEY-----' key.pem
check "the public key is 88 characters of Base64 and a newline" \
  python3 -c 'import base64,sys; t=open("key.pub","rb").read(); p=base64.b64decode(t[:-1],validate=True); sys.exit(not(len(t)==89 and t[-1:]==b"\n" and len(p)==65 and p[0]==4))'
check "the public key is the private key's own half" \
  test "$(openssl pkey -in key.pem -pubout -outform DER | tail -c 65 | base64 -w0)" = "$(head -c 88 key.pub)"
cp key.pem key.pem.saved
refused "keygen does not overwrite a private key" "key.pem" "$tool" keygen key.pem new.pub
check "the refused keygen left the key and wrote nothing" bash -c 'cmp -s key.pem key.pem.saved && [[ ! -e new.pub ]]'
run 0 "keygen of a foreign key" "$tool" keygen foreign.pem foreign.pub

# The package as a release build lays it out: the publisher's public key inside.
mkdir base
cp -a "$build/Pellora.app" base/
cp key.pub base/Pellora.app/Resources/update-key.pub
version=$(python3 -c 'import json; print(json.load(open("base/Pellora.app/Info.json"))["CFBundleShortVersionString"])')
refused "pack refuses a package that is not signed" "sign-package" "$tool" pack base/Pellora.app unsigned.zip
cp -p key.pem open.pem
chmod 0644 open.pem
refused "a private key others can read is refused" "open.pem" "$tool" sign-package base/Pellora.app open.pem
run 0 "sign-package" "$tool" sign-package base/Pellora.app key.pem
run 0 "verify" "$tool" verify base/Pellora.app key.pub
check "verify says so" test "$(cat out.txt)" = verified

# Packing twice, and from a copy with other timestamps, gives the same bytes.
run 0 "pack" "$tool" pack base/Pellora.app release.zip
run 0 "pack again" "$tool" pack base/Pellora.app again.zip
check "packing twice gives the same bytes" cmp -s release.zip again.zip
mkdir later
cp -a base/Pellora.app later/
find later -exec touch -h -d @1300000000 {} +
run 0 "pack a copy with other times" "$tool" pack later/Pellora.app later.zip
check "timestamps do not reach the archive" cmp -s release.zip later.zip
TZ=PLC-5 run 0 "pack in another time zone" "$tool" pack base/Pellora.app zone.zip
check "the time zone does not reach the archive" cmp -s release.zip zone.zip
check "the archive holds Pellora.app/ with the files' modes" python3 - <<'EOF'
import os, sys, zipfile
names = {}
for info in zipfile.ZipFile("release.zip").infolist():
    names[info.filename.rstrip("/")] = (info.external_attr >> 16) & 0o7777
for folder, _, files in os.walk("base/Pellora.app"):
    for name in [folder] + [os.path.join(folder, f) for f in files]:
        inside = os.path.relpath(name, "base")
        if names.pop(inside, None) != os.stat(name).st_mode & 0o7777:
            sys.exit(f"{inside}: missing or another mode")
sys.exit(f"extra entries: {sorted(names)}" if names else 0)
EOF

# Merging into a manifest that lists another build leaves that one alone and
# replaces this member's old entry whole.
cat >downloads.json <<'EOF'
{ "linux-aarch64": { "version": "7.1", "file": "Pellora-7.1-aarch64.zip", "bytes": 1234,
                     "sha256": "ABCDEF0000000000000000000000000000000000000000000000000000000000",
                     "signature": "not checked here", "url": "https://example.org/a.zip", "extra": [1, {"x": null}] },
  "linux-x86_64": { "version": "0.0.1", "file": "old.zip", "url": "https://example.org/old.zip" } }
EOF
cp downloads.json before.json
run 0 "manifest --into" "$tool" manifest --member "$member" --version "$version" --zip release.zip \
  --file "Pellora-$version.zip" --key key.pem --tag "$tag" --into downloads.json
check "only the member changed, and to exactly the entry" python3 - "$version" <<'EOF'
import base64, hashlib, json, sys
version = sys.argv[1]
after, before = json.load(open("downloads.json")), json.load(open("before.json"))
entry, archive = after["linux-x86_64"], open("release.zip", "rb").read()
assert set(after) == set(before), after.keys()
assert after["linux-aarch64"] == before["linux-aarch64"], after["linux-aarch64"]
assert entry == {"version": version, "file": f"Pellora-{version}.zip", "bytes": len(archive),
                 "sha256": hashlib.sha256(archive).hexdigest(), "signature": entry["signature"]}, entry
assert len(base64.b64decode(entry["signature"], validate=True)) == 64
EOF
# The signature checked by OpenSSL over the message as clients build it.
python3 - "$tag" <<'EOF'
import base64, json, sys
entry = json.load(open("downloads.json"))["linux-x86_64"]
open("message", "wb").write((sys.argv[1] + entry["version"] + " " + entry["sha256"]).encode())
raw = base64.b64decode(entry["signature"])
def integer(b):
    b = b.lstrip(b"\0") or b"\0"
    b = b"\0" + b if b[0] & 0x80 else b
    return b"\x02" + bytes([len(b)]) + b
body = integer(raw[:32]) + integer(raw[32:])
open("signature.der", "wb").write(b"\x30" + bytes([len(body)]) + body)
EOF
openssl pkey -in key.pem -pubout -out key.pub.pem
check "OpenSSL verifies the manifest signature" \
  bash -c 'openssl dgst -sha256 -verify key.pub.pem -signature signature.der message | grep -qx "Verified OK"'
run 0 "manifest to the standard output with a url" "$tool" manifest --member "$member" --version "$version" \
  --zip release.zip --file x.zip --url https://example.org/dl/x.zip --key key.pem --tag "$tag"
check "the standard output holds just this member with its url" python3 -c '
import json; m = json.load(open("out.txt")); assert list(m) == ["linux-x86_64"] and m["linux-x86_64"]["url"] == "https://example.org/dl/x.zip"'

# Refused manifests leave the file as it was.
cp downloads.json merged.json
echo '[1, 2]' >array.json
mkdir foreign
cp -a base/Pellora.app foreign/
"$tool" sign-package foreign/Pellora.app foreign.pem
"$tool" pack foreign/Pellora.app foreign.zip
manifest() { "$tool" manifest --member "$member" --version "$version" --file r.zip --key key.pem --tag "$tag" "$@"; }
refused "manifest refuses an --into that is no object" "array.json" manifest --zip release.zip --into array.json
refused "manifest refuses a missing --into" "absent.json" manifest --zip release.zip --into absent.json
check "a missing --into is not created" test ! -e absent.json
refused "manifest refuses an http url" "http://example.org/r.zip" manifest --zip release.zip --url http://example.org/r.zip --into downloads.json
refused "manifest refuses a relative url" "--url" manifest --zip release.zip --url r.zip --into downloads.json
refused "manifest refuses a tag without its space" "--tag" "$tool" manifest --member "$member" --version "$version" \
  --zip release.zip --file r.zip --key key.pem --tag 'Pellora-release' --into downloads.json
refused "manifest refuses a version the package does not have" "9.9.9" "$tool" manifest --member "$member" \
  --version 9.9.9 --zip release.zip --file r.zip --key key.pem --tag "$tag" --into downloads.json
refused "manifest refuses a package signed with another key" "verify" manifest --zip foreign.zip --into downloads.json
refused "manifest refuses an empty archive" "empty.zip" bash -c ': >empty.zip && "$0" manifest --member m --version 1 --file r.zip --key key.pem --tag "$1" --zip empty.zip' "$tool" "$tag"
run 2 "manifest without --tag is a usage error" "$tool" manifest --member "$member" --version "$version" \
  --zip release.zip --file r.zip --key key.pem --into downloads.json
check "refused manifests left the file as it was" cmp -s downloads.json merged.json

# Verification refuses every change to a signed package, and a foreign key.
fresh() {
  rm -rf case
  mkdir case
  cp -a base/Pellora.app case/
}
verify_refuses() { # verify_refuses WHAT PATTERN SETUP [KEY]
  fresh
  (cd case/Pellora.app && eval "$3")
  refused "verify refuses $1" "$2" "$tool" verify case/Pellora.app "${4:-key.pub}"
}
verify_refuses "a changed byte" "Info.json" \
  'python3 -c "d = bytearray(open(\"Info.json\", \"rb\").read()); d[len(d) // 2] ^= 1; open(\"Info.json\", \"wb\").write(d)"'
verify_refuses "an added file" "Resources/extra.txt" 'echo extra >Resources/extra.txt'
verify_refuses "a removed file" "Resources/icon.svg" 'rm Resources/icon.svg'
verify_refuses "a mode change" "Info.json" 'chmod 0755 Info.json'
verify_refuses "a foreign key" "does not verify" ':' foreign.pub

# Signing refuses what a package may not hold, and leaves the old signature.
sign_refuses() { # sign_refuses WHAT PATTERN SETUP
  fresh
  (cd case/Pellora.app && eval "$3")
  refused "sign-package refuses $1" "$2" "$tool" sign-package case/Pellora.app key.pem
  check "the refused sign-package ($1) left the signature" \
    cmp -s case/Pellora.app/CodeSignature.json base/Pellora.app/CodeSignature.json
}
sign_refuses "a symbolic link" "Resources/link" 'ln -s ../Info.json Resources/link'
sign_refuses "a FIFO" "Resources/fifo" 'mkfifo Resources/fifo'
sign_refuses "a group-writable file" "Info.json" 'chmod 0664 Info.json'

echo "release-check: $passed passed, $failed failed"
[[ $failed == 0 ]]
