#!/usr/bin/env python3
# Writes the seeds of fuzz_cgroup_quota into cgroup_quota/ from the device
# test's case table: a "/proc/self/cgroup" text followed by the quota files
# (parts split by the byte 0xff, each file its path, a newline, its text), and
# quota texts alone. Run it from this folder after changing it.
import os

files = {
    "/sys/fs/cgroup/cpu.max": "max 100000\n",
    "/sys/fs/cgroup/game.slice/cpu.max": "300000 100000\n",
    "/sys/fs/cgroup/game.slice/run.scope/cpu.max": "max 100000\n",
    "/sys/fs/cgroup/tight/cpu.max": "max 100000\n",
    "/sys/fs/cgroup/tight/inner/cpu.max": "100000 100000\n",
    "/sys/fs/cgroup/cpu/cpu.cfs_quota_us": "-1\n",
    "/sys/fs/cgroup/cpu/cpu.cfs_period_us": "100000\n",
    "/sys/fs/cgroup/cpu/batch/cpu.cfs_quota_us": "250000\n",
    "/sys/fs/cgroup/cpu/batch/cpu.cfs_period_us": "100000\n",
    "/sys/fs/cgroup/cpu/batch/job/cpu.cfs_quota_us": "-1\n",
    "/sys/fs/cgroup/cpu/batch/job/cpu.cfs_period_us": "100000\n",
    "/sys/fs/cgroup/cpu/odd/cpu.cfs_quota_us": "150000 100000\n",
}
groups = [
    "0::/\n", "0::/game.slice/run.scope\n", "0::/game.slice/run.scope/\n", "0::/tight/inner\n",
    "0::/elsewhere/unreadable\n", "12:pids:/\n4:cpu,cpuacct:/batch/job\n0::/\n",
    "4:cpuacct,cpu:/batch\n", "4:cpuacct:/batch\n", "4:cpu:/odd\n",
    "0::/game.slice/../tight/inner\n", "0::game.slice\n", "garbage\n\n0:\n",
    "4:cpu:/batch\n0::/tight/inner\n", "0::/tight\0/elsewhere\n",
    # A machine's own: every controller at its root.
    "9:name=systemd:/\n8:pids:/\n3:cpuset:/\n2:cpuacct:/\n1:cpu:/\n0::/\n",
]
# Parts after the first without a path line are read only as "cpu.max" and,
# with the next part, as the older quota and period.
quotas = ["max 100000\n", "200000 100000\n", "150000 100000", "50000 100000", "garbage",
          "100000 100000 7", "-5 100000", "100000 0", "-1\n\xff100000\n", "300000\n\xff100000\n",
          "99999999999 1", "9223372036854775807 100000", "9223372036854775807\n\xff2\n"]

os.makedirs("cgroup_quota", exist_ok=True)
body = b"".join(b"\xff" + (p + "\n" + t).encode() for p, t in files.items())
for i, g in enumerate(groups):
    with open(f"cgroup_quota/groups-{i:02d}", "wb") as f:
        f.write(g.encode() + body)
for i, q in enumerate(quotas):
    with open(f"cgroup_quota/quota-{i:02d}", "wb") as f:
        f.write(b"\xff" + q.encode("latin-1"))
