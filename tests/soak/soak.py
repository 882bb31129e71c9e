#!/usr/bin/python3
"""The soak run behind scripts/soak (which prepares OUT: the built programs in
OUT/bin with their settings file, the shop's database in OUT/mariadb).

Starts the database server, a loopback SMTP peer, a loopback https server and
the headless agent under libfaketime, sped up SPEED times; plays the fault
schedule; checks what the agent did; prints the verdict table. Every process
it starts is ended on the way out, whatever happens.

Times: "e" is simulated seconds since the agent started (real seconds times
SPEED), the agent's wall clock is its start plus e plus the clock steps so far.
libfaketime shifts the agent's monotonic clock by the same steps, so its
timers live a step as the wall clock does.
"""

import argparse
import collections
import ctypes
import datetime
import glob
import json
import os
import re
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
MIN, HOUR = 60, 3600
FLOOD_PER_HOUR = 12  # a line more often than every 5 minutes floods the log
JOB_LINE = re.compile(r"Tarefa [a-z-]+: ")
# A job's last line: its name and how long it ran ("2,1 s", "3 min 05 s", "1 h 02 min").
DURATION = r"(\d+),(\d) s|(\d+) min (\d+) s|(\d+) h (\d+) min"
JOB_END = re.compile(r"Tarefa [a-z-]+: (?:concluída em|falhou após|terminou com .* após) (?:%s)(?::|$)" % DURATION)


def die_with_parent():
    """In the child: SIGKILL when the soak ends, however it ends."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def wait_for(condition, timeout, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


class Soak:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.top = args.top
        self.speed = args.speed
        self.total = int(args.hours * HOUR)
        self.password = open(os.path.join(self.out, ".dbpassword")).read().strip()
        self.root = os.path.join(self.out, "root")
        self.folder = os.path.join(self.root, "bkp", "bkp")
        self.bin = os.path.join(self.out, "bin")
        self.rc = os.path.join(self.out, "faketime.rc")
        self.procs = {}  # name -> Popen
        self.fault_log = open(os.path.join(self.out, "faults.log"), "w", encoding="utf-8")
        self.lines = []  # (e, text) of the agent's standard output
        self.lines_lock = threading.Lock()
        self.manifests = {}  # name -> e first seen
        self.samples = []
        self.steps = []  # (e, delta)
        self.down = []  # [start e, end e] of faults that excuse a missed job
        self.mails = []  # subjects queued
        self.mail_backlog = []
        self.smtp_port = None
        self.mounted = False
        self.stopped = False
        self.real0 = None
        self.wall0 = None
        self.uptime_to_real = time.time() - self.uptime()

    # --- clocks -----------------------------------------------------------

    @staticmethod
    def uptime():
        with open("/proc/uptime") as f:
            return float(f.read().split()[0])

    def e_now(self):
        return (time.time() - self.real0) * self.speed if self.real0 else 0.0

    def step_sum(self, e):
        return sum(d for at, d in self.steps if at <= e)

    def wall(self, e):
        return self.wall0 + e + self.step_sum(e)

    def wall_text(self, e):
        return datetime.datetime.fromtimestamp(self.wall(e)).strftime("%Y-%m-%d %H:%M:%S")

    def write_rc(self, offset):
        temporary = self.rc + ".tmp"
        with open(temporary, "w") as f:
            f.write("%+d x%s\n" % (offset, self.speed))
        os.replace(temporary, self.rc)

    def note(self, text):
        e = self.e_now()
        line = "%s sim %s (+%s) real %s  %s" % (
            "", self.wall_text(e), hms(e), datetime.datetime.now().strftime("%H:%M:%S"), text)
        self.fault_log.write(line.strip() + "\n")
        self.fault_log.flush()
        print("soak: " + line.strip(), flush=True)

    # --- processes --------------------------------------------------------

    def faked_env(self, spec_file=True):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "FAKETIME"):
            env.pop(name, None)
        env.update(LD_PRELOAD=FAKETIME_LIB, QT_QPA_PLATFORM="offscreen", LANG="pt_BR.UTF-8", LC_ALL="",
                   XDG_RUNTIME_DIR=os.path.join(self.out, "run"), TMPDIR=os.path.join(self.out, "tmp"))
        if spec_file:
            env.update(FAKETIME_TIMESTAMP_FILE=self.rc, FAKETIME_CACHE_DURATION="1")
        return env

    def start_db(self):
        d = os.path.join(self.out, "mariadb")
        log = open(os.path.join(d, "mysqld.log"), "a")
        self.procs["db"] = subprocess.Popen(
            ["mariadbd", "--no-defaults", "--user=root", "--datadir=" + d + "/data", "--tmpdir=" + d + "/tmp",
             "--socket=" + self.socket, "--pid-file=" + d + "/mysqld.pid", "--port=" + str(free_port()),
             "--bind-address=127.0.0.1", "--lower-case-table-names=1", "--character-set-server=utf8mb4",
             "--skip-log-bin"], stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                             preexec_fn=die_with_parent)
        if not wait_for(lambda: self.sql("SELECT 1", check=False) is not None, 60, 0.2):
            raise RuntimeError("the database server did not start; see " + d + "/mysqld.log")

    def stop_db(self, sig):
        p = self.procs.pop("db", None)
        if p:
            p.send_signal(sig)
            try:
                p.wait(60)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def sql(self, statement, database="varejola", check=True):
        env = dict(os.environ, MYSQL_PWD=self.password)
        r = subprocess.run(["mariadb", "--no-defaults", "--socket=" + self.socket, "-uroot", "-N", "-B",
                            database, "-e", statement], env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            if check:
                raise RuntimeError("SQL failed: " + r.stderr.strip())
            return None
        return r.stdout

    def start_smtp(self, mode):
        p = self.procs.pop("smtp", None)
        if p:
            p.terminate()
            p.wait(30)
        # A folder per start: the peer numbers its messages from 1.
        self.smtp_starts = getattr(self, "smtp_starts", 0) + 1
        mails = os.path.join(self.out, "smtp", str(self.smtp_starts))
        port_file = os.path.join(self.out, "smtp.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        cmd = ["/usr/bin/python3", os.path.join(self.top, "tests/helpers/smtp_peer.py"), "--dir", mails,
               "--port-file", port_file, "--mode", mode]
        if self.smtp_port:
            cmd += ["--port", str(self.smtp_port)]
        log = open(os.path.join(self.out, "smtp.log"), "a")
        self.procs["smtp"] = subprocess.Popen(cmd, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                             preexec_fn=die_with_parent)
        if not wait_for(lambda: os.path.exists(port_file), 30):
            raise RuntimeError("the SMTP peer did not start; see smtp.log")
        self.smtp_port = int(open(port_file).read())

    def start_https(self):
        www = os.path.join(self.out, "www")
        files = os.path.join(www, "files")
        os.makedirs(files)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=Sentinora soak",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", www + "/key.pem",
                        "-out", www + "/cert.pem"], check=True, capture_output=True)
        for name in ("Sentinora.exe", "Salvanir.exe", "mysql.exe", "mysqldump.exe", "Kestrano.exe",
                     "libeay32.dll", "ssleay32.dll", "libxmlsec.dll", "zlib1.dll", "libxslt.dll", "iconv.dll",
                     "libxml2.dll", "Vigilonte.exe"):
            with open(os.path.join(files, name), "w") as f:
                f.write("soak copy of %s\n" % name)
        port_file = os.path.join(www, "port")
        self.procs["https"] = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(self.top, "tests/fixtures/https_server.py"), files,
             www + "/cert.pem", www + "/key.pem", www + "/requests.log"],
            stdout=open(port_file, "w"), stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                             preexec_fn=die_with_parent)
        if not wait_for(lambda: os.path.getsize(port_file) > 0, 30):
            raise RuntimeError("the https server did not start")
        return "https://127.0.0.1:%d/sistema/" % int(open(port_file).read()), www + "/cert.pem"

    def start_agent(self):
        self.real0 = time.time()
        self.write_rc(int(self.wall0 - self.real0))
        log = open(os.path.join(self.out, "agent.log"), "w", encoding="utf-8")
        p = subprocess.Popen([os.path.join(self.bin, "sentinora")], env=self.faked_env(), cwd=self.out,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             preexec_fn=die_with_parent,
                             start_new_session=True)
        self.procs["agent"] = p

        def read():
            for raw in p.stdout:
                text = raw.decode("utf-8", "replace").rstrip("\n")
                e = self.e_now()
                with self.lines_lock:
                    self.lines.append((e, text))
                log.write("%9.0f %s\n" % (e, text))
                log.flush()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()

    def ctl(self, *args, at_e=None):
        """sentinoractl with the agent's settings, its clock at the agent's wall clock."""
        e = self.e_now() if at_e is None else at_e
        env = self.faked_env(spec_file=False)
        env["FAKETIME"] = "@" + self.wall_text(e)
        return subprocess.run([os.path.join(self.bin, "sentinoractl")] + list(args), env=env,
                              capture_output=True, text=True, timeout=120)

    def cleanup(self):
        agent = self.procs.pop("agent", None)
        if agent and agent.poll() is None:
            for sig in (signal.SIGCONT, signal.SIGKILL):
                try:
                    os.killpg(agent.pid, sig)
                except ProcessLookupError:
                    pass
            agent.wait()
        for name in list(self.procs):
            p = self.procs.pop(name)
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.mounted:
            subprocess.run(["umount", self.folder])
            self.mounted = False

    # --- the schedule -----------------------------------------------------

    def schedule(self):
        """(e, action, argument) in order; the shutdown hour is at self.shutdown_e."""
        H = self.total
        acts = []
        full = H >= 12 * HOUR
        self.shutdown_e = 10 * HOUR + 30 * MIN if full else 90 * MIN
        s = self.shutdown_e
        for i, at in enumerate(range(10 * MIN, H - 40 * MIN, 20 * MIN)):
            acts.append((at, "mail", i + 1))

        def db(at, minutes, sig):
            acts.append((at, "db_stop", sig))
            acts.append((at + minutes * MIN, "db_start", None))
            self.down.append([at, at + minutes * MIN + 5 * MIN])

        def smtp(at, minutes, mode):
            acts.append((at, "smtp", mode))
            acts.append((at + minutes * MIN, "smtp", "normal"))

        if full:
            db(3 * HOUR - 5 * MIN, 20, signal.SIGTERM)  # across the backup of hour 3
            smtp(4 * HOUR + 10 * MIN, 60, "never-greet")
            smtp(6 * HOUR + 10 * MIN, 60, "hang-at-data-end")
            self.full_period = (7 * HOUR + 30 * MIN, 8 * HOUR + 30 * MIN)
            db(s - 10 * MIN, 25, signal.SIGKILL)  # across the shutdown hour
            acts.append((13 * HOUR + 20 * MIN, "step", 3 * HOUR))
            acts.append((17 * HOUR + 20 * MIN, "step", -HOUR))
            db(19 * HOUR + 40 * MIN, 15, signal.SIGTERM)
            db(21 * HOUR + 50 * MIN, 12, signal.SIGKILL)
        else:
            # Hour 2 (from 1h55) stays clean: the run must show the timers
            # going on after the faults and the shutdown.
            smtp(20 * MIN, 25, "never-greet")
            db(50 * MIN, 18, signal.SIGTERM)  # across the backup of hour 1
            self.full_period = (80 * MIN, 100 * MIN)  # across the shutdown's backup
            db(100 * MIN, 8, signal.SIGKILL)
            smtp(110 * MIN, 30, "hang-at-data-end")
        acts.append((s - 1 * MIN, "pause", None))  # the agent held across the shutdown second
        acts.append((s + 2 * MIN, "resume", None))
        self.down.append([s - 1 * MIN, s + 2 * MIN])
        acts.append((self.full_period[0], "disk_full", True))
        acts.append((self.full_period[1], "disk_full", False))
        self.down.append([self.full_period[0], self.full_period[1] + 5 * MIN])
        for at, delta in ((a[0], a[2]) for a in acts if a[1] == "step"):
            self.steps.append((at, delta))
        return sorted(acts, key=lambda a: a[0])

    def act(self, kind, arg):
        if kind == "mail":
            subject = "Soak %03d %s" % (arg, secrets.token_hex(3))
            self.mail_backlog.append(subject)
            self.flush_mails()
        elif kind == "db_stop":
            self.note("database server stopped with %s" % signal.Signals(arg).name)
            self.stop_db(arg)
        elif kind == "db_start":
            self.start_db()
            # Excused until 5 minutes after it really answers again.
            fault = min((d for d in self.down if d[0] <= self.e_now() <= d[1] + 10 * MIN),
                        key=lambda d: abs(d[1] - 5 * MIN - self.e_now()), default=None)
            if fault:
                fault[1] = max(fault[1], self.e_now() + 5 * MIN)
            self.note("database server started")
            self.flush_mails()
        elif kind == "smtp":
            self.start_smtp(arg)
            self.note("SMTP peer: %s" % arg)
        elif kind == "pause":
            os.killpg(self.procs["agent"].pid, signal.SIGSTOP)
            self.stopped = True
            self.note("agent held with SIGSTOP")
        elif kind == "resume":
            os.killpg(self.procs["agent"].pid, signal.SIGCONT)
            self.stopped = False
            self.note("agent resumed with SIGCONT")
        elif kind == "step":
            # The step list is known ahead (for the checks); the offset file
            # makes it happen now.
            e = self.e_now()
            self.write_rc(int(self.wall0 - self.real0 + self.step_sum(e)))
            self.note("clock stepped %+d h" % (arg // HOUR))
        elif kind == "disk_full":
            self.disk_full(arg)

    def flush_mails(self):
        """Queues the mails due; while the server is down they wait here."""
        while self.mail_backlog and "db" in self.procs:
            subject = self.mail_backlog[0]
            text = ("Mensagem de teste de longa duração, %s, com mais de cinquenta caracteres no texto."
                    % subject)
            r = self.sql("INSERT INTO cademail (DataHora, destinatario, Assunto, Mensagem, Usuario) VALUES "
                         "('%s', 'cliente@loja.exemplo', '%s', '%s', 'Soak')"
                         % (self.wall_text(self.e_now()), subject, text), check=False)
            if r is None:
                return
            self.mail_backlog.pop(0)
            self.mails.append(subject)
            self.note("mail queued: " + subject)

    def disk_full(self, on):
        filler = os.path.join(self.folder, "soak-filler")
        if not self.mounted:
            self.note("backup folder full: skipped (no tmpfs mounted)")
            return
        if on:
            st = os.statvfs(self.folder)
            with open(filler, "wb") as f:
                left = st.f_bavail * st.f_frsize
                chunk = b"\0" * (1 << 20)
                try:
                    while left > 0:
                        f.write(chunk[:min(left, len(chunk))])
                        left -= len(chunk)
                    f.flush()
                except OSError:
                    pass
            self.note("backup folder full (%d KiB free)" % (os.statvfs(self.folder).f_bavail * 4))
        else:
            os.remove(filler)
            self.note("backup folder has room again")

    # --- the run ------------------------------------------------------------

    def prepare(self):
        self.socket = os.path.join(self.out, "mariadb", "mysqld.sock")
        for d in ("run", "tmp", "smtp", os.path.join("root", "bkp", "bkp")):
            os.makedirs(os.path.join(self.out, d), mode=0o700, exist_ok=True)
        # The folder that fills up: a small filesystem of its own when mount is allowed.
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m,mode=0700", "soak", self.folder],
                           capture_output=True, text=True)
        self.mounted = r.returncode == 0
        if not self.mounted:
            print("soak: no tmpfs for the backup folder (%s): the full-folder period is skipped"
                  % r.stderr.strip(), flush=True)
        recorder = os.path.join(self.out, "desligar")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\n# Records the shutdown command's calls; /proc/uptime is not faked.\n"
                    "read up _ </proc/uptime\necho \"$up\" >>'%s/desligar.calls'\n" % self.out)
        os.chmod(recorder, 0o700)
        self.start_db()
        self.start_smtp("normal")
        address, ca = self.start_https()
        ini = os.path.join(self.bin, "sentinora.ini")
        text = open(ini, encoding="utf-8").read()
        section = None
        out = []
        # The off-site copies go to a restic repository in a folder of the
        # run's own: a shop without one is warned about by estado.
        password = os.path.join(self.out, "restic-senha")
        with open(os.open(password, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("senha-do-soak\n")
        values = {("QtdeHorasBKP", "HorasBKP"): "1",
                  ("Remoto", "Repositorio"): os.path.join(self.out, "restic"),
                  ("Remoto", "SenhaArquivo"): password,
                  ("Email", "Servidor"): "127.0.0.1", ("Email", "Porta"): str(self.smtp_port),
                  ("Email", "Usuario"): "naoresponda@fabricante.exemplo",
                  ("Email", "Remetente"): "naoresponda@fabricante.exemplo",
                  ("Email", "Suporte"): "suporte@fabricante.exemplo",
                  ("Email", "Copia"): "monitor@fabricante.exemplo",
                  ("Download", "Endereco"): address, ("Download", "CA"): ca}
        for line in text.splitlines():
            m = re.match(r"\[(.*)\]", line)
            if m:
                section = m.group(1)
            key = line.split("=", 1)[0]
            if (section, key) in values:
                line = key + "=" + values[(section, key)]
            out.append(line)
        with open(ini, "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")
        # A start at 08:00 of today's date, so the day holds the shop's
        # hours, the 18:30 shutdown, the night's test restore and the 06:00 run.
        start = datetime.datetime.now().replace(hour=8, minute=0, second=0, microsecond=0)
        self.wall0 = start.timestamp()
        acts = self.schedule()
        bkp = os.path.join(self.root, "bkp")
        with open(os.path.join(bkp, "sys.txt"), "w") as f:
            f.write("localhost\n")
        with open(os.path.join(bkp, "desliga.txt"), "w") as f:
            f.write(datetime.datetime.fromtimestamp(self.wall0 + self.shutdown_e).strftime("%H:%M:%S") + "\n")
        # No backup before the start: a new installation's first hours must
        # not raise the age alarm.
        return acts

    def run(self):
        acts = self.prepare()
        self.start_agent()
        self.note("agent started (%d simulated hours at %sx)" % (self.total // HOUR, self.speed))
        next_sample = 0
        while True:
            e = self.e_now()
            if e >= self.total:
                break
            agent = self.procs["agent"]
            if agent.poll() is not None:
                raise RuntimeError("the agent ended with status %d; see agent.log" % agent.returncode)
            while acts and acts[0][0] <= e:
                _, kind, arg = acts.pop(0)
                self.act(kind, arg)
            if e >= next_sample:
                self.sample(e)
                next_sample += 10 * MIN
            self.scan_folder(e)
            time.sleep(0.2)
        self.note("end of the simulated time")
        return self.check()

    def sample(self, e):
        pid = self.procs["agent"].pid
        try:
            status = open("/proc/%d/status" % pid).read()
            stat = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
            fds = len(os.listdir("/proc/%d/fd" % pid))
        except OSError:
            return
        # The program's own memory (heap and other private mappings), not
        # the shared libraries that make up most of its resident set.
        rss = int(re.search(r"RssAnon:\s+(\d+)", status).group(1))
        threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
        cpu = (int(stat[11]) + int(stat[12])) / os.sysconf("SC_CLK_TCK")
        self.samples.append((e, rss, fds, threads, cpu))

    def scan_folder(self, e):
        try:
            names = os.listdir(self.folder)
        except OSError:
            return
        for name in names:
            if name.endswith(".manifest.json") and name not in self.manifests:
                self.manifests[name] = e

    # --- the checks ---------------------------------------------------------

    def excused(self, lo, hi):
        return any(a < hi and lo < b for a, b in self.down)

    def periods(self):
        """The agent's hourly periods, as (start e, end e): its timers run
        from its start on the monotonic clock (e plus the steps), each period
        from 5 minutes before its hour. Periods with a step in them or in the
        hour before are left out; after a step back an hour is lived twice."""
        result = []
        for shift in sorted({0} | {self.step_sum(at) for at, _ in self.steps}):
            for k in range(1, int((self.total + shift) // HOUR) + 1):
                lo = k * HOUR - 5 * MIN - shift
                hi = lo + HOUR
                if lo < 0 or hi > self.total or self.step_sum(lo) != shift:
                    continue
                if not any(lo - HOUR <= at <= hi for at, _ in self.steps):
                    result.append((lo, hi))
        return sorted(result)

    def check(self):
        verdicts = []

        def verdict(name, ok, detail):
            verdicts.append((name, "PASS" if ok is True else ("SKIP" if ok is None else "FAIL"), detail))

        time.sleep(2)
        with self.lines_lock:
            lines = list(self.lines)

        # Backups: a manifest in every period with the server up and room on disk.
        missing, counted = [], 0
        for lo, hi in self.periods():
            if self.excused(lo, hi):
                continue
            counted += 1
            if not any(lo <= at < hi for at in self.manifests.values()):
                missing.append(hms(lo))
        verdict("backup every period", not missing and counted > 0,
                "%d manifests; %d clean periods; without a backup: %s"
                % (len(self.manifests), counted, ", ".join(missing) or "none"))

        # Mail: each queued mail received once and marked sent.
        received = collections.Counter()
        for path in glob.glob(os.path.join(self.out, "smtp", "*", "*.json")):
            record = json.load(open(path, encoding="utf-8"))
            received[(record["headers"].get("subject") or [""])[0]] += 1
        sent = self.sql("SELECT Assunto, Enviado FROM cademail WHERE Usuario='Soak'", check=False) or ""
        marked = dict(line.split("\t") for line in sent.splitlines() if "\t" in line)
        bad = [s for s in self.mails if received[s] != 1 or marked.get(s) != "S"]
        verdict("mail delivered once, marked sent", not bad and self.mails != [],
                "%d queued; wrong: %s" % (len(self.mails), ", ".join(
                    "%s (received %d, Enviado %s)" % (s, received[s], marked.get(s)) for s in bad) or "none"))

        # The shutdown command: once per day whose hour was lived.
        calls = []
        path = os.path.join(self.out, "desligar.calls")
        if os.path.exists(path):
            calls = [(float(x) + self.uptime_to_real - self.real0) * self.speed for x in open(path).read().split()]
        hours = [self.shutdown_e + d * 24 * HOUR for d in range(int(self.total // (24 * HOUR)) + 1)
                 if self.shutdown_e + d * 24 * HOUR < self.total]
        days = len(hours)
        per_hour = [sum(1 for c in calls if h <= c <= h + 40 * MIN) for h in hours]
        late = [c for c in calls if not any(h <= c <= h + 40 * MIN for h in hours)]
        verdict("shutdown once a day", len(calls) == days and all(n == 1 for n in per_hour) and not late,
                "%d call(s) for %d day(s), at %s%s" % (len(calls), days, ", ".join(hms(c) for c in calls[:5]) or "-",
                                                      ", ..." if len(calls) > 5 else ""))

        # The stock run: every clean hour, no errors outside the faults.
        runs = [e for e, t in lines if "Tarefa estoque: concluída" in t]
        errors = [e for e, t in lines if re.search(r"Tarefa estoque: (falhou|terminou com)", t)
                  and not self.excused(e - 10 * MIN, e)]
        missing = [hms(lo) for lo, hi in self.periods()
                   if not self.excused(lo, hi) and not any(lo <= r < hi for r in runs)]
        verdict("stock run every hour", not missing and not errors and runs != [],
                "%d runs; hours without: %s; errors outside faults: %s"
                % (len(runs), ", ".join(missing) or "none", ", ".join(hms(e) for e in errors) or "none"))

        # The age alarm: backups are never older than the limit in this run.
        alarms = [e for e, t in lines if "Backup atrasado" in t]
        verdict("no backup-age alarm", not alarms, "at " + (", ".join(hms(e) for e in alarms) or "never"))

        # Leftovers of interrupted work, older than a minute while the agent runs.
        now = time.time()
        left = [p for p in glob.glob(self.folder + "/*.part") + glob.glob(self.folder + "/*.7z.tmp") +
                glob.glob(os.path.join(self.out, "run", "**", "sentinora-client-*.cnf"), recursive=True) +
                glob.glob(os.path.join(self.out, "tmp", "sentinora-verificar-*"))
                if now - os.path.getmtime(p) > 60]
        verdict("no leftovers", not left, ", ".join(os.path.basename(p) for p in left) or "none")

        # A log that floods: the same line (digits aside) more than N times an hour.
        flooding = floods(lines, FLOOD_PER_HOUR, max(2.0, 0.1 * self.speed))
        verdict("no flooding line (> %d/h)" % FLOOD_PER_HOUR, not flooding,
                "; ".join("%dx in hour %d: %s" % (n, h, t[:90]) for n, h, t in flooding[:3]) or "none")

        # estado, at the end with every fault cleared, once the jobs under
        # way ended (the hour's backup may just have started: until it ends
        # the newest backup is one period old).
        # Quiet: nothing running in two polls a simulated minute apart, and
        # the newest off-site copy taken after the newest manifest (the copy
        # follows its backup by the length of the copy).
        deadline = time.monotonic() + 20 * MIN / self.speed
        quiet = 0
        while True:
            r = self.ctl("estado")
            quiet = 0 if re.search(r" running$", r.stdout, re.M) or not self.copy_caught_up() else quiet + 1
            if quiet >= 2 or time.monotonic() > deadline:
                break
            time.sleep(max(0.2, MIN / self.speed))
        first = (r.stdout.splitlines() or [r.stderr.strip()])[0]
        verdict("estado OK at the end", r.returncode == 0, "status %d: %s" % (r.returncode, first[:150]))
        with open(os.path.join(self.out, "estado.txt"), "w") as f:
            f.write(r.stdout + r.stderr)

        # Resources.
        self.write_samples()
        base_lo, base_hi = (2 * HOUR, 3 * HOUR) if self.total >= 6 * HOUR else (HOUR, 2 * HOUR)
        base = [s for s in self.samples if base_lo <= s[0] < base_hi]
        end = [s for s in self.samples if s[0] >= self.total - (HOUR if self.total >= 6 * HOUR else 30 * MIN)]
        if base and end:
            rss0, rss1 = statistics.median(s[1] for s in base), statistics.median(s[1] for s in end)
            fd0, fd1 = statistics.median(s[2] for s in base), statistics.median(s[2] for s in end)
            # The activity log's tail in memory fills up to its bound (5000
            # lines, about 1.5 MB) over the first hours: 2 MB are allowed
            # for it, beyond that 10 %.
            verdict("anonymous memory at the end within 10 % (at least 2 MB) of hour " + str(base_lo // HOUR),
                    abs(rss1 - rss0) <= max(0.1 * rss0, 2048),
                    "%.1f MB -> %.1f MB (medians)" % (rss0 / 1024, rss1 / 1024))
            verdict("open files flat", fd1 <= fd0 + 1, "%g -> %g (medians); max %d"
                    % (fd0, fd1, max(s[2] for s in self.samples)))
        else:
            verdict("resources", False, "too few samples")

        # The agent stops cleanly on SIGTERM.
        agent = self.procs.pop("agent")
        os.killpg(agent.pid, signal.SIGTERM)
        try:
            status = agent.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        verdict("ends on SIGTERM with 143", status == -signal.SIGTERM or status == 143, "status %s" % status)
        self.procs["agent"] = agent
        self.reader.join(5)
        return self.report(verdicts)

    def copy_caught_up(self):
        """Whether the state file's newest off-site copy was taken after the
        newest backup's dump started (both by the agent's clock)."""
        def local(text):
            t = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
            return t.astimezone().replace(tzinfo=None) if t.tzinfo else t
        try:
            starts = [local(json.load(open(m, encoding="utf-8"))["inicio"])
                      for m in glob.glob(os.path.join(self.folder, "*.manifest.json"))]
            if not starts:
                return True
            state = json.load(open(os.path.join(self.root, "estado.json"), encoding="utf-8"))
            return local(state["remoto"]["copia"]["hora"]) >= max(starts)
        except (OSError, ValueError, KeyError, TypeError):
            return False

    def write_samples(self):
        with open(os.path.join(self.out, "resources.csv"), "w") as f:
            f.write("sim_hours,anon_kib,open_files,threads,cpu_s\n")
            for e, rss, fds, threads, cpu in self.samples:
                f.write("%.2f,%d,%d,%d,%.2f\n" % (e / HOUR, rss, fds, threads, cpu))

    def report(self, verdicts):
        rows = ["| check | verdict | detail |", "|---|---|---|"]
        rows += ["| %s | %s | %s |" % v for v in verdicts]
        summary = []
        by_hour = collections.OrderedDict()
        for s in self.samples:
            by_hour.setdefault(int(s[0] // HOUR), s)
        summary.append("| sim hour | anonymous MB | open files | threads | CPU s |")
        summary.append("|---|---|---|---|---|")
        for h, (e, rss, fds, threads, cpu) in by_hour.items():
            if h % max(1, len(by_hour) // 8) == 0 or h == max(by_hour):
                summary.append("| %d | %.1f | %d | %d | %.1f |" % (h, rss / 1024, fds, threads, cpu))
        # Qt's timers sped up with the clock: the mail pass, every 10 minutes.
        passes = [e for e, t in self.lines if "Tarefa email:" in t]
        gaps = [b - a for a, b in zip(passes, passes[1:])]
        if gaps:
            summary += ["", "Mail pass every %.1f simulated minutes (median of %d)"
                        % (statistics.median(gaps) / MIN, len(gaps))]
        text = "\n".join(rows + ["", "Resources (first sample of each hour):", ""] + summary) + "\n"
        with open(os.path.join(self.out, "verdict.md"), "w") as f:
            f.write(text)
        print(text, flush=True)
        return 1 if any(v[1] == "FAIL" for v in verdicts) else 0


def hms(e):
    e = int(e)
    return "%s%dh%02d" % ("-" if e < 0 else "", abs(e) // HOUR, abs(e) % HOUR // MIN)


def run_spans(lines):
    """(first e, last e) of every job run that ended in `lines`, from its last line."""
    spans = []
    for e, text in lines:
        m = JOB_END.search(text)
        if not m:
            continue
        g = [int(x) if x else 0 for x in m.groups()]
        seconds = g[0] + g[1] / 10 + g[2] * MIN + g[3] + g[4] * HOUR + g[5] * MIN
        spans.append((e - seconds, e))
    return spans


def floods(lines, per_hour_limit, slack):
    """(count, hour, text) of each line (digits aside) written more than
    `per_hour_limit` times in one simulated hour, that is not a job's.

    A job's lines are its last line and the lines written while a run was
    under way (within `slack` seconds, the time it takes to read a
    line): a job that runs often writes them as often as it runs. The 06:00
    branch run starts again after each run while the clock reads 06:00, so at
    48x its start and end lines come a dozen times in the simulated minute."""
    spans = run_spans(lines)
    seen = collections.defaultdict(list)
    for e, text in lines:
        if not JOB_LINE.search(text):
            seen[(int(e // HOUR), re.sub(r"\d+", "#", text))].append(e)

    def in_a_run(e):
        return any(lo - slack <= e <= hi + slack for lo, hi in spans)

    found = []
    for (hour, text), times in seen.items():
        if len(times) <= per_hour_limit or all(in_a_run(e) for e in times):
            continue
        found.append((len(times), hour, text))
    return sorted(found, reverse=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hours", type=float, default=24)
    parser.add_argument("--speed", type=float, default=48)
    parser.add_argument("--out", required=True)
    parser.add_argument("--top", required=True)
    args = parser.parse_args()
    soak = Soak(args)

    def stop(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        status = soak.run()
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        print("soak: " + str(error), file=sys.stderr, flush=True)
        status = 1
    finally:
        soak.cleanup()
    sys.exit(status)


if __name__ == "__main__":
    main()
