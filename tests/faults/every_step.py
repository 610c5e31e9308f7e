#!/usr/bin/env python3
"""Every system call torusdata makes once it has its answers, failed in turn with each error a
disk or a system may give, and, separately, stopped at while another process acts on the file
or its folder: in every run the earlier file must be as fopen(name, "w") would leave it or
better, every message true, and nothing left behind. The calls come from a trace of a real run
of each way of writing (a new file where nothing stood, a replace, a replace by a named file,
a copy over a file with two names, a direct write), not from a list, so a call the code comes
to make is failed as soon as it makes it.

usage: every_step.py TORUSDATA WORKED_EXAMPLE   (as root, with Debian's strace)"""
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ERRORS = ['EIO', 'ENOSPC', 'EDQUOT', 'EINTR', 'EXDEV', 'EPERM']
ACTS = ['moved-in', 'folder-swapped', 'holder']
NAME = 'torusdata.txt'
EARLIER = b'an earlier torusdata.txt\r\n' * 40
IMPORTANT = b'the only copy of an important file\r\n'
NOBODY = 65534

program, expected_path = sys.argv[1], sys.argv[2]
NEW = open(expected_path, 'rb').read()
ANSWERS = b'4\n4\n2\n'
failures = []


def prepare_nothing(work):
    pass


def prepare_earlier(work):
    with open(os.path.join(work, NAME), 'wb') as f:
        f.write(EARLIER)


def prepare_linked(work):
    prepare_earlier(work)
    os.link(os.path.join(work, NAME), os.path.join(work, 'other.txt'))


def prepare_refusing(work):
    prepare_earlier(work)
    os.chmod(os.path.join(work, NAME), 0o666)
    os.chmod(work, 0o555)


# Each way of writing: how its folder is made, how the run is started around strace, and
# what strace refuses it throughout. A named file stands in where there is no /proc and the
# kernel links no descriptor (before Linux 6.10, to a caller without CAP_DAC_READ_SEARCH,
# linkat with AT_EMPTY_PATH fails with ENOENT).
WITHOUT_PROC = ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
                'mount -t tmpfs tmpfs /proc && exec "$@"', 'sh']
SETUPS = {
    'unnamed-new': (prepare_nothing, [], []),
    'replace': (prepare_earlier, [], []),
    'named-replace': (prepare_earlier, WITHOUT_PROC, ['-e', 'inject=linkat:error=ENOENT']),
    'copy-in': (prepare_linked, [], []),
    'direct': (prepare_refusing, [], []),
}


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith('.torusdata-'))


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return None


def start(setup, work, inject, wrapper=None):
    """torusdata in `work` under strace, told `inject`, started by the setup's wrapper or
    `wrapper`; the strace process and its trace."""
    prepare, own_wrapper, refused = SETUPS[setup]
    wrapper = own_wrapper if wrapper is None else wrapper
    trace = work + '.trace'
    user = ['-u', 'nobody'] if setup == 'direct' else []
    argv = wrapper + ['strace', '-f', '-qq', '-o', trace] + user + refused + inject + [program]
    process = subprocess.Popen(argv, cwd=work, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    process.stdin.write(ANSWERS)
    process.stdin.close()
    process.stdin = None
    return process, trace


def fresh(setup):
    top = tempfile.mkdtemp(prefix='torusdata-faults-')
    os.chmod(top, 0o755)
    work = os.path.join(top, 'work')
    os.mkdir(work)
    SETUPS[setup][0](work)
    return top, work


def calls(setup):
    """The calls of a clean run from the first look at the name on: (name, its occurrence in the
    whole run, counting from 1) in order, and the index of the call that decides what the name
    holds (the open of what stands there, else the look that found nothing)."""
    top, work = fresh(setup)
    process, trace = start(setup, work, [])
    process.communicate()
    lines = open(trace).read().splitlines()
    shutil.rmtree(top)
    os.unlink(trace) if os.path.exists(trace) else None
    seen, steps, looked, opened = {}, [], None, None
    for line in lines:
        m = re.match(r'\d+ +(\w+)\(', line)
        if not m:
            continue
        name = m.group(1)
        seen[name] = seen.get(name, 0) + 1
        names = f'"{NAME}"' in line
        if (looked is None and not names) or name == 'exit_group':
            continue
        if names and looked is None:
            looked = len(steps)
        if names and name == 'openat' and opened is None:
            opened = len(steps)
        steps.append((name, seen[name]))
    return steps, opened if opened is not None else looked


def check(what, ok):
    if not ok:
        failures.append(what)
    return ok


def verdict(label, setup, top, work, status, error, before):
    """The checks every run must pass, whatever failed: a message that says what became of the
    earlier file, that earlier file as it claims, and no names left but those it names."""
    name = os.path.join(work, NAME)
    lines = error.splitlines()
    left = [l for l in lines if ' is left beside ' in l]
    lines = [l for l in lines if l not in left]
    named = sorted(re.match(r'torusdata: (\S+) is left', l).group(1) for l in left)
    check(f'{label}: left {leftovers(work)}, said {named}', leftovers(work) == named)
    data = read(name)
    if status == 0:
        check(f'{label}: status 0 with {error!r}', not lines)
        check(f'{label}: status 0 but not the new data', data == NEW)
        return
    check(f'{label}: status {status} says {lines}', len(lines) == 1 and
          lines[0].startswith(f'torusdata: cannot write {NAME}: '))
    said = lines[0] if lines else ''
    if before is None:
        check(f'{label}: nothing stood, yet {said!r}', '(' not in said)
        check(f'{label}: a failed run left a file where none stood', data is None)
    elif '(written in place: the earlier data is lost)' in said:
        check(f'{label}: {said!r} of a file that had no data', before[0] != b'')
    else:
        check(f'{label}: {said!r}, but the earlier data is not as it was', data == before[0])
        if '(the earlier file is kept)' in said:
            status_now = os.stat(name)
            check(f'{label}: {said!r}, but its time changed',
                  status_now.st_mtime_ns == before[1])
            check(f'{label}: {said!r}, but it is another file', status_now.st_ino == before[2])
    if setup == 'copy-in' and data is not None:
        check(f'{label}: the other name differs', read(os.path.join(work, 'other.txt')) == data)


def earlier_state(work):
    name = os.path.join(work, NAME)
    if not os.path.exists(name):
        return None
    st = os.stat(name)
    return read(name), st.st_mtime_ns, st.st_ino


def fail_one(setup, call, occurrence, error):
    top, work = fresh(setup)
    before = earlier_state(work)
    process, trace = start(setup, work, ['-e', f'inject={call}:error={error}:when={occurrence}'])
    _, stderr = process.communicate()
    label = f'{setup}: {call} #{occurrence} failed with {error}'
    verdict(label, setup, top, work, process.returncode, stderr.decode(errors='replace'),
            before)
    os.chmod(work, 0o755)
    shutil.rmtree(top)
    os.unlink(trace) if os.path.exists(trace) else None


def wait_stopped(trace, process):
    """Whether the run stopped where it was told to, before it ended."""
    for _ in range(2000):
        if process.poll() is not None:
            return False
        if os.path.exists(trace) and '--- stopped by SIGSTOP ---' in open(trace).read():
            return True
        time.sleep(0.005)
    return False


def traced_child(process):
    children = open(f'/proc/{process.pid}/task/{process.pid}/children').read().split()
    return int(children[0])


def act_at(setup, call, occurrence, act, undecided):
    """`act` done while the run is stopped just after `call` #`occurrence`; `undecided` where
    that is before the run looked at what the name holds."""
    top, work = fresh(setup)
    before = earlier_state(work)
    process, trace = start(setup, work, ['-e', f'inject={call}:when={occurrence}:signal=SIGSTOP'])
    label = f'{setup}: {act} at {call} #{occurrence}'
    if not wait_stopped(trace, process):
        process.communicate()
        shutil.rmtree(top, ignore_errors=True)
        return
    holder = None
    os.chmod(work, 0o755)
    if act == 'moved-in':
        with open(os.path.join(top, 'important.txt'), 'wb') as f:
            f.write(IMPORTANT)
        os.rename(os.path.join(top, 'important.txt'), os.path.join(work, NAME))
    elif act == 'folder-swapped':
        os.rename(work, os.path.join(top, 'moved'))
        os.mkdir(work)
    elif os.path.exists(os.path.join(work, NAME)):
        holder = os.open(os.path.join(work, NAME), os.O_RDONLY)
    if setup == 'direct':
        os.chmod(work if act != 'folder-swapped' else os.path.join(top, 'moved'), 0o555)
    os.kill(traced_child(process), signal.SIGCONT)
    _, stderr = process.communicate()
    error = stderr.decode(errors='replace')
    status = process.returncode
    if act == 'moved-in':
        # Once the name is decided, a file moved there stays; before, it is the earlier file.
        data = read(os.path.join(work, NAME))
        check(f'{label}: the file moved in is gone (status {status}, {error!r})',
              data == IMPORTANT or (undecided and status == 0 and data == NEW))
        check(f'{label}: left {leftovers(work)}', leftovers(work) == [] or 'left beside' in error)
    elif act == 'folder-swapped':
        check(f'{label}: wrote into the folder that took the name', os.listdir(work) == [])
        moved = os.path.join(top, 'moved')
        verdict(label, setup, top, moved, status, error, before)
    else:
        verdict(label, setup, top, work, status, error, before)
        if holder is not None:
            seen = os.pread(holder, 1 << 20, 0)
            os.close(holder)
            check(f'{label}: the holder sees {seen[:40]!r}',
                  seen == (NEW if status == 0 else before[0] if before else b'') or
                  (status != 0 and 'lost' in error))
    os.chmod(top, 0o755)
    for folder in (work, os.path.join(top, 'moved')):
        if os.path.isdir(folder):
            os.chmod(folder, 0o755)
    shutil.rmtree(top)
    os.unlink(trace) if os.path.exists(trace) else None


def refused_after_all():
    """A descriptor that linkat takes when asked first, then refuses as the new file is named
    (ENOENT): the file is linked through /proc instead, where nothing stood and in place of an
    earlier file; without /proc the data is copied over the earlier file. Each run succeeds,
    and a clean run never looks in /proc (but for glibc's start, which names the program)."""
    cases = [('unnamed-new', [], True), ('replace', [], True), ('replace', WITHOUT_PROC, False)]
    for setup, wrapper, through_proc in cases:
        top, work = fresh(setup)
        before = earlier_state(work)
        process, trace = start(setup, work, ['-e', 'inject=linkat:error=ENOENT:when=2'], wrapper)
        _, stderr = process.communicate()
        label = f'{setup}{"" if through_proc else " without /proc"}: the descriptor refused ' \
                'as the new file is named'
        check(f'{label}: status {process.returncode}, {stderr!r}', process.returncode == 0)
        check(f'{label}: not the new data', read(os.path.join(work, NAME)) == NEW)
        check(f'{label}: left {leftovers(work)}', leftovers(work) == [])
        linked = re.search(r'linkat\(AT_FDCWD, "/proc/self/fd/\d+", .*\) = 0$',
                           open(trace).read(), re.MULTILINE)
        check(f'{label}: linked through /proc: {linked is not None}', (linked is not None) == through_proc)
        if not through_proc:
            check(f'{label}: not copied in', os.stat(os.path.join(work, NAME)).st_ino == before[2])
        shutil.rmtree(top)
    top, work = fresh('replace')
    process, trace = start('replace', work, [])
    process.communicate()
    looks = [l for l in open(trace).read().splitlines()
             if '"/proc/' in l and '"/proc/self/exe"' not in l]
    check(f'replace: a clean run looked in /proc: {looks}', looks == [])
    shutil.rmtree(top)


def main():
    if os.geteuid() != 0 or shutil.which('strace') is None:
        print('SKIPPED: needs root and strace (Debian\'s) to fail and stop each call')
        return 0
    started = time.monotonic()
    refused_after_all()
    jobs, skipped = [], set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for setup in SETUPS:
            steps, decision = calls(setup)
            check(f'{setup}: a clean run traced no call of the name', steps != [])
            for index, (call, occurrence) in enumerate(steps):
                if call.startswith('syscall_'):
                    skipped.add(call)  # a call this strace cannot name, so cannot fail
                    continue
                for error in ERRORS:
                    jobs.append(pool.submit(fail_one, setup, call, occurrence, error))
                for act in ACTS:
                    jobs.append(pool.submit(act_at, setup, call, occurrence, act,
                                            decision is not None and index < decision))
        for job in jobs:
            job.result()
    for what in failures:
        print('FAILED', what)
    print(f'{len(jobs)} runs, {len(failures)} failed, in {time.monotonic() - started:.0f} s'
          + (f'; not failed, as strace cannot name them: {", ".join(sorted(skipped))}'
             if skipped else ''))
    return 1 if failures else 0


sys.exit(main())
