#!/usr/bin/env python3
"""Measures the built game under Xvfb: start-up to the first presented frame,
then, on the play screen, the CPU it uses while idle, its resident memory and
its thread count. Each run has an X server, a HOME and a data directory of its
own; the game is copied without the speech libraries, so no speech service is
started. Prints min / median over the runs.

With --hung-voice the game is copied with its ole32.dll, no screen reader, and a
speech service that accepts and never answers (SPEECHD_ADDRESS): it measures the
start-up to the first frame, F5 (from the key to the frame that answers the key
sent after it, once the outputs' five-second verdicts have expired) and the
speech self-test's duration.

    tools/perf/measure.py build/bin [--runs 5] [--seconds 5] [--env NAME=value ...]
    tools/perf/measure.py build/bin --hung-voice [--runs 5]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def build_shim(tmp):
    so = os.path.join(tmp, "first_present.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", so,
                    os.path.join(HERE, "first_present.c"), "-ldl"], check=True)
    return so


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 (1-based), i.e. 11 and 12 after the name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def presents(path):
    try:
        with open(path) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            k, _, v = line.partition(":")
            out[k] = v.strip()
    return out


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 64).decode().strip()
    os.close(r)
    return xvfb, display


def copy_game(bindir, tmp, extra=()):
    game_dir = os.path.join(tmp, "game")
    os.makedirs(game_dir)
    for name in ("quillbrook", "quillbrook-default-face.ttc", "quillbrook-symbol-face.ttf",
                 *extra):
        shutil.copy2(os.path.join(bindir, name), game_dir)
    return game_dir


def stop(*processes):
    for process in processes:
        if process is not None:
            process.kill()
            process.wait()


def game_env(tmp, display, shim, home):
    """The game's environment under the shim, and the shim's two files."""
    stamp = os.path.join(tmp, "first-present")
    count_file = os.path.join(tmp, "presents")
    env = dict(os.environ, DISPLAY=display, HOME=home, LOCALAPPDATA=os.path.join(tmp, "data"),
               SDL_AUDIODRIVER="dummy", LD_PRELOAD=shim, QB_FIRST_PRESENT_FILE=stamp,
               QB_PRESENT_COUNT_FILE=count_file)
    return env, stamp, count_file


def start_game(game_dir, env, stamp):
    """The game, and the seconds from its start to its first presented frame."""
    t0 = time.monotonic()
    game = subprocess.Popen([os.path.join(game_dir, "quillbrook")], cwd=game_dir, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(stamp) or os.path.getsize(stamp) == 0:
        if game.poll() is not None:
            raise RuntimeError("the game ended before its first frame")
        time.sleep(0.001)
    with open(stamp) as f:
        return game, float(f.read()) - t0


def one_run(bindir, shim, seconds, extra_env):
    with tempfile.TemporaryDirectory(prefix="qb-measure-") as tmp:
        game_dir = copy_game(bindir, tmp)
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        xvfb, display = start_xvfb()
        env, stamp, count_file = game_env(tmp, display, shim, home)
        env.update(extra_env)
        try:
            game, startup = start_game(game_dir, env, stamp)
            time.sleep(1.0)
            # The play screen, by keyboard: the menu's first entry starts a game.
            subprocess.run(["xdotool", "search", "--sync", "--name", "Quillbrook",
                            "windowfocus", "--sync", "key", "Return"], env=env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(2.0)  # the hand's flips end
            c0, w0, p0 = cpu_seconds(game.pid), time.monotonic(), presents(count_file)
            time.sleep(seconds)
            c1, w1, p1 = cpu_seconds(game.pid), time.monotonic(), presents(count_file)
            st = status(game.pid)
            rss_mb = int(st["VmRSS"].split()[0]) / 1024
            threads = int(st["Threads"])
            return (startup * 1000, 100 * (c1 - c0) / (w1 - w0), rss_mb, threads,
                    (p1 - p0) / (w1 - w0))
        finally:
            stop(locals().get("game"), xvfb)


def never_answering_service(path):
    """A socket that accepts every connection and never writes, as a hung speech service."""
    server = socket.socket(socket.AF_UNIX)
    server.bind(path)
    server.listen(64)
    held = []

    def accept():
        while True:
            try:
                held.append(server.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()
    return server


def hung_voice_run(bindir, shim):
    with tempfile.TemporaryDirectory(prefix="qb-measure-") as tmp:
        game_dir = copy_game(bindir, tmp, ("ole32.dll",))
        service = never_answering_service(os.path.join(tmp, "speechd.sock"))
        libs = os.path.join(tmp, "libs")
        os.makedirs(libs)
        xvfb, display = start_xvfb()
        env, stamp, count_file = game_env(tmp, display, shim, tmp)
        env.update(A11Y_DLL_DIR=libs, A11Y_ZDSR_DIR=libs,
                   SPEECHD_ADDRESS="unix_socket:" + os.path.join(tmp, "speechd.sock"))
        env.pop("XDG_RUNTIME_DIR", None)
        try:
            game, startup = start_game(game_dir, env, stamp)
            time.sleep(6.0)  # past the five seconds the outputs' verdicts are kept
            subprocess.run(["xdotool", "search", "--sync", "--name", "Quillbrook",
                            "windowfocus", "--sync"], env=env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            before = presents(count_file)
            t0 = time.monotonic()
            subprocess.run(["xdotool", "key", "F5", "Down"], env=env, check=False)
            while presents(count_file) == before and time.monotonic() - t0 < 60:
                time.sleep(0.001)
            f5 = time.monotonic() - t0
            t1 = time.monotonic()
            subprocess.run([os.path.join(game_dir, "quillbrook"), "--selftest"], cwd=game_dir,
                           env=dict(env, LD_PRELOAD=""), check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            selftest = time.monotonic() - t1
            return (startup * 1000, f5 * 1000, selftest * 1000)
        finally:
            stop(locals().get("game"), xvfb)
            service.close()


def report(names, runs):
    for i, name in enumerate(names):
        values = [r[i] for r in runs]
        print(f"{name:40s} min {min(values):8.1f}  median {statistics.median(values):8.1f}"
              f"  ({', '.join(f'{v:.1f}' for v in values)})")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bindir")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--seconds", type=float, default=5)
    p.add_argument("--env", action="append", default=[])
    p.add_argument("--hung-voice", action="store_true")
    a = p.parse_args()
    extra = dict(e.split("=", 1) for e in a.env)
    bindir = os.path.abspath(a.bindir)
    with tempfile.TemporaryDirectory() as tmp:
        shim = build_shim(tmp)
        if a.hung_voice:
            runs = [hung_voice_run(bindir, shim) for _ in range(a.runs)]
        else:
            runs = [one_run(bindir, shim, a.seconds, extra) for _ in range(a.runs)]
    if a.hung_voice:
        report(["start-up to first frame (ms)", "F5 to the next frame (ms)",
                "speech self-test (ms)"], runs)
    else:
        report(["start-up to first frame (ms)", "idle play screen CPU (% of a core)",
                "resident memory (MB)", "threads", "idle presents per second"], runs)


if __name__ == "__main__":
    sys.exit(main())
