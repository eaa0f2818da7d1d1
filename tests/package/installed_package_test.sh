#!/usr/bin/env bash
# installed_package_test.sh BUILD_DIR VERSION
# Builds the booth package from the build tree, unpacks it into a scratch root as dpkg would and
# starts the installed program there against the cloud simulator, on no camera library at all.
set -euo pipefail
build="$1"; version="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# The shipped program carries no scenario and no scripted attendant; the demo program does, which
# shows the check can see them.
demo_symbols='corvel::(DemoScript|DemoDirection|StepFailed)'
nm -C "$build/bin/corvel-demo" > "$work/demo.nm"
nm -C "$build/bin/corvel-tools" > "$work/tools.nm"
grep -Eq "$demo_symbols" "$work/demo.nm" || fail "the check sees no demo symbol in corvel-demo"
if grep -E "$demo_symbols" "$work/tools.nm" > "$work/found.txt"; then
    head -3 "$work/found.txt"
    fail "corvel-tools holds demo code"
fi
if grep -aq CORVEL_DEMO_SCENARIO "$build/bin/corvel-tools"; then
    fail "corvel-tools reads a scenario variable"
fi

# The package, with the name and contents a car park installs.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" \
    -D CPACK_COMPONENTS_ALL=booth -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/packages/corvel-tools_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/packages"; fail "no corvel-tools_${version}_amd64.deb"; }
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 libsoci-sqlite3 qt6-qpa-plugins; do
    [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
contents="$(dpkg-deb -c "$deb")"
for path in ./opt/corvel-tools/corvel-tools ./opt/corvel-tools/settings.ini \
    ./usr/share/applications/corvel-tools.desktop ./usr/share/icons/hicolor/scalable/apps/corvel-tools.svg \
    ./usr/bin/corvel-tools; do
    grep -q " $path" <<<"$contents" || fail "the package lacks $path"
done
if grep -Eq 'camsim|cloudsim|corvel-demo|corvel-car' <<<"$contents"; then
    fail "the booth package holds a simulator"
fi

root="$work/root"
dpkg -x "$deb" "$root"
program="$root/opt/corvel-tools"
[ "$("$program/corvel-tools" --version)" = "corvel-tools $version" ] || fail "--version says the wrong thing"

# The cloud simulator, named in the installed settings.ini.
"$build/bin/corvel-cloudsim" --port 0 --seed "$build/bin/demo_seed.json" > "$work/cloudsim.port" 2> "$work/cloudsim.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/cloudsim.port" ] && break; sleep 0.1; done
port="$(head -n1 "$work/cloudsim.port" | tr -dc '0-9')"
[ -n "$port" ] || fail "the cloud simulator did not start"
printf 'CloudAccountBase=http://127.0.0.1:%s\nCloudApiBase=http://127.0.0.1:%s\nDiscoverySubnets=127.0.0\n' \
    "$port" "$port" >> "$program/settings.ini"

# Started as the desktop entry starts it: from its folder, without CORVEL_HOME.
unset CORVEL_HOME CORVEL_CAMSIM_SITE
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
(cd "$program" && exec ./corvel-tools) > "$work/out.txt" 2> "$work/err.txt" &
pid=$!
pids+=($pid)
for _ in $(seq 600); do
    [ -f "$program/vela.db" ] && grep -q '^相机库目录' "$work/out.txt" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/out.txt" "$work/err.txt"; fail "the program ended on its own"; }
    sleep 0.1
done
[ -f "$program/vela.db" ] || { cat "$work/out.txt" "$work/err.txt"; fail "no vela.db in the program folder"; }
# A terminating signal ends it in order, as closing the tool does.
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/err.txt"; fail "exit status $rc after SIGTERM"; }

report="$(cat "$work/out.txt")"
expect() { grep -qxF "$1" <<<"$report" || { echo "$report"; fail "the start-up report lacks: $1"; }; }
expect "corvel-tools $version"
expect "程序目录: $program"
expect "设置文件: $program/settings.ini"
expect "云平台接口地址: http://127.0.0.1:$port"
expect "相机库目录: $program"
for library in libVzLPRSDK.so libNetSDK.so libHCNetSDK.so libHvDevice.so libHvDeviceVideo.so \
    libice_ipcsdk.so libice_ipgsdk.so; do
    grep -q "^相机库未能加载: $library library not available" <<<"$report" ||
        { echo "$report"; fail "the start-up report does not name $library as missing"; }
done
sqlite3 "$program/vela.db" 'select count(*) from IN_OUT_RECORD' > /dev/null || fail "vela.db has no passage table"
echo "installed package: ok ($deb)"
