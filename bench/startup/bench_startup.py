#!/usr/bin/env python3
"""Start-up on a big database, timed from the outside on the whole program (corvel-demo, scenario
"startup", offscreen): from starting the program to its tool window on the screen, and from pressing
"login" on the console login to the booth console with its car park on the screen.

    bench_startup [RUNS]

The database is the ten million passages bench_store keeps in bench-data/store (built there first
when missing); each run starts the program in a program folder of its own whose vela.db is that
file. The same runs on an empty database give the figure to compare with. Prints the median of RUNS
(3) runs as "figure:" lines (see bench_figure.h). Everything it starts listens on loopback only.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BIN = os.path.dirname(os.path.realpath(__file__))
BUILD = os.path.dirname(BIN)
STORE = os.path.join(BUILD, "bench-data", "store")
SITE = os.path.join(BUILD, os.pardir, os.pardir, "scripts", "demo_camsim.json")


def camera_site():
    """The demo's simulated cameras when the build folder sits in the source tree, else none."""
    if not os.path.exists(SITE):
        return None
    with open(SITE, encoding="utf-8") as f:
        return json.load(f)


def start_cloud(folder):
    port_file = os.path.join(folder, "cloudsim.port")
    cloud = subprocess.Popen([os.path.join(BIN, "corvel-cloudsim"), "--port", "0", "--seed",
                              os.path.join(BIN, "demo_seed.json")],
                             stdout=open(port_file, "w"), stderr=subprocess.DEVNULL)
    for _ in range(100):
        with open(port_file) as f:
            if f.readline().endswith("\n"):
                break
        time.sleep(0.1)
    with open(port_file) as f:
        return cloud, "http://127.0.0.1:%s" % f.readline().strip()


def one_run(folder, cloud_base, database, site):
    home = os.path.join(folder, "home")
    shutil.rmtree(home, ignore_errors=True)
    for sub in ("temp", "log", "Picture"):
        os.makedirs(os.path.join(home, sub))
    open(os.path.join(home, "temp", "config.ini"), "w").close()
    if site is not None:
        with open(os.path.join(home, "camsim.json"), "w", encoding="utf-8") as f:
            json.dump(site, f, ensure_ascii=False)
    if database:
        os.symlink(database, os.path.join(home, "vela.db"))
    with open(os.path.join(home, "settings.ini"), "w") as f:
        f.write("CloudAccountBase=%s\nCloudApiBase=%s\nCloudWebBase=%s\n" % ((cloud_base,) * 3))
        f.write("DiscoverySubnets=127.0.0\nCameraLibraryFolder=%s\n" % os.path.join(BIN, "camsim"))
    env = dict(os.environ, CORVEL_HOME=home, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8")
    if os.getuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    started = time.monotonic()
    program = subprocess.Popen([os.path.join(BIN, "corvel-demo"), "--scenario", "startup"], cwd=home, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    tool_ms = login_ms = None
    for line in program.stdout:
        if line.startswith("demo: startup tool window up"):
            tool_ms = (time.monotonic() - started) * 1000
        elif line.startswith("demo: startup console login "):
            login_ms = float(line.split()[-2])
    try:
        code = program.wait(60)
    except subprocess.TimeoutExpired:
        program.kill()
        code = None
    if tool_ms is None or login_ms is None or code != 0:
        raise RuntimeError("the program did not come up as expected (exit %s); see %s/log" % (code, home))
    return tool_ms, login_ms


def figure(name, budget, measured, compared, verdict):
    print("figure:\t%s\t%s\t%s\t%s\t%s" % (name, budget, measured, compared, verdict), flush=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 3
    # Returns at once when the tables are there already.
    if subprocess.call([os.path.join(BIN, "bench_store"), "--build-only"]) != 0:
        print("bench_store could not build the ten million passages")
        return 1
    database = os.path.join(STORE, "vela.db")
    site = camera_site()
    folder = tempfile.mkdtemp(prefix="corvel-startup.")
    cloud, cloud_base = start_cloud(folder)
    try:
        results = {}
        for label, db in (("empty", None), ("10 M", database)):
            times = [one_run(folder, cloud_base, db, site) for _ in range(runs)]
            tool = statistics.median(t for t, _ in times)
            login = statistics.median(l for _, l in times)
            results[label] = (tool, login)
            print("%s database: tool window %s ms, console login %s ms" % (
                label, ", ".join("%.0f" % t for t, _ in times), ", ".join("%.0f" % l for _, l in times)))
        (tool_empty, login_empty), (tool_big, login_big) = results["empty"], results["10 M"]
        figure("start-up: program start to the tool window (10 M rows)", "1000 ms", "%.0f ms" % tool_big,
               "empty database %.0f ms, x%.3g" % (tool_empty, tool_big / tool_empty),
               "ok" if tool_big <= 1000 else "MISS")
        figure("console login to the console on the screen (10 M rows)", "2000 ms", "%.0f ms" % login_big,
               "empty database %.0f ms, x%.3g" % (login_empty, login_big / login_empty),
               "ok" if login_big <= 2000 else "MISS")
    finally:
        cloud.terminate()
        cloud.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
