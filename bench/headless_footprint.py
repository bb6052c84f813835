#!/usr/bin/env python3
"""The memory of a watch with no window, as a systemd unit holds it.

Runs `quarn-demo --headless` (the demo's own loopback site, so that nothing
leaves the machine) on a watch of its own, with no display and no session
bus, for one query and its wait, and samples every 0.1 s the PSS
(/proc/<pid>/smaps_rollup) of the watch process and of everything that runs
for it (the page service, the page reader and its Chromium processes: every
process in this run's runtime folder). Prints the query's line, the peak of
both and both while the watch waits for its next query.

    python3 bench/headless_footprint.py [build/quarn-demo]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SECONDS = 110  # a query (10 s to the first read, 35 s to the final read) and its wait
WAITING_FROM = 80


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def processes_of(runtime):
    """Every process whose environment names this run's runtime folder."""
    marker = f"XDG_RUNTIME_DIR={runtime}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def main():
    built = sys.argv[1] if len(sys.argv) > 1 else "build/quarn-demo"
    root = tempfile.mkdtemp(prefix="quarn-headless-")
    try:
        runtime = os.path.join(root, "runtime")
        os.makedirs(os.path.join(root, "home"))
        os.makedirs(runtime, mode=0o700)
        # A copy of its own keeps its state beside it.
        os.makedirs(os.path.join(root, "program"))
        program = os.path.join(root, "program", "quarn-demo")
        shutil.copy2(built, program)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(HOME=os.path.join(root, "home"), XDG_RUNTIME_DIR=runtime)
        if os.getuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        date = time.strftime("%Y-%m-%d", time.localtime(time.time() + 7 * 86400))
        subprocess.run([program, "--set", "from=北京", "to=上海", f"date={date}", "price=10", "interval=2"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        output = os.path.join(root, "watch.out")
        with open(output, "w") as out:
            watch = subprocess.Popen([program, "--headless"], env=env, stdout=out, stderr=subprocess.DEVNULL)
        peak = watch_peak = 0
        waiting = (0, 0)
        start = time.monotonic()
        while time.monotonic() - start < SECONDS:
            total = sum(pss_kb(pid) for pid in processes_of(runtime))
            mine = pss_kb(watch.pid)
            peak, watch_peak = max(peak, total), max(watch_peak, mine)
            if time.monotonic() - start > WAITING_FROM:
                waiting = (mine, total)
            time.sleep(0.1)
        watch.terminate()
        watch.wait(timeout=30)
        with open(output) as out:
            lines = out.read()
        print(lines.strip())
        print(f"peak     {peak / 1024:.1f} MB (watch process {watch_peak / 1024:.1f} MB)")
        print(f"waiting  {waiting[1] / 1024:.1f} MB (watch process {waiting[0] / 1024:.1f} MB)")
        return 0 if "已读到航班" in lines else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
