#!/usr/bin/python3
"""The desktop program while an effect plays: Play's click-to-sound delay, and the program's
resident memory and CPU with the robot and the baby voice on, and with the dry voice alone.

The real program runs as a streamer runs it, on its own X server (Xvfb) with a private PulseAudio
server (the microphone is a null sink's monitor, the stream's output another null sink), a private
session bus with the accessibility bus, and the local stand-ins of the remote services (a channel
of three effects), pinned to one core. The controls are found through the accessibility tree
(AT-SPI, as a screen reader finds them) and clicked through the X server (xdotool).

  click to sound  from the click on Play to the first samples of the effect on the stream
                  sink's monitor, with a 300 Hz tone as the microphone: the first 5 ms block
                  whose tone share falls below a half. The monitor's samples are placed in time
                  by their chunk's arrival, so the figure is an upper bound by a few ms.
  rss / cpu       resident memory and CPU time (a share of one core) over `seconds`, with
                  recorded speech as the microphone: the dry voice, the robot, the baby voice.

  bench/shell/desktop_effects.py [program] [stand-ins] [runs] [core] [seconds]
  bench/shell/desktop_effects.py build/release/apps/desktop/quillmarsh-desktop \\
      build/release/apps/stand-ins/quillmarsh-stand-ins 5 7 10

Start-up time and idle CPU signed out are measured by bench/shell/desktop_start.sh.
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
RATE = 48000
TONE_HZ = 300.0
BLOCK = 240  # 5 ms


def default(index, value):
    return sys.argv[index] if len(sys.argv) > index else value


PROGRAM = os.path.realpath(default(1, os.path.join(ROOT, "build/release/apps/desktop/quillmarsh-desktop")))
STAND_INS = os.path.realpath(default(2, os.path.join(ROOT, "build/release/apps/stand-ins/quillmarsh-stand-ins")))
RUNS = int(default(3, "5"))
CORE = default(4, "7")
SECONDS = float(default(5, "10"))
SPEECH = os.path.join(ROOT, "libs/testing/fixtures/speech/speech_female_48k.s16")


def wait_for(condition, seconds=30.0, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class Rig:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="qm-bench-")
        self.children = []
        self.env = {
            "HOME": self.work, "XDG_RUNTIME_DIR": os.path.join(self.work, "run"),
            "XDG_CONFIG_HOME": os.path.join(self.work, ".config"),
            "XDG_DATA_HOME": os.path.join(self.work, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.work, ".cache"),
            "PATH": "/usr/bin:/bin", "GSETTINGS_BACKEND": "memory",
        }
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)

    def spawn(self, argv, name, env=None, stdout=subprocess.DEVNULL):
        log = open(os.path.join(self.work, name + ".txt"), "w")
        child = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL, stdout=stdout,
                                 stderr=log)
        self.children.append(child)
        return child

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True)

    def pactl(self, *args):
        result = self.run(["pactl"] + list(args))
        if result.returncode != 0:
            raise RuntimeError("pactl %s: %s" % (" ".join(args), result.stdout + result.stderr))
        return result.stdout.strip()

    def start_sound(self):
        pulse = os.path.join(self.work, "pulse")
        subprocess.run([os.path.join(ROOT, "libs/audio-io/scripts/private-pulseaudio.sh"), "start", pulse],
                       check=True, stdout=subprocess.DEVNULL)
        self.pulse = pulse
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(pulse, "native")
        self.pactl("load-module", "module-null-sink", "sink_name=qm_voice", "rate=48000", "channels=1",
                   "sink_properties=device.description=Microphone")
        self.pactl("load-module", "module-null-sink", "sink_name=qm_main", "rate=48000", "channels=2",
                   "sink_properties=device.description=Stream")
        self.pactl("set-default-sink", "qm_main")
        self.pactl("set-default-source", "qm_voice.monitor")

    def start_display(self):
        number = os.path.join(self.work, "display")
        self.spawn(["sh", "-c", 'exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>"$0"', number],
                   "xvfb")
        display = wait_for(lambda: open(number).read().strip() if os.path.exists(number) else None)
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display

    def start_buses(self):
        socket = os.path.join(self.work, "bus")
        with open(os.path.join(self.work, "bus.conf"), "w") as conf:
            conf.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                       '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                       "<busconfig><type>session</type><listen>unix:path=%s</listen>"
                       '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                       '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % socket)
        self.spawn(["dbus-daemon", "--config-file=" + os.path.join(self.work, "bus.conf"), "--nofork",
                    "--nopidfile"], "dbus")
        wait_for(lambda: os.path.exists(socket))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "launcher")
        enabled = wait_for(lambda: self.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"]).returncode == 0)
        if not enabled:
            raise RuntimeError("the accessibility bus did not start")

    def start_stand_ins(self):
        services = os.path.join(self.work, "services")
        self.spawn([STAND_INS, "--dir", services, "--effects", "robot,baby,giant"], "stand-ins")
        env_file = os.path.join(services, "stand-ins.env")
        if not wait_for(lambda: os.path.exists(env_file)):
            raise RuntimeError("the stand-ins did not start")
        values = dict(line.split("=", 1) for line in open(env_file).read().split())
        with open(os.path.join(self.work, "trust.pem"), "w") as trust:
            trust.write(open("/etc/ssl/certs/ca-certificates.crt").read() + open(values["ca_file"]).read())
        self.stand_ins = values

    def start_program(self):
        env = dict(self.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb", "QUILLMARSH_CONFIG_DIR": os.path.join(self.work, "config"),
            "QUILLMARSH_API_URL": self.stand_ins["api_url"], "QUILLMARSH_WEB_URL": self.stand_ins["web_url"],
            "SSL_CERT_FILE": os.path.join(self.work, "trust.pem"),
            "QM_STAND_INS_WEB_URL": self.stand_ins["web_url"], "QM_STAND_INS_CA_FILE": self.stand_ins["ca_file"],
            "QM_STAND_INS_PATH": env["PATH"],
            "PATH": os.path.join(ROOT, "apps/stand-ins/browser") + ":" + env["PATH"],
        })
        self.program = self.spawn(["taskset", "-c", CORE, PROGRAM], "program", env=env)

    def stop(self):
        if getattr(self, "program", None) and self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(30)
            except subprocess.TimeoutExpired:
                pass
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
        if getattr(self, "pulse", None):
            subprocess.run([os.path.join(ROOT, "libs/audio-io/scripts/private-pulseaudio.sh"), "stop", self.pulse],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.work, ignore_errors=True)


# The accessible controls, found by a screen reader's client in a process of its own (it talks
# to the rig's buses): name → centre on the screen.
FIND = r'''
import sys, time, pyatspi
def walk(acc, found):
    for child in acc:
        if child is None:
            continue
        if child.name in wanted and child.name not in found:
            try:
                box = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if box.width > 0:
                    found[child.name] = (box.x + box.width // 2, box.y + box.height // 2)
            except Exception:
                pass
        walk(child, found)
wanted = set(sys.argv[1:])
end = time.monotonic() + 60
while time.monotonic() < end:
    found = {}
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name:
            walk(app, found)
    if wanted <= set(found):
        for name in sys.argv[1:]:
            print("%s\t%d\t%d" % (name, found[name][0], found[name][1]))
        sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
'''


def controls(rig, *names):
    result = subprocess.run(["/usr/bin/python3", "-c", FIND] + list(names), env=rig.env, capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise RuntimeError("not found: %s (%s)" % (", ".join(names), result.stderr.strip()))
    spots = {}
    for line in result.stdout.splitlines():
        name, x, y = line.split("\t")
        spots[name] = (int(x), int(y))
    return spots


def click(rig, spot):
    subprocess.run(["xdotool", "mousemove", str(spot[0]), str(spot[1]), "click", "1"], env=rig.env, check=True)


class Monitor:
    """The stream sink's monitor through parec, each sample placed in wall-clock time."""

    def __init__(self, rig):
        self.samples = []
        # (index after the chunk's last sample, wall-clock time it arrived), one per chunk: each
        # chunk is placed by its own arrival, so samples the monitor dropped under load do not
        # shift the later ones earlier in time.
        self.chunks = []
        self.lock = threading.Lock()
        self.parec = subprocess.Popen(["parec", "--device=qm_main.monitor", "--raw", "--format=float32le",
                                       "--rate=48000", "--channels=1", "--latency-msec=10"],
                                      env=rig.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        rest = b""
        while True:
            data = self.parec.stdout.read1(4096)
            if not data:
                return
            arrived = time.time()
            data = rest + data
            count = len(data) // 4
            rest = data[count * 4:]
            with self.lock:
                self.samples.extend(struct.unpack("<%df" % count, data[:count * 4]))
                self.chunks.append((len(self.samples), arrived))

    def since(self, moment, seconds):
        wait_for(lambda: len(self.samples) >= self.index(moment) + int(seconds * RATE), seconds + 10)
        start = self.index(moment)
        with self.lock:
            return start, self.samples[start:start + int(seconds * RATE)]

    def index(self, moment):
        """The first sample played at or after `moment` (the end, while none has arrived)."""
        with self.lock:
            chunks = list(self.chunks)
        start = 0
        for end, arrived in chunks:
            if arrived >= moment:
                return max(start, end - int((arrived - moment) * RATE))
            start = end
        return start

    def time_of(self, index):
        """When sample `index` played: its chunk's arrival less the samples after it."""
        with self.lock:
            chunks = list(self.chunks)
        for end, arrived in chunks:
            if index < end:
                return arrived - (end - index) / RATE
        return float("nan")

    def stop(self):
        self.parec.terminate()


def tone_share(block):
    """The 300 Hz tone's share of a block: its amplitude over the block's √2·RMS (1 for the tone)."""
    re = im = energy = 0.0
    for n, x in enumerate(block):
        phase = 2.0 * math.pi * TONE_HZ * n / RATE
        re += x * math.cos(phase)
        im -= x * math.sin(phase)
        energy += x * x
    if energy <= 1e-12:
        return 0.0
    amplitude = 2.0 * math.hypot(re, im) / len(block)
    return amplitude / (math.sqrt(2.0 * energy / len(block)))


def click_to_sound(rig, monitor, play, stop):
    """One Play: the delay from the click to the first block the tone no longer dominates (ms)."""
    time.sleep(1.5)
    clicked = time.time()
    click(rig, play)
    first, samples = monitor.since(clicked - 0.05, 1.5)
    onset = None
    for start in range(0, len(samples) - 2 * BLOCK, BLOCK):
        block = samples[start:start + 2 * BLOCK]  # 10 ms, judged every 5 ms
        if tone_share(block) < 0.5:
            onset = start
            break
    time.sleep(0.5)
    click(rig, stop)
    if onset is None:
        return None
    return 1000.0 * (monitor.time_of(first + onset) - clicked)


def cpu_and_memory(pid, seconds):
    ticks = os.sysconf("SC_CLK_TCK")

    def cpu():
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    before = cpu()
    time.sleep(seconds)
    used = cpu() - before
    rss_kib = next(int(line.split()[1]) for line in open("/proc/%d/status" % pid) if line.startswith("VmRSS:"))
    return 100.0 * used / ticks / seconds, rss_kib / 1024.0


def main():
    rig = Rig()
    try:
        rig.start_sound()
        tone = rig.pactl("load-module", "module-sine", "sink=qm_voice", "frequency=%d" % TONE_HZ)
        rig.start_display()
        rig.start_buses()
        rig.start_stand_ins()
        rig.start_program()
        # Tasks' threads run on the pinned core; the program's pid is taskset's after its exec.
        pid = rig.program.pid
        click(rig, controls(rig, "Continue with Twitch")["Continue with Twitch"])
        # Signed in once the channel's cards are there; then voting off, so that Play plays.
        controls(rig, "Card Robot")
        time.sleep(2)
        click(rig, controls(rig, "Viewer voting")["Viewer voting"])
        controls(rig, "Activate Robot")
        monitor = Monitor(rig)
        print("%-8s %s" % ("effect", "click to sound, ms (each run)"))
        for effect in ("Robot", "Baby"):
            spots = controls(rig, "Activate " + effect)
            play = spots["Activate " + effect]
            delays = []
            for _ in range(RUNS):
                delays.append(click_to_sound(rig, monitor, play, play))
            print("%-8s %s" % (effect.lower(), " ".join("-" if d is None else "%.0f" % d for d in delays)))
        monitor.stop()

        # Speech as the microphone for the load figures.
        rig.pactl("unload-module", tone)
        speech = rig.spawn(["sh", "-c", 'while :; do paplay --device=qm_voice --raw --format=s16le --rate=48000 '
                            '--channels=1 "$0"; done', SPEECH], "paplay")
        time.sleep(2)
        print("%-8s %10s %9s" % ("voice", "cpu % core", "rss MiB"))
        cpu, rss = cpu_and_memory(pid, SECONDS)
        print("%-8s %10.1f %9.0f" % ("dry", cpu, rss))
        for effect in ("Robot", "Baby"):
            play = controls(rig, "Activate " + effect)["Activate " + effect]
            click(rig, play)
            time.sleep(2)
            cpu, rss = cpu_and_memory(pid, SECONDS)
            print("%-8s %10.1f %9.0f" % (effect.lower(), cpu, rss))
            click(rig, play)
            time.sleep(1)
        speech.terminate()
    finally:
        rig.stop()


if __name__ == "__main__":
    main()
